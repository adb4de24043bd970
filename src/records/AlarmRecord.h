#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// One line of the alarm history: an entry raised, acknowledged or cleared. Every line stands on
// its own (one JSON object), so that a line cut short when the program or the machine stopped
// spoils only itself, never the lines around it.
struct AlarmRecord
{
    enum class Op { Raise, Acknowledge, Clear, Retext };

    Op op = Op::Raise;
    QString id;           // the entry's; unique over days and sessions
    QDateTime at;
    QString source;       // Raise: what raised it ("doors", "estop", ...)
    QString text;         // Raise, Retext: as the operator reads it
    bool event = false;   // Raise: a momentary event (acknowledged only), not a condition that holds
    QString by;           // Acknowledge: the user level that acknowledged it

    bool operator==(const AlarmRecord &other) const
    {
        return op == other.op && id == other.id && at == other.at && source == other.source && text == other.text
               && event == other.event && by == other.by;
    }
};

namespace AlarmRecords {
// The line for a record, '\n' included.
QByteArray format(const AlarmRecord &record);
// The record a line holds; nothing for a line that is cut short, garbled or incomplete.
std::optional<AlarmRecord> parse(const QByteArray &line);
// The day's history file, beside the day's log: "Alarms<yyyy-MM-dd>.log".
QString fileName(const QDate &day);
} // namespace AlarmRecords
