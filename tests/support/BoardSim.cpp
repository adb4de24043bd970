#include "BoardSim.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTime>

BoardSim::BoardSim(const QStringList &extraArguments)
{
    // What the simulator says on stderr (its complaints, a sanitizer's report) shows in the test's
    // output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(TARVEX_BOARDSIM),
                    QStringList{QStringLiteral("--trace"), tracePath()} + extraArguments);
    if (!m_process.waitForStarted(5000))
        return;
    QElapsedTimer timer;
    timer.start();
    while (!m_process.canReadLine() && timer.elapsed() < 5000)
        m_process.waitForReadyRead(100);
    m_device = QString::fromLocal8Bit(m_process.readLine()).trimmed();
}

BoardSim::~BoardSim()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
}

bool BoardSim::control(const QString &line)
{
    m_process.write(line.toUtf8() + '\n');
    m_process.waitForBytesWritten(1000);
    QElapsedTimer timer;
    timer.start();
    while (!m_process.canReadLine() && timer.elapsed() < 5000)
        m_process.waitForReadyRead(100);
    m_lastAnswer = QString::fromUtf8(m_process.readLine()).trimmed();
    return m_lastAnswer.startsWith(QLatin1String("ok"));
}

QList<QPair<int, QString>> BoardSim::timedTrace() const
{
    QList<QPair<int, QString>> entries;
    QFile file(tracePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).chopped(1);
        const QTime time = QTime::fromString(line.left(12), QStringLiteral("hh:mm:ss.zzz"));
        entries.append({time.msecsSinceStartOfDay(), line.mid(13)});
    }
    return entries;
}

QStringList BoardSim::trace() const
{
    QStringList lines;
    for (const auto &entry : timedTrace())
        lines.append(entry.second);
    return lines;
}
