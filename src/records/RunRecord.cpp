#include "RunRecord.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

bool operator==(const RunRecord &a, const RunRecord &b)
{
    return a.started == b.started && a.ended == b.ended && a.recipeName == b.recipeName
           && a.recipeSha256 == b.recipeSha256 && a.recipeEdited == b.recipeEdited && a.completed == b.completed
           && a.reason == b.reason && a.stepsDone == b.stepsDone && a.cyclesDone == b.cyclesDone
           && a.measuredSeconds == b.measuredSeconds && a.expectedSeconds == b.expectedSeconds
           && a.startedBy == b.startedBy && a.batchId == b.batchId;
}

namespace RunRecords {

namespace {

// Field names of the history file. They are written once per run and read for months: never
// rename one, only add.
constexpr auto Started = "started";
constexpr auto Ended = "ended";
constexpr auto Recipe = "recipe";
constexpr auto Sha256 = "sha256";
constexpr auto Edited = "edited";
constexpr auto Completed = "completed";
constexpr auto Reason = "reason";
constexpr auto Steps = "steps";
constexpr auto Cycles = "cycles";
constexpr auto Measured = "seconds";
constexpr auto Expected = "expected";
constexpr auto By = "by";
constexpr auto Batch = "batch";

QString key(const char *name) { return QString::fromLatin1(name); }

} // namespace

QByteArray toLine(const RunRecord &r)
{
    QJsonObject o;
    // Times as UTC milliseconds: the same instant whatever the zone or daylight saving is later.
    o.insert(key(Started), double(r.started.toMSecsSinceEpoch()));
    o.insert(key(Ended), double(r.ended.toMSecsSinceEpoch()));
    o.insert(key(Recipe), r.recipeName);
    o.insert(key(Sha256), r.recipeSha256);
    o.insert(key(Edited), r.recipeEdited);
    o.insert(key(Completed), r.completed);
    o.insert(key(Reason), r.reason);
    o.insert(key(Steps), r.stepsDone);
    o.insert(key(Cycles), r.cyclesDone);
    o.insert(key(Measured), r.measuredSeconds);
    o.insert(key(Expected), r.expectedKnown() ? QJsonValue(r.expectedSeconds) : QJsonValue());
    if (!r.startedBy.isEmpty())
        o.insert(key(By), r.startedBy);
    if (!r.batchId.isEmpty())
        o.insert(key(Batch), r.batchId);
    // Compact JSON escapes every control character in a string: the record is one line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<RunRecord> fromLine(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // A record needs its times, its result and its counts; anything less is not one.
    for (const char *name : {Started, Ended, Completed, Steps, Cycles, Measured}) {
        if (!o.contains(key(name)))
            return std::nullopt;
    }
    if (!o.value(key(Started)).isDouble() || !o.value(key(Ended)).isDouble() || !o.value(key(Completed)).isBool()
        || !o.value(key(Steps)).isDouble() || !o.value(key(Cycles)).isDouble() || !o.value(key(Measured)).isDouble())
        return std::nullopt;
    RunRecord r;
    r.started = QDateTime::fromMSecsSinceEpoch(qint64(o.value(key(Started)).toDouble()));
    r.ended = QDateTime::fromMSecsSinceEpoch(qint64(o.value(key(Ended)).toDouble()));
    r.recipeName = o.value(key(Recipe)).toString();
    r.recipeSha256 = o.value(key(Sha256)).toString();
    r.recipeEdited = o.value(key(Edited)).toBool();
    r.completed = o.value(key(Completed)).toBool();
    r.reason = o.value(key(Reason)).toString();
    r.stepsDone = o.value(key(Steps)).toInt();
    r.cyclesDone = o.value(key(Cycles)).toInt();
    r.measuredSeconds = o.value(key(Measured)).toDouble();
    const QJsonValue expected = o.value(key(Expected));
    r.expectedSeconds = expected.isDouble() ? expected.toDouble() : -1;
    r.startedBy = o.value(key(By)).toString();   // missing in records of older versions
    r.batchId = o.value(key(Batch)).toString();  // missing in those, and in runs without one
    return r;
}

QString resultText(const RunRecord &record)
{
    return record.completed ? QStringLiteral("completed") : QStringLiteral("aborted");
}

QString timeText(const QDateTime &when)
{
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString secondsText(double seconds)
{
    // The C locale: a decimal point whatever the desktop's language.
    return QLocale::c().toString(seconds, 'f', 1);
}

QStringList csvHeader()
{
    return {QStringLiteral("Started"),    QStringLiteral("Ended"),      QStringLiteral("Recipe"),
            QStringLiteral("SHA-256"),    QStringLiteral("Edited since opened"), QStringLiteral("Result"),
            QStringLiteral("Reason"),     QStringLiteral("Steps done"), QStringLiteral("Cycles done"),
            QStringLiteral("Duration (s)"), QStringLiteral("Expected (s)"), QStringLiteral("Started by"),
            // Added last: a sheet that reads the columns by their place reads the others as before.
            QStringLiteral("Batch ID")};
}

QStringList csvFields(const RunRecord &r)
{
    return {timeText(r.started),
            timeText(r.ended),
            r.recipeName,
            r.recipeSha256,
            r.recipeEdited ? QStringLiteral("yes") : QStringLiteral("no"),
            resultText(r),
            r.reason,
            QString::number(r.stepsDone),
            QString::number(r.cyclesDone),
            secondsText(r.measuredSeconds),
            r.expectedKnown() ? secondsText(r.expectedSeconds) : QString(),
            r.startedBy,
            r.batchId};
}

QByteArray csvLine(const QStringList &fields)
{
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        QString field = fields.at(i);
        // A cell a spreadsheet would take as a formula (a recipe named "=1+1.rcp") is written so
        // that it shows as the text it is.
        static const QString formulaStarts = QStringLiteral("=+-@\t\r");
        if (!field.isEmpty() && formulaStarts.contains(field.at(0)))
            field.prepend(QLatin1Char('\''));
        field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        line += '"' + field.toUtf8() + '"';
    }
    line += "\r\n";
    return line;
}

} // namespace RunRecords
