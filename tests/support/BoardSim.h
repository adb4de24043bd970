#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

    // The trace, one entry per line: "RX <command>" or "TX <response>" (timestamps removed).
    QStringList trace() const;
    // The same with the timestamp of each line in ms since midnight.
    QList<QPair<int, QString>> timedTrace() const;
    // The longest time the board went without a command, from fromMs (ms since midnight) to the
    // last command: how long the program stopped reading it.
    int longestQuiet(int fromMs) const;

private:
    void readNewTraceLines() const;

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_device;
    QString m_lastAnswer;
    mutable qint64 m_traceRead = 0;
    mutable QList<QPair<int, QString>> m_timedTrace;
    mutable QStringList m_trace;
};
