#pragma once

#include "AlarmRecord.h"

#include <QDate>
#include <QList>
#include <QString>

#include <memory>

class QFile;

// The alarm history on disk: one file a day in the log folder, a line appended for every entry
// raised, acknowledged or cleared. A line is written and flushed as it happens (not synced: the
// history is a record beside the log, not worth a disk wait in the poll cycle).
class AlarmJournal
{
public:
    explicit AlarmJournal(const QString &dir);
    ~AlarmJournal();

    // Appends the record to the file of its day (local time). False when it could not be
    // written; said once in the log until a write succeeds again.
    bool append(const AlarmRecord &record);

    struct ReadBack
    {
        QList<AlarmRecord> records;   // oldest first
        int skipped = 0;              // lines that did not hold a record
    };
    // The records of the `days` days up to and including `today`, and of any later day (a clock
    // that was set ahead filed them there), in the order written.
    ReadBack readBack(const QDate &today, int days) const;

    QString filePath(const QDate &day) const;
    QString dir() const { return m_dir; }
    // Why the last record could not be written; empty once one is.
    QString error() const { return m_error; }

private:
    bool open(const QDate &day);

    QString m_dir;
    std::unique_ptr<QFile> m_file;
    QDate m_day;
    bool m_failureSaid = false;
    QString m_error;
};
