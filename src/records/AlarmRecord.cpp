#include "AlarmRecord.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString OpRaise = QStringLiteral("raise");
const QString OpAcknowledge = QStringLiteral("ack");
const QString OpClear = QStringLiteral("clear");
const QString OpRetext = QStringLiteral("text");

QString opName(AlarmRecord::Op op)
{
    switch (op) {
    case AlarmRecord::Op::Raise: return OpRaise;
    case AlarmRecord::Op::Acknowledge: return OpAcknowledge;
    case AlarmRecord::Op::Clear: return OpClear;
    case AlarmRecord::Op::Retext: return OpRetext;
    }
    return QString();
}

} // namespace

namespace AlarmRecords {

QByteArray format(const AlarmRecord &record)
{
    QJsonObject object{
        {QStringLiteral("op"), opName(record.op)},
        {QStringLiteral("id"), record.id},
        {QStringLiteral("at"), record.at.toUTC().toString(Qt::ISODateWithMs)},
    };
    if (record.op == AlarmRecord::Op::Raise) {
        object.insert(QStringLiteral("source"), record.source);
        object.insert(QStringLiteral("text"), record.text);
        object.insert(QStringLiteral("event"), record.event);
    } else if (record.op == AlarmRecord::Op::Acknowledge) {
        object.insert(QStringLiteral("by"), record.by);
    } else if (record.op == AlarmRecord::Op::Retext) {
        object.insert(QStringLiteral("text"), record.text);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<AlarmRecord> parse(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto text = [&object](const char *key) { return object.value(QLatin1String(key)).toString(); };

    AlarmRecord record;
    const QString op = text("op");
    if (op == OpRaise)
        record.op = AlarmRecord::Op::Raise;
    else if (op == OpAcknowledge)
        record.op = AlarmRecord::Op::Acknowledge;
    else if (op == OpClear)
        record.op = AlarmRecord::Op::Clear;
    else if (op == OpRetext)
        record.op = AlarmRecord::Op::Retext;
    else
        return std::nullopt;
    record.id = text("id");
    record.at = QDateTime::fromString(text("at"), Qt::ISODateWithMs);
    if (record.id.isEmpty() || !record.at.isValid())
        return std::nullopt;
    if (record.op == AlarmRecord::Op::Raise) {
        record.source = text("source");
        record.text = text("text");
        const QJsonValue event = object.value(QLatin1String("event"));
        if (record.source.isEmpty() || record.text.isEmpty() || !event.isBool())
            return std::nullopt;
        record.event = event.toBool();
    } else if (record.op == AlarmRecord::Op::Acknowledge) {
        record.by = text("by");
        if (record.by.isEmpty())
            return std::nullopt;
    } else if (record.op == AlarmRecord::Op::Retext) {
        record.text = text("text");
        if (record.text.isEmpty())
            return std::nullopt;
    }
    return record;
}

QString fileName(const QDate &day)
{
    return QStringLiteral("Alarms") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

} // namespace AlarmRecords
