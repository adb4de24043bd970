#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

struct AlarmRecord;
struct RunRecord;

// The messages the plant reads, in the OPC UA PubSub JSON form: a network message ("ua-data")
// holding data-set messages, each with its header (writer, sequence number, time, kind) and its
// payload. (The publisher's health is its "State" data set, retained, whose last will says the
// tool is not available: no separate status message.) Pure functions: no broker, no files.
namespace UaJson {

// The kind of a data-set message: every field (a key frame), or an event (an alarm's change, a
// run that ended).
enum class Kind { KeyFrame, Event };

struct DataSetHeader
{
    quint16 writerId = 0;
    QString writerName;        // "State", "Monitoring", "Alarms", "Runs"
    quint32 sequenceNumber = 0;
    QDateTime time;
    Kind kind = Kind::KeyFrame;
};

// A time as the messages carry it: UTC, ISO 8601 with milliseconds ("2027-01-02T13:35:54.120Z").
QString timeText(const QDateTime &time);
// A number as a reader writes it, to the thousandth: 91.2 s, not the 91.20000000000002 a sum of
// moves comes to; -2.7 mm, not the -2.700000000000003 an offset subtracted does.
double thousandths(double value);

QJsonObject dataSetMessage(const DataSetHeader &header, const QJsonObject &payload);
// messageId: unique (the publisher gives each message a UUID; a record sent again from the
// outbox keeps its own).
QByteArray networkMessage(const QString &messageId, const QString &publisherId, const QString &writerGroup,
                          const QList<QJsonObject> &dataSetMessages);

// An alarm's change as the alarm list has it: raised (with its source, priority and text),
// acknowledged (by whom), cleared, or its text changed; the entry's id ties them together.
QJsonObject alarmPayload(const AlarmRecord &record);
// A run as the history has it: recipe and its fingerprint, batch ID, start, end, result and why,
// steps and cycles done, durations, who started it.
QJsonObject runPayload(const RunRecord &run);

} // namespace UaJson
