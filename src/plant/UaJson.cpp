#include "UaJson.h"

#include "records/AlarmCatalogue.h"
#include "records/AlarmRecord.h"
#include "records/RunRecord.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace UaJson {

double thousandths(double value)
{
    return std::round(value * 1000.0) / 1000.0;
}

QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject dataSetMessage(const DataSetHeader &header, const QJsonObject &payload)
{
    return QJsonObject{
        {QStringLiteral("DataSetWriterId"), int(header.writerId)},
        {QStringLiteral("DataSetWriterName"), header.writerName},
        {QStringLiteral("SequenceNumber"), double(header.sequenceNumber)},
        {QStringLiteral("Timestamp"), timeText(header.time)},
        {QStringLiteral("MessageType"), header.kind == Kind::Event ? QStringLiteral("ua-event") : QStringLiteral("ua-keyframe")},
        {QStringLiteral("Payload"), payload},
    };
}

QByteArray networkMessage(const QString &messageId, const QString &publisherId, const QString &writerGroup,
                          const QList<QJsonObject> &dataSetMessages)
{
    QJsonArray messages;
    for (const QJsonObject &message : dataSetMessages)
        messages.append(message);
    const QJsonObject o{
        {QStringLiteral("MessageId"), messageId},
        {QStringLiteral("MessageType"), QStringLiteral("ua-data")},
        {QStringLiteral("PublisherId"), publisherId},
        {QStringLiteral("WriterGroupName"), writerGroup},
        {QStringLiteral("Messages"), messages},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QJsonObject alarmPayload(const AlarmRecord &record)
{
    static const char *const ops[] = {"Raised", "Acknowledged", "Cleared", "TextChanged"};
    QJsonObject o{
        {QStringLiteral("AlarmId"), record.id},
        {QStringLiteral("Change"), QLatin1String(ops[int(record.op)])},
        {QStringLiteral("Time"), timeText(record.at)},
    };
    switch (record.op) {
    case AlarmRecord::Op::Raise:
        o.insert(QStringLiteral("Source"), record.source);
        o.insert(QStringLiteral("Priority"), AlarmCatalogue::priorityText(AlarmCatalogue::priority(record.source)));
        o.insert(QStringLiteral("Text"), record.text);
        o.insert(QStringLiteral("Event"), record.event);
        break;
    case AlarmRecord::Op::Acknowledge:
        o.insert(QStringLiteral("By"), record.by);
        break;
    case AlarmRecord::Op::Retext:
        o.insert(QStringLiteral("Text"), record.text);
        break;
    case AlarmRecord::Op::Clear:
        break;
    }
    return o;
}

QJsonObject runPayload(const RunRecord &run)
{
    QJsonObject o{
        {QStringLiteral("Recipe"), run.recipeName},
        {QStringLiteral("RecipeSha256"), run.recipeSha256},
        {QStringLiteral("RecipeEdited"), run.recipeEdited},
        {QStringLiteral("BatchId"), run.batchId},
        {QStringLiteral("Started"), timeText(run.started)},
        {QStringLiteral("Ended"), timeText(run.ended)},
        {QStringLiteral("Result"), RunRecords::resultText(run)},
        {QStringLiteral("Reason"), run.reason},
        {QStringLiteral("StepsDone"), run.stepsDone},
        {QStringLiteral("CyclesDone"), run.cyclesDone},
        {QStringLiteral("MeasuredSeconds"), thousandths(run.measuredSeconds)},
        {QStringLiteral("StartedBy"), run.startedBy},
    };
    o.insert(QStringLiteral("ExpectedSeconds"), run.expectedKnown() ? QJsonValue(thousandths(run.expectedSeconds)) : QJsonValue());
    return o;
}

} // namespace UaJson
