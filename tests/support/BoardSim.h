#pragma once

#include <QDateTime>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// A running tarvex-boardsim for a test: its device, its control channel and its trace.
class BoardSim
{
public:
    explicit BoardSim(const QStringList &extraArguments = {});
    ~BoardSim();

    bool isRunning() const { return !m_device.isEmpty(); }
    QString device() const { return m_device; }
    QString tracePath() const { return m_dir.filePath(QStringLiteral("trace.txt")); }
    QString folder() const { return m_dir.path(); }

    // Sends one control line and waits for its "ok" (returns false on "error" or no answer).
    bool control(const QString &line);
    QString lastAnswer() const { return m_lastAnswer; }

    // The trace, one entry per line: "RX <command>" or "TX <response>" (timestamps removed). With
    // a program's link to wait for (waitFor), what it has queued is sent and answered first.
    QStringList trace() const;
    void waitFor(std::function<bool()> linkIdle) { m_linkIdle = std::move(linkIdle); }
    // The same with the time of each line in ms since the midnight before the simulator started
    // (a line written after the next midnight counts on, so a test may run over midnight).
    QList<QPair<int, QString>> timedTrace() const;
    // Now, on the same clock as timedTrace().
    int now() const;
    // The longest time the board went without a command, from fromMs (a now()) to the last
    // command: how long the program stopped reading it.
    int longestQuiet(int fromMs) const;
    // When a trace line stamped with a time of day only was written, read at now: within moments
    // of now, so today unless that is well in the future (then it was written before midnight).
    static QDateTime writtenAt(const QTime &stamp, const QDateTime &now);

private:
    void readNewTraceLines() const;
    int sinceFirstMidnight(const QDateTime &when) const;

    const QDateTime m_firstMidnight{QDate::currentDate(), QTime(0, 0)};
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_device;
    QString m_lastAnswer;
    mutable qint64 m_traceRead = 0;
    mutable QList<QPair<int, QString>> m_timedTrace;
    mutable QStringList m_trace;
    std::function<bool()> m_linkIdle;
};
