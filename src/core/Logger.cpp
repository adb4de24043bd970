#include "Logger.h"

#include "Paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>

QFile *Logger::m_logFile = nullptr;
bool Logger::m_initialised = false;

namespace {

// What the handler keeps between lines, under one lock (Qt may log from other threads).
struct LogState
{
    QMutex lock;
    QString dir;
    QDate day;                 // the day of the open file
    QString failure;           // why lines are not written; empty while they are
    QDateTime lostSince;
    QDateTime lostUntil;
    int lost = 0;
    std::function<void(const QString &)> listener;
    std::function<QDateTime()> clock;
};

LogState &state()
{
    static LogState s;
    return s;
}

QDateTime now()
{
    LogState &s = state();
    return s.clock ? s.clock() : QDateTime::currentDateTime();
}

// Our own lines carry no source context; the text is built the way Qt's debug stream quotes
// strings: the ISO time with milliseconds and the text, each in double quotes, three spaces apart.
QDebug stream(QtMsgType type)
{
    QMessageLogger logger;   // category "default", no file, line or function
    switch (type) {
    case QtDebugMsg: return logger.debug();
    case QtWarningMsg: return logger.warning();
    case QtCriticalMsg: return logger.critical();
    default: return logger.info();
    }
}

void emitMessage(QtMsgType type, const QString &text)
{
    stream(type) << now().toString(Qt::ISODateWithMs) << " " << text;
}

} // namespace

void Logger::init()
{
    init(Paths::logDir());
}

void Logger::init(const QString &logDir)
{
    if (m_initialised)
        return;
    // The tool expects the folder to exist; a fresh install may not have it yet.
    QDir().mkpath(logDir);
    {
        QMutexLocker locked(&state().lock);
        state().dir = logDir;
        state().day = QDate();   // the first line opens its day's file
    }
    qInstallMessageHandler(&Logger::messageHandler);
    m_initialised = true;
}

QString Logger::failure()
{
    QMutexLocker locked(&state().lock);
    return state().failure;
}

void Logger::setFailureListener(std::function<void(const QString &failure)> listener)
{
    QMutexLocker locked(&state().lock);
    state().listener = std::move(listener);
}

void Logger::setClock(std::function<QDateTime()> clock)
{
    QMutexLocker locked(&state().lock);
    state().clock = std::move(clock);
}

void Logger::debug(const QString &text) { emitMessage(QtDebugMsg, text); }
void Logger::info(const QString &text) { emitMessage(QtInfoMsg, text); }
void Logger::warning(const QString &text) { emitMessage(QtWarningMsg, text); }
void Logger::critical(const QString &text) { emitMessage(QtCriticalMsg, text); }

void Logger::fatal(const QString &)
{
    QMessageLogger().fatal("Fatal Log!");
}

void Logger::clean()
{
    QMutexLocker locked(&state().lock);
    delete m_logFile;
    m_logFile = nullptr;
    state().failure.clear();
    state().lost = 0;
    // The handler stays installed and writes nothing from now on; a later init() starts afresh.
    m_initialised = false;
}

void Logger::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg)
        return;
    LogState &s = state();
    std::function<void(const QString &)> tell;
    QString told;
    {
        QMutexLocker locked(&s.lock);
        if (!m_initialised)
            return;
        const QDateTime when = s.clock ? s.clock() : QDateTime::currentDateTime();
        // The day's file: at the first line, at midnight, after the clock was set to another day.
        if (!m_logFile || when.date() != s.day) {
            delete m_logFile;
            s.day = when.date();
            m_logFile = new QFile(s.dir + QLatin1Char('/') + fileName(s.day));
        }
        // (Again while it will not open: the folder or the file may be mended meanwhile.)
        if (!m_logFile->isOpen())
            m_logFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered);
        const auto writeLine = [](const QByteArray &bytes) {
            return m_logFile->isOpen() && m_logFile->write(bytes) == bytes.size();
        };
        const QString wasFailing = s.failure;
        bool written = true;
        if (s.lost > 0) {
            const QString gap = formatLine(QtCriticalMsg, QMessageLogContext(),
                                           QStringLiteral("%1 log line(s) lost from %2 to %3: %4")
                                               .arg(s.lost)
                                               .arg(s.lostSince.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                                    s.lostUntil.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), s.failure),
                                           when);
            written = writeLine(gap.toLocal8Bit());
        }
        written = written && writeLine(formatLine(type, context, text, when).toLocal8Bit());
        if (written) {
            s.lost = 0;
            s.failure.clear();
        } else {
            if (s.lost++ == 0)
                s.lostSince = when;
            s.lostUntil = when;
            s.failure = m_logFile->isOpen() ? m_logFile->errorString()
                                            : QStringLiteral("%1: %2").arg(m_logFile->fileName(), m_logFile->errorString());
        }
        if (s.failure.isEmpty() != wasFailing.isEmpty() && s.listener) {
            tell = s.listener;
            told = s.failure;
        }
    }
    if (tell)
        tell(told);
}

QString Logger::fileName(const QDate &day)
{
    return QStringLiteral("Log") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

QString Logger::formatLine(QtMsgType type, const QMessageLogContext &context, const QString &text,
                           const QDateTime &when)
{
    QString file;
    if (context.file) {
        file = QString::fromUtf8(context.file);
        file = file.mid(file.lastIndexOf(QLatin1Char('\\')) + 1);
    }
    return QStringLiteral("%1 | %2 | %3 | %4 | %5 | %6\n")
        .arg(when.toString(QStringLiteral("dd-MM-yyyy hh:mm:ss")), levelText(type),
             QString::number(context.line), file, functionName(context.function), text);
}

QString Logger::functionName(const char *signature)
{
    if (!signature)
        return QString();
    const QStringList pieces = QString::fromUtf8(signature).split(QLatin1Char('('));
    if (pieces.size() < 2)
        return QString();
    const QString name = pieces.at(pieces.size() - 2).split(QLatin1Char(' ')).last();
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

QString Logger::levelText(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral(" Debug  ");
    case QtInfoMsg: return QStringLiteral("  Info  ");
    case QtWarningMsg: return QStringLiteral("Warning ");
    case QtCriticalMsg: return QStringLiteral("Critical");
    case QtFatalMsg: return QStringLiteral(" Fatal  ");
    }
    return QString();
}
