#include "RunHistoryExport.h"

#include "core/DiskFiles.h"
#include "core/Logger.h"

#include <QFileInfo>
#include <QTimer>

#include <cerrno>

#include <unistd.h>

RunHistoryExport::RunHistoryExport(const RunHistory &history, const QString &csvPath, QObject *parent)
    : QObject(parent), m_reader(history.filePath()), m_out(csvPath)
{
}

bool RunHistoryExport::begin()
{
    m_running = true;
    m_count = 0;
    if (!m_out.open(QIODevice::WriteOnly)) {
        // Qt's text for a file there already says only "not writable": the system's says why.
        QString why = m_out.errorString();
        const QByteArray path = QFile::encodeName(m_out.fileName());
        if (::access(path.constData(), F_OK) == 0 && ::access(path.constData(), W_OK) != 0)
            why += QStringLiteral(" (") + systemError(errno) + QLatin1Char(')');
        fail(why);
        return false;
    }
    if (!m_reader.open()) {
        fail(QStringLiteral("cannot read the run history: ") + m_reader.errorString());
        return false;
    }
    if (!put("\xEF\xBB\xBF") || !put(RunRecords::csvLine(RunRecords::csvHeader())))
        return false;
    return true;
}

bool RunHistoryExport::slice()
{
    for (int i = 0; i < SliceRecords; ++i) {
        const auto record = m_reader.next();
        if (!record) {
            const QString path = m_out.fileName();
            // Every byte out of the buffer and taken before the commit: a commit is no proof of
            // that when a write failed (a full stick), and would put a short file in place.
            if (!m_out.flush()) {
                fail(m_out.errorString());
                return true;
            }
            if (!m_out.commit()) {
                fail(m_out.errorString());
                return true;
            }
            // In place; on the disk too once its folder is synced (a stick pulled after "exported").
            if (!syncFolder(QFileInfo(path).absolutePath()))
                Logger::warning(QStringLiteral("Run history export: %1 written, but its folder could not be synced").arg(path));
            if (m_reader.skipped() > 0)
                Logger::warning(QStringLiteral("Run history export: %1 line(s) skipped, not a whole record").arg(m_reader.skipped()));
            m_running = false;
            m_result = m_count;
            emit finished(m_count, QString());
            return true;
        }
        if (!put(RunRecords::csvLine(RunRecords::csvFields(*record))))
            return true;
        ++m_count;
    }
    return false;
}

bool RunHistoryExport::put(const QByteArray &bytes)
{
    if (m_out.write(bytes) == bytes.size())
        return true;
    fail(m_out.errorString());
    return false;
}

void RunHistoryExport::fail(const QString &error)
{
    if (m_out.isOpen())
        m_out.cancelWriting();
    m_running = false;
    m_result = -1;
    m_error = error;
    emit finished(-1, error);
}

void RunHistoryExport::start()
{
    if (begin())
        QTimer::singleShot(0, this, &RunHistoryExport::step);
}

void RunHistoryExport::step()
{
    if (!slice())
        QTimer::singleShot(0, this, &RunHistoryExport::step);
}

int RunHistoryExport::runToEnd(QString *errorText)
{
    if (begin()) {
        while (!slice()) {
        }
    }
    if (errorText)
        *errorText = m_error;
    return m_result;
}
