#pragma once

#include "link/SerialSettings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class PlasmaController;
class QTimer;

// The board's line, closed by a fault (no answer within the watchdog's time, the device gone, a
// port that would not open), is opened again every few seconds until it opens; tryNow() does it
// at once (the operator's Reconnect). Opening it runs the program's start-up with the board again
// (the port's serialOpen); nothing moves or lights until the operator's Reset (the interlock).
class LinkRecovery : public QObject
{
    Q_OBJECT
public:
    static constexpr int IntervalMs = 5000;

    LinkRecovery(PlasmaController &controller, std::function<SerialSettings()> settings, QObject *parent = nullptr);

    // The line was lost: tries from now on, every IntervalMs.
    void start();
    // Gives up trying (the program ends).
    void stop();
    bool waiting() const;
    // Seconds to the next try; -1 when none is planned.
    int secondsToNextTry() const;
    int attempts() const { return m_attempts; }

public slots:
    // One try now (and every IntervalMs after, until it opens).
    void tryNow();

signals:
    // A try failed: why, as the port said it.
    void failed(const QString &error);
    // The line is open again.
    void reopened();
    // Trying started or ended.
    void waitingChanged(bool waiting);

private:
    PlasmaController &m_controller;
    std::function<SerialSettings()> m_settings;
    QTimer *m_timer;
    QElapsedTimer m_sinceTry;
    int m_attempts = 0;
    bool m_stopped = false;
};
