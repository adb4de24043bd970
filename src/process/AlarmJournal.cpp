#include "AlarmJournal.h"

#include "app/Logger.h"

#include <QDir>
#include <QFile>

AlarmJournal::AlarmJournal(const QString &dir) : m_dir(dir) {}

AlarmJournal::~AlarmJournal() = default;

QString AlarmJournal::filePath(const QDate &day) const
{
    return QDir(m_dir).filePath(AlarmRecords::fileName(day));
}

bool AlarmJournal::open(const QDate &day)
{
    if (m_file && m_file->isOpen() && m_day == day)
        return true;
    m_file.reset();
    m_day = day;
    QDir().mkpath(m_dir);
    const QString path = filePath(day);
    // A line cut short by an earlier end is closed first, so that the next line starts on its own.
    bool endsOpen = false;
    {
        QFile existing(path);
        if (existing.open(QIODevice::ReadOnly) && existing.size() > 0 && existing.seek(existing.size() - 1))
            endsOpen = existing.read(1) != "\n";
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    if (endsOpen)
        file->write("\n");
    m_file = std::move(file);
    return true;
}

bool AlarmJournal::append(const AlarmRecord &record)
{
    const QDate day = record.at.toLocalTime().date();
    const bool written = open(day) && m_file->write(AlarmRecords::format(record)) > 0 && m_file->flush();
    if (written) {
        m_failureSaid = false;
    } else if (!m_failureSaid) {
        m_failureSaid = true;
        Logger::critical(QStringLiteral("Alarm history not written to %1: %2")
                             .arg(filePath(day), m_file ? m_file->errorString() : QStringLiteral("cannot open")));
    }
    return written;
}

AlarmJournal::ReadBack AlarmJournal::readBack(const QDate &today, int days) const
{
    ReadBack result;
    for (int back = days - 1; back >= 0; --back) {
        QFile file(filePath(today.addDays(-back)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            if (line.trimmed().isEmpty())
                continue;
            if (const auto record = AlarmRecords::parse(line))
                result.records.append(*record);
            else
                ++result.skipped;
        }
    }
    return result;
}
