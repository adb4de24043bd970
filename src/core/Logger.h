#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

class QFile;

#include <functional>

// The day's log file. init() opens "Log<yyyy-MM-dd>.log" in the log folder and installs a Qt
// message handler that writes every message (ours and Qt's own warnings) as one line, straight to
// the file (no buffer that could hold lines back, or write them late):
//   time | level | line | file | function | text
// Debug messages are discarded. The file follows the day: the first line of a new day (at
// midnight, or after the clock was stepped to another day) goes into that day's file. A line
// that cannot be written (a full disk, a file not ours to write) is counted; the first line
// written again is preceded by one that says how many were lost, from when to when, and why.
class Logger
{
public:
    static void init();
    static void init(const QString &logDir);   // same, in a chosen folder
    static void debug(const QString &text);
    static void info(const QString &text);
    static void warning(const QString &text);
    static void critical(const QString &text);
    [[noreturn]] static void fatal(const QString &text);
    static void clean();

    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    // Why lines cannot be written now; empty while they are.
    static QString failure();
    // Told when lines stop being written (with why) and when they are written again (empty).
    // Called from whatever thread logged; outside the log's own lock.
    static void setFailureListener(std::function<void(const QString &failure)> listener);
    // The clock the lines and the day's file follow (for tests); nothing restores the real one.
    static void setClock(std::function<QDateTime()> clock);

    // The pieces of a line, exposed so that the format can be checked on its own.
    static QString fileName(const QDate &day);
    static QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &text,
                              const QDateTime &when);
    static QString functionName(const char *signature);
    static QString levelText(QtMsgType type);

private:
    static QFile *m_logFile;
    static bool m_initialised;
};
