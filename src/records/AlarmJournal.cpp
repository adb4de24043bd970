#include "AlarmJournal.h"

#include "core/Logger.h"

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
    // Unbuffered: a line is on its way to the disk or reported as not written, never held back
    // to go out later, out of its order.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_error = QStringLiteral("%1: %2").arg(path, file->errorString());
        return false;
    }
    if (endsOpen)
        file->write("\n");
    m_file = std::move(file);
    return true;
}

bool AlarmJournal::append(const AlarmRecord &record)
{
    const QDate day = record.at.toLocalTime().date();
    const QByteArray line = AlarmRecords::format(record);
    bool written = open(day);
    if (written && m_file->write(line) != line.size()) {
        m_error = QStringLiteral("%1: %2").arg(filePath(day), m_file->errorString());
        written = false;
        m_file.reset();   // opened again for the next line
    }
    if (written) {
        m_failureSaid = false;
        m_error.clear();
    } else if (!m_failureSaid) {
        m_failureSaid = true;
        Logger::critical(QStringLiteral("Alarm history not written: ") + m_error);
    }
    return written;
}

AlarmJournal::ReadBack AlarmJournal::readBack(const QDate &today, int days) const
{
    ReadBack result;
    // The days before today, today, and any day after it a clock set ahead filed alarms under.
    QList<QDate> daysRead;
    for (int back = days - 1; back >= 0; --back)
        daysRead << today.addDays(-back);
    for (const QString &name : QDir(m_dir).entryList({QStringLiteral("Alarms*.log")}, QDir::Files, QDir::Name)) {
        const QDate day = QDate::fromString(name.mid(6, 10), QStringLiteral("yyyy-MM-dd"));
        if (day.isValid() && day > today)
            daysRead << day;
    }
    for (const QDate &day : std::as_const(daysRead)) {
        QFile file(filePath(day));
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
