#include "BoardSim.h"

#include "LinkSettle.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTime>

#include <algorithm>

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
    readNewTraceLines();
    return m_timedTrace;
}

QDateTime BoardSim::writtenAt(const QTime &stamp, const QDateTime &now)
{
    QDateTime written(now.date(), stamp);
    if (written > now.addSecs(3600))
        written = written.addDays(-1);
    return written;
}

int BoardSim::now() const
{
    return sinceFirstMidnight(QDateTime::currentDateTime());
}

int BoardSim::sinceFirstMidnight(const QDateTime &when) const
{
    return int(m_firstMidnight.msecsTo(when));
}

int BoardSim::longestQuiet(int fromMs) const
{
    int last = fromMs;
    int longest = 0;
    for (const auto &[time, line] : timedTrace()) {
        if (time < fromMs || !line.startsWith(QLatin1String("RX ")))
            continue;
        longest = std::max(longest, time - last);
        last = time;
    }
    return longest;
}

QStringList BoardSim::trace() const
{
    if (m_linkIdle && !waitUntil(m_linkIdle, 10000))
        qWarning("The link was still busy after 10 s: the trace may lack what it has queued");
    readNewTraceLines();
    return m_trace;
}

void BoardSim::readNewTraceLines() const
{
    // The trace only grows: what was read before is kept, and only whole new lines are taken.
    QFile file(tracePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || !file.seek(m_traceRead))
        return;
    while (!file.atEnd()) {
        const QByteArray bytes = file.readLine();
        if (!bytes.endsWith('\n'))
            break;   // the simulator is still writing it
        m_traceRead += bytes.size();
        const QString line = QString::fromLatin1(bytes).chopped(1);
        const QTime stamp = QTime::fromString(line.left(12), QStringLiteral("hh:mm:ss.zzz"));
        m_timedTrace.append({sinceFirstMidnight(writtenAt(stamp, QDateTime::currentDateTime())), line.mid(13)});
        m_trace.append(line.mid(13));
    }
}
