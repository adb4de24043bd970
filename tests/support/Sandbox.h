#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The test build's data root (config, logs) and a way to start the real program in it.
// The configuration written here replaces the sandbox's default.cfg until the Sandbox goes away,
// when the earlier file comes back. Programs started here take their single-instance lock in a
// private temporary folder, so they meet only each other.
class Sandbox
{
public:
    Sandbox();
    ~Sandbox();

    void writeConfig(const QByteArray &contents);
    QString logPath() const;
    QStringList logLines() const;

    // Starts tarvex3 offscreen; the caller owns the process. Copies started here share one runtime
    // folder (where the single-instance lock is) unless another is given.
    QProcess *startProgram(const QString &runtimeDir = QString());
    QString runtimeDir() const { return m_tmp.filePath(QStringLiteral("runtime")); }

private:
    QString configPath() const;

    QTemporaryDir m_tmp;
    QByteArray m_savedConfig;
    bool m_hadConfig = false;
    QList<QProcess *> m_programs;
};
