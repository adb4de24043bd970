#pragma once

#include "RunTimeModel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <optional>

class PlasmaController;

// Where the scan run stands and how long it will still take. The run-time model of the steps
// still to run is worked out when the run starts; as the run goes, the machine's step, cycle,
// row and state place it on that model, and the remaining time is scaled by how the run has kept
// to the model so far. Before a run, the same model gives its expected duration.
//
// It only reads the controller: update() is cheap enough for every poll cycle and sends nothing.
class RunProgress : public QObject
{
    Q_OBJECT
public:
    struct Snapshot
    {
        bool running = false;
        bool ended = false;        // a run has ended since the program started
        bool completed = false;    // ... and it completed
        QString reason;            // ... or why it did not
        int step = 0, steps = 0, cycle = 0, cycles = 0, row = 0, rows = 0;
        double elapsed = 0;        // seconds since the run started
        double remaining = 0;      // seconds still to go
        double expected = 0;       // the model's duration of the whole run, as worked out at its start
    };

    explicit RunProgress(PlasmaController &controller, QObject *parent = nullptr);

    // The readings that step the scan (the faster stage reading's period, 0 when it is off).
    void setFastReadingSeconds(double seconds) { m_fastSeconds = seconds; }
    // The duration of a run from step `from` to the recipe's last step, with the stage where it
    // is now; nothing when a step makes no rows.
    std::optional<double> expectedSeconds(int from) const;
    // The model of the run under way (or of the last one).
    const RunTimeModel &model() const { return m_model; }

    Snapshot snapshot() const { return m_snapshot; }

    // The run started; read the machine's position in it; the run ended.
    void start();
    void update();
    void end(bool completed, const QString &reason);

signals:
    void changed();

private:
    RunTimeModel makeModel(int from, bool *ok) const;

    PlasmaController &m_controller;
    double m_fastSeconds = 0;
    RunTimeModel m_model;
    QElapsedTimer m_clock;
    Snapshot m_snapshot;
    int m_phase = -1;
    double m_phaseEnteredAt = 0;
};
