#pragma once

#include "RunHistory.h"
#include "RunRecord.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class PlasmaController;

// Builds one record per scan run from the controller's signals, from runStarted() to the
// scanEnded() that follows it, and appends it to the run history.
//
// Steps done are the steps whose every cycle was scanned: each step the scan moved on from, and
// at the end the last step when the run completed, or when it did not complete but all of that
// step's cycles had been scanned (a run that fails as the next step is loaded). Cycles done are the
// cycles scanned to their end over all steps of the run.
class RunRecorder : public QObject
{
    Q_OBJECT
public:
    RunRecorder(PlasmaController *controller, const RunHistory &history, QObject *parent = nullptr);
    // A record not written yet is written now; a run still under way is recorded as not completed
    // (the program ended during it).
    ~RunRecorder() override;

    static constexpr const char *ProgramEndedReason = "the program ended during the run";

    // The run-time model's estimate, asked for once as each run starts: seconds, negative when
    // unknown. Without one the expected duration is unknown.
    void setExpectedDuration(const std::function<double()> &estimate) { m_estimate = estimate; }
    // The expected duration of the run under way (seconds, negative when unknown); ignored when
    // no run is under way.
    void setExpectedSeconds(double seconds);

    bool runUnderWay() const { return m_underWay; }
    const RunHistory &history() const { return m_history; }

signals:
    // A run ended and its record was written (or, when it could not be, logged as lost).
    void recorded(const RunRecord &record);

private:
    void onRunStarted();
    void onCycleEnded();
    void onStepEnded();
    void onScanEnded(bool completed, const QString &reason);
    void finish(bool completed, const QString &reason, bool lastStepDone);
    void writePending();

    PlasmaController *m_controller;
    RunHistory m_history;
    std::function<double()> m_estimate;
    bool m_underWay = false;
    RunRecord m_run;
    QElapsedTimer m_clock;
    int m_stepsMovedOn = 0;
    int m_cyclesInStep = 0;
    QList<RunRecord> m_pending;   // ended, not yet written
};
