#include "RunHistory.h"

#include "app/Logger.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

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
#ifdef Q_OS_UNIX
    // On the disk before the next run, not only in the system's cache.
    if (::fdatasync(file.handle()) != 0)
        return fail(QStringLiteral("cannot sync %1").arg(filePath()));
#endif
    return true;
}

bool RunHistory::forEach(const std::function<void(const RunRecord &)> &visit, int *skipped) const
{
    int bad = 0;
    if (skipped)
        *skipped = 0;
    QFile file(filePath());
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        Logger::warning(QStringLiteral("Run history not read: %1: %2").arg(filePath(), file.errorString()));
        return false;
    }
    while (!file.atEnd()) {
        QByteArray line = file.readLine(MaxLineBytes);
        if (!line.endsWith('\n') && !file.atEnd()) {
            // Too long for a record: the rest of the line goes too.
            ++bad;
            while (!file.atEnd() && !file.readLine(MaxLineBytes).endsWith('\n')) {
            }
            continue;
        }
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        if (const auto record = RunRecords::fromLine(line))
            visit(*record);
        else
            ++bad;
    }
    if (bad > 0)
        Logger::warning(QStringLiteral("Run history: %1 line(s) of %2 skipped, not a whole record").arg(bad).arg(filePath()));
    if (skipped)
        *skipped = bad;
    return true;
}

QList<RunRecord> RunHistory::recent(int count, int *skipped) const
{
    QList<RunRecord> records;
    if (count <= 0)
        return records;
    forEach(
        [&](const RunRecord &record) {
            if (records.size() == count)
                records.removeFirst();
            records.append(record);
        },
        skipped);
    return records;
}

int RunHistory::exportCsv(const QString &csvPath, QString *errorText) const
{
    QSaveFile out(csvPath);
    if (!out.open(QIODevice::WriteOnly)) {
        if (errorText)
            *errorText = out.errorString();
        return -1;
    }
    out.write("\xEF\xBB\xBF");
    out.write(RunRecords::csvLine(RunRecords::csvHeader()));
    int written = 0;
    const bool read = forEach([&](const RunRecord &record) {
        out.write(RunRecords::csvLine(RunRecords::csvFields(record)));
        ++written;
    });
    if (!read) {
        out.cancelWriting();
        if (errorText)
            *errorText = QStringLiteral("cannot read %1").arg(filePath());
        return -1;
    }
    if (!out.commit()) {
        if (errorText)
            *errorText = out.errorString();
        return -1;
    }
    return written;
}
