#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

class QFile;

// The day's log file. init() opens "Log<yyyy-MM-dd>.log" in the log folder and installs a Qt
// message handler that writes every message (ours and Qt's own warnings) as one flushed line:
//   time | level | line | file | function | text
// Debug messages are discarded.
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
