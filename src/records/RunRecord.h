#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QMetaType>

#include <optional>

// One recipe run as it ended: when, with which recipe file (its name and the SHA-256 of the bytes
// it was opened from), for which batch, how it ended, how far it got and how long it took.
struct RunRecord
{
    QDateTime started;
    QDateTime ended;
    QString recipeName;           // the file name, without its folder
    QString recipeSha256;         // hex; empty when the recipe was never opened from a file
    bool recipeEdited = false;    // edited since it was opened (or last saved)
    bool completed = false;
    QString reason;               // why a run did not complete; empty for a completed one
    int stepsDone = 0;            // steps whose every cycle was scanned
    int cyclesDone = 0;           // cycles scanned over all steps of the run
    double measuredSeconds = 0;   // on a monotonic clock, from the run's start to its end
    double expectedSeconds = -1;  // as estimated when the run started; negative when unknown
    QString startedBy;            // the user level that started it ("Operator", "Engineer")
    QString batchId;              // the batch it treated, as given at Start; empty when none was asked

    bool expectedKnown() const { return expectedSeconds >= 0; }
};

bool operator==(const RunRecord &a, const RunRecord &b);
inline bool operator!=(const RunRecord &a, const RunRecord &b) { return !(a == b); }

Q_DECLARE_METATYPE(RunRecord)

// How a record is written down and shown. Pure functions: no files, no widgets.
namespace RunRecords {

// One line of the history file (JSON, no line break in it, no trailing newline).
QByteArray toLine(const RunRecord &record);
// A line back; nothing for a line that is not a whole record (torn by a crash, garbage).
std::optional<RunRecord> fromLine(const QByteArray &line);

// "completed", or "aborted".
QString resultText(const RunRecord &record);
// A time as local ISO 8601 ("2026-12-14T19:33:23"), a duration in seconds with one decimal.
QString timeText(const QDateTime &when);
QString secondsText(double seconds);

// The CSV columns and one record's fields, in that order, not yet quoted.
QStringList csvHeader();
QStringList csvFields(const RunRecord &record);
// Fields quoted as RFC 4180 has it (every field in double quotes, a double quote doubled),
// comma separated, ended by CRLF.
QByteArray csvLine(const QStringList &fields);

} // namespace RunRecords
