/*
 * Saves the data root's configuration when built and puts it back when destroyed, so that a test
 * may write its own in between. It also starts the real program there and reads the day's log
 * file.
 */
#include "Sandbox.h"

#include <QDate>
#include <QDir>
#include <QFile>

Sandbox::Sandbox()
{
    QFile existing(configPath());
    m_hadConfig = existing.open(QIODevice::ReadOnly);
    if (m_hadConfig)
        m_savedConfig = existing.readAll();
}

Sandbox::~Sandbox()
{
    // The programs are ended before the configuration is put back. They are deleted here, so a
    // pointer from startProgram is good only while the Sandbox lives.
    for (QProcess *program : m_programs) {
        if (program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(3000);
        }
        delete program;
    }
    if (m_hadConfig) {
        QFile file(configPath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(m_savedConfig);
    } else {
        // There was no file before, so none is left behind.
        QFile::remove(configPath());
    }
}

QString Sandbox::configPath() const
{
    return QStringLiteral(TARVEX_DATA_ROOT_FOR_TESTS "/config/default.cfg");
}

void Sandbox::writeConfig(const QByteArray &contents)
{
    QDir().mkpath(QStringLiteral(TARVEX_DATA_ROOT_FOR_TESTS "/config"));
    QFile file(configPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
}

QString Sandbox::logPath() const
{
    return QStringLiteral(TARVEX_DATA_ROOT_FOR_TESTS "/logs/Log") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
           + QStringLiteral(".log");
}

QStringList Sandbox::logLines() const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Blank lines are dropped; a log that cannot be opened gives an empty list.
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QProcess *Sandbox::startProgram(const QString &runtimeDir)
{
    auto *program = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
    const QString runtime = runtimeDir.isEmpty() ? this->runtimeDir() : runtimeDir;
    QDir().mkpath(runtime);
    // The XDG rules ask for a runtime folder that only its owner can use.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    program->setProcessEnvironment(env);
    program->start(QStringLiteral(TARVEX3_PROGRAM), QStringList());
    // The process is returned whether or not it started within 5 s; a caller can tell from its
    // state.
    program->waitForStarted(5000);
    m_programs.append(program);
    return program;
}
