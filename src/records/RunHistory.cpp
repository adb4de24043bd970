#include "RunHistory.h"

#include "RunHistoryExport.h"
#include "RunHistoryReader.h"

#include "core/Logger.h"
#include "core/DiskFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

void warnNotRead(const RunHistoryReader &reader, const QString &path)
{
    Logger::warning(QStringLiteral("Run history not read: %1: %2").arg(path, reader.errorString()));
}

// Says how many lines the reader skipped, in the log and to the caller.
void reportSkipped(const RunHistoryReader &reader, const QString &path, int *skipped)
{
    if (reader.skipped() > 0)
        Logger::warning(QStringLiteral("Run history: %1 line(s) of %2 skipped, not a whole record")
                            .arg(reader.skipped())
                            .arg(path));
    if (skipped)
        *skipped = reader.skipped();
}



} // namespace

RunHistory::RunHistory(const QString &folder) : m_folder(folder) {}

QString RunHistory::filePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("runs.jsonl"));
}

bool RunHistory::append(const RunRecord &record, QString *errorText) const
{
    const auto fail = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    if (!QDir().mkpath(m_folder))
        return fail(QStringLiteral("cannot make the folder %1").arg(m_folder));

    const bool made = !QFile::exists(filePath());
    QFile file(filePath());
    // Appending: every write lands at the end, whoever else appends at the same time.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return fail(file.errorString());
    QByteArray bytes = RunRecords::toLine(record) + '\n';
    // A line torn by a crash has no newline: the new record starts a line of its own, or it would
    // be lost with the torn one.
    const qint64 size = file.size();
    if (size > 0) {
        if (!file.seek(size - 1))
            return fail(file.errorString());
        char last = '\n';
        if (file.read(&last, 1) != 1)
            return fail(file.errorString());
        if (last != '\n')
            bytes.prepend('\n');
    }
    // One write: the record is either all there or, after a crash, a torn line that is skipped.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail(file.errorString());
    // On the disk before the next run, not only in the system's cache.
    if (::fdatasync(file.handle()) != 0)
        return fail(QStringLiteral("cannot sync %1").arg(filePath()));
    // A file just made is in its folder for good once the folder is synced too.
    if (made && !syncFolder(m_folder))
        return fail(QStringLiteral("cannot sync %1").arg(m_folder));
    return true;
}

QString RunHistory::openRunPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("open-run.json"));
}


bool RunHistory::markOpen(const RunRecord &run, QString *errorText) const
{
    const auto fail = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    const bool made = !QDir(m_folder).exists();
    if (!QDir().mkpath(m_folder))
        return fail(QStringLiteral("cannot make the folder %1").arg(m_folder));
    if (made && !syncFolder(QFileInfo(m_folder).absolutePath()))
        return fail(QStringLiteral("cannot sync the folder above %1").arg(m_folder));
    QSaveFile file(openRunPath());
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const QByteArray bytes = RunRecords::toLine(run) + '\n';
    // Written out and checked before the commit: a commit after a write that did not reach the
    // disk (a full one) would put an empty mark in place of the run.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail(file.errorString());
    // QSaveFile syncs the file before its rename; the rename is made durable with the folder.
    if (!file.commit())
        return fail(file.errorString());
    if (!syncFolder(m_folder))
        return fail(QStringLiteral("cannot sync %1").arg(m_folder));
    return true;
}

bool RunHistory::writable(QString *errorText) const
{
    const auto fail = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    if (!QDir().mkpath(m_folder))
        return fail(QStringLiteral("cannot make the folder %1").arg(m_folder));
    const int fd = ::open(QFile::encodeName(m_folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(systemError(errno));
    const char byte = '\n';
    const bool written = ::write(fd, &byte, 1) == 1;
    const int error = errno;
    ::close(fd);
    return written || fail(systemError(error));
}

bool RunHistory::clearOpen(QString *errorText) const
{
    if (!QFile::exists(openRunPath()))
        return true;
    if (!QFile::remove(openRunPath()) || !syncFolder(m_folder)) {
        if (errorText)
            *errorText = QStringLiteral("cannot remove %1").arg(openRunPath());
        return false;
    }
    return true;
}

std::optional<RunRecord> RunHistory::openRun() const
{
    QFile file(openRunPath());
    if (!QFileInfo(openRunPath()).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return RunRecords::fromLine(file.readLine(RunHistoryReader::MaxLineBytes).trimmed());
}

bool RunHistory::forEach(const std::function<void(const RunRecord &)> &visit, int *skipped) const
{
    RunHistoryReader reader(filePath());
    const bool opened = reader.open();
    if (!opened)
        warnNotRead(reader, filePath());
    while (const auto record = reader.next())
        visit(*record);
    reportSkipped(reader, filePath(), skipped);
    return opened;
}

QList<RunRecord> RunHistory::recent(int count, int *skipped) const
{
    QList<RunRecord> records;
    if (skipped)
        *skipped = 0;
    if (count <= 0)
        return records;
    // The file's last lines only: the time taken does not grow with the history. Damaged or
    // empty lines among them leave fewer records: then a longer tail is read, a few times over,
    // but never the whole of a long file (a torn last line must not make every start-up read a
    // million records).
    constexpr int Widenings = 4;
    int lines = count;
    for (int attempt = 0;; ++attempt) {
        RunHistoryReader reader(filePath());
        if (!reader.open()) {
            warnNotRead(reader, filePath());
            return records;
        }
        records.clear();
        const bool tail = reader.skipToLastLines(lines);
        while (const auto record = reader.next()) {
            if (records.size() == count)
                records.removeFirst();
            records.append(*record);
        }
        if (!tail || records.size() >= count || attempt == Widenings) {
            reportSkipped(reader, filePath(), skipped);
            return records;
        }
        lines = lines * 2 + reader.skipped();
    }
}

int RunHistory::exportCsv(const QString &csvPath, QString *errorText) const
{
    return RunHistoryExport(*this, csvPath).runToEnd(errorText);
}
