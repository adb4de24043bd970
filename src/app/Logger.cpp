#include "Logger.h"

#include "Paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>

QFile *Logger::m_logFile = nullptr;
bool Logger::m_initialised = false;

namespace {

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
    stream(type) << QDateTime::currentDateTime().toString(Qt::ISODateWithMs) << " " << text;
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
    m_logFile = new QFile(logDir + QLatin1Char('/') + fileName(QDate::currentDate()));
    m_logFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    qInstallMessageHandler(&Logger::messageHandler);
    m_initialised = true;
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
    delete m_logFile;
    m_logFile = nullptr;
    // The handler stays installed and writes nothing from now on; a later init() starts afresh.
    m_initialised = false;
}

void Logger::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg)
        return;
    const QString line = formatLine(type, context, text, QDateTime::currentDateTime());
    if (m_logFile && m_logFile->isOpen()) {
        m_logFile->write(line.toLocal8Bit());
        m_logFile->flush();
    }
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
