/*
 * Defines the text that stands for each alarm source and ranks the sources in a table. priority()
 * walks that table, and its result is what the alarm list uses to decide whether an entry waits
 * for acknowledgement. priorityText() turns the rank into the word to show.
 */
#include "AlarmCatalogue.h"

#include <iterator>

namespace AlarmCatalogue {

// These texts travel in the alarm records and come back from the history, so they work as stored
// keys. If one is changed, entries read back under the old text no longer match the table and rank
// Medium.
const QString EmergencyStop = QStringLiteral("estop");
const QString Doors = QStringLiteral("doors");
const QString Abort = QStringLiteral("abort");
const QString LaserTrip = QStringLiteral("laser");
const QString SeizedAxis = QStringLiteral("seized");
const QString Link = QStringLiteral("link");
const QString SlowBoard = QStringLiteral("slow");
const QString Configuration = QStringLiteral("config");
const QString AxisError = QStringLiteral("axis");
const QString Move = QStringLiteral("move");
const QString ReadOut = QStringLiteral("readout");
const QString LogWrite = QStringLiteral("log");
const QString HistoryWrite = QStringLiteral("history");
const QString JournalWrite = QStringLiteral("journal");
const QString ExportWrite = QStringLiteral("export");
const QString UnexpectedEnd = QStringLiteral("runend");
const QString Refusal = QStringLiteral("interlock");
const QString PlantOutbox = QStringLiteral("outbox");

namespace {

struct Kind
{
    // A reference to the constant above, not a copy, so the table and the constants cannot differ.
    const QString &source;
    Priority priority;
};

const Kind Kinds[] = {
    {EmergencyStop, Priority::High}, {Doors, Priority::High},       {Abort, Priority::High},
    {LaserTrip, Priority::High},     {SeizedAxis, Priority::High},  {Link, Priority::High},
    {SlowBoard, Priority::High},     {Configuration, Priority::High},
    {AxisError, Priority::Medium},   {Move, Priority::Medium},      {ReadOut, Priority::Medium},
    {LogWrite, Priority::Medium},    {HistoryWrite, Priority::Medium}, {UnexpectedEnd, Priority::Medium},
    {JournalWrite, Priority::Medium}, {ExportWrite, Priority::Medium}, {PlantOutbox, Priority::Medium},
    {Refusal, Priority::Low},
};

} // namespace

Priority priority(const QString &source)
{
    // Comparison is exact and case-sensitive: "doors" gives High, "Doors" falls through to Medium.
    for (const Kind &kind : Kinds) {
        if (kind.source == source)
            return kind.priority;
    }
    return Priority::Medium;   // a source this table does not know (an older record): worth a look
}

QString priorityText(Priority priority)
{
    switch (priority) {
    case Priority::High: return QStringLiteral("High");
    case Priority::Medium: return QStringLiteral("Medium");
    case Priority::Low: return QStringLiteral("Low");
    }
    // Reached only by a value outside the enum.
    return QString();
}

} // namespace AlarmCatalogue
