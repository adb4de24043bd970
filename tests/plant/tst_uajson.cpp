// The plant's messages as a subscriber reads them back: the network message and its data-set
// messages with their header fields and types, and the alarm and run payloads.
#include "plant/UaJson.h"

#include "records/AlarmCatalogue.h"
#include "records/AlarmRecord.h"
#include "records/RunRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Messages and payloads are built with UaJson from records filled in by hand, then compared field
// by field with the JSON expected. The network message goes through its bytes and is parsed back
// here, while the alarm and run payloads are checked as JSON objects directly. When the text is
// not an object, parsed warns and returns an empty one, so the comparisons that follow fail
// instead of the program stopping. The tests share one fixed time, given in local time and
// expected in UTC.
QJsonObject parsed(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qWarning("not a JSON object: %s", bytes.constData());
    return doc.object();
}

// The fixed offset of one hour makes the expected UTC texts independent of the time zone of the
// machine running the tests.
const QDateTime Local(QDate(2027, 1, 2), QTime(14, 35, 54, 120), QTimeZone(3600));   // 13:35:54.120 UTC

} // namespace

class TestUaJson : public QObject
{
    Q_OBJECT
private slots:
    void aNetworkMessageCarriesItsDataSetMessages();
    void alarmChangesAsTheAlarmListHasThem_data();
    void alarmChangesAsTheAlarmListHasThem();
    void aRunAsTheHistoryHasIt();
};

void TestUaJson::aNetworkMessageCarriesItsDataSetMessages()
{
    UaJson::DataSetHeader header;
    header.writerId = 3;
    header.writerName = QStringLiteral("Alarms");
    header.sequenceNumber = 4294967295u;   // the largest: exact in the JSON
    header.time = Local;
    header.kind = UaJson::Kind::Event;
    // The quotes and the line break must be escaped on the way out: the check for a raw line break
    // below and the comparison of the payload at the end depend on it.
    const QJsonObject payload{{QStringLiteral("Text"), QStringLiteral("Doors \"open\"\nnow")}};
    const QByteArray bytes = UaJson::networkMessage(QStringLiteral("17"), QStringLiteral("tarvex-tool-7"),
                                                    QStringLiteral("Tarvex3"), {UaJson::dataSetMessage(header, payload)});
    QVERIFY(!bytes.contains('\n'));   // one message, one line
    const QJsonObject o = parsed(bytes);
    QCOMPARE(o.value(QStringLiteral("MessageId")).toString(), QStringLiteral("17"));
    QCOMPARE(o.value(QStringLiteral("MessageType")).toString(), QStringLiteral("ua-data"));
    QCOMPARE(o.value(QStringLiteral("PublisherId")).toString(), QStringLiteral("tarvex-tool-7"));
    QCOMPARE(o.value(QStringLiteral("WriterGroupName")).toString(), QStringLiteral("Tarvex3"));
    const QJsonArray messages = o.value(QStringLiteral("Messages")).toArray();
    QCOMPARE(messages.size(), 1);
    const QJsonObject m = messages.first().toObject();
    // The writer id has to be a JSON number, whereas MessageId above is a string that happens to
    // hold digits.
    QVERIFY(m.value(QStringLiteral("DataSetWriterId")).isDouble());
    QCOMPARE(m.value(QStringLiteral("DataSetWriterId")).toInt(), 3);
    QCOMPARE(m.value(QStringLiteral("DataSetWriterName")).toString(), QStringLiteral("Alarms"));
    // Read as a double because 4294967295 is beyond the int range, where toInt would return its
    // default of 0. A double holds whole numbers exactly up to 2^53, so nothing is lost.
    QCOMPARE(qint64(m.value(QStringLiteral("SequenceNumber")).toDouble()), qint64(4294967295u));
    QCOMPARE(m.value(QStringLiteral("Timestamp")).toString(), QStringLiteral("2027-01-02T13:35:54.120Z"));
    QCOMPARE(m.value(QStringLiteral("MessageType")).toString(), QStringLiteral("ua-event"));
    // Objects compare by keys and values, so the order in which the payload was written does not
    // matter.
    QCOMPARE(m.value(QStringLiteral("Payload")).toObject(), payload);
}

// Each row names a kind of change, the word sent for it and the extra fields it may carry. The
// kind travels through the table as an int and is cast back in the test.
void TestUaJson::alarmChangesAsTheAlarmListHasThem_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("fields");   // besides AlarmId, Change and Time
    QTest::newRow("raised") << int(AlarmRecord::Op::Raise) << "Raised"
                            << QStringList{"Source", "Priority", "Text", "Event"};
    QTest::newRow("acknowledged") << int(AlarmRecord::Op::Acknowledge) << "Acknowledged" << QStringList{"By"};
    QTest::newRow("cleared") << int(AlarmRecord::Op::Clear) << "Cleared" << QStringList{};
    QTest::newRow("text changed") << int(AlarmRecord::Op::Retext) << "TextChanged" << QStringList{"Text"};
}

void TestUaJson::alarmChangesAsTheAlarmListHasThem()
{
    QFETCH(int, op);
    QFETCH(QString, change);
    QFETCH(QStringList, fields);
    // The record is filled in completely whatever the kind of change, so the payload itself must
    // leave out what does not belong. A cleared alarm, for example, has a text and a name here but
    // sends neither.
    AlarmRecord record;
    record.op = AlarmRecord::Op(op);
    record.id = QStringLiteral("20270102-0007");
    record.at = Local;
    record.source = AlarmCatalogue::Link;
    record.text = QStringLiteral("Board not answering: \"$91%\"");
    record.by = QStringLiteral("Operator");
    const QJsonObject o = UaJson::alarmPayload(record);
    QStringList expected = QStringList{"AlarmId", "Change", "Time"} + fields;
    // QJsonObject::keys returns the keys sorted, so the expected list is sorted too. Comparing
    // whole lists catches a surplus field as well as one that is absent.
    expected.sort();
    QCOMPARE(o.keys(), expected);
    QCOMPARE(o.value(QStringLiteral("AlarmId")).toString(), record.id);
    QCOMPARE(o.value(QStringLiteral("Change")).toString(), change);
    QCOMPARE(o.value(QStringLiteral("Time")).toString(), QStringLiteral("2027-01-02T13:35:54.120Z"));
    // Priority is sent as the catalogue's text, not as a number, and is looked up from the source
    // because the record sets no priority itself.
    if (fields.contains(QStringLiteral("Priority")))
        QCOMPARE(o.value(QStringLiteral("Priority")).toString(),
                 AlarmCatalogue::priorityText(AlarmCatalogue::priority(AlarmCatalogue::Link)));
    if (fields.contains(QStringLiteral("Text")))
        QCOMPARE(o.value(QStringLiteral("Text")).toString(), record.text);
}

void TestUaJson::aRunAsTheHistoryHasIt()
{
    RunRecord run;
    run.started = Local;
    // 91 seconds after 13:35:54.120 is 13:37:25.120, the UTC end time expected below.
    run.ended = Local.addSecs(91);
    run.recipeName = QStringLiteral("worked.rcp");
    // 64 characters is the length of a SHA-256 digest in hexadecimal; the content plays no part
    // here.
    run.recipeSha256 = QString(64, QLatin1Char('a'));
    // A run that was not completed is reported with the result "aborted", together with its
    // reason.
    run.completed = false;
    run.reason = QStringLiteral("stopped by the operator");
    run.stepsDone = 1;
    run.cyclesDone = 2;
    run.measuredSeconds = 91.4;
    run.startedBy = QStringLiteral("Engineer");
    run.batchId = QStringLiteral("LOT-2027-0042");
    QJsonObject o = UaJson::runPayload(run);
    QCOMPARE(o.value(QStringLiteral("BatchId")).toString(), QStringLiteral("LOT-2027-0042"));
    QCOMPARE(o.value(QStringLiteral("Started")).toString(), QStringLiteral("2027-01-02T13:35:54.120Z"));
    QCOMPARE(o.value(QStringLiteral("Ended")).toString(), QStringLiteral("2027-01-02T13:37:25.120Z"));
    QCOMPARE(o.value(QStringLiteral("Result")).toString(), QStringLiteral("aborted"));
    QCOMPARE(o.value(QStringLiteral("Reason")).toString(), run.reason);
    QCOMPARE(o.value(QStringLiteral("RecipeSha256")).toString(), run.recipeSha256);
    QCOMPARE(o.value(QStringLiteral("StepsDone")).toInt(), 1);
    QCOMPARE(o.value(QStringLiteral("CyclesDone")).toInt(), 2);
    QCOMPARE(o.value(QStringLiteral("MeasuredSeconds")).toDouble(), 91.4);
    QCOMPARE(o.value(QStringLiteral("StartedBy")).toString(), QStringLiteral("Engineer"));
    // isNull is true only for a JSON null; a key left out would read as undefined and fail. So the
    // field must be present even when no expected time was set.
    QVERIFY(o.value(QStringLiteral("ExpectedSeconds")).isNull());   // not known
    // A sum of moves is sent to the millisecond, as a reader writes it.
    run.expectedSeconds = 30.4 + 30.4 + 30.4;   // 91.19999999999999
    o = UaJson::runPayload(run);
    // The compact text is searched, since the parsed value would not show how the number was
    // written. The comma in the pattern ends the number, so 91.2000001 would not match. It also
    // relies on another key following ExpectedSeconds, which holds because keys are written in
    // sorted order.
    QCOMPARE(QJsonDocument(o).toJson(QJsonDocument::Compact).contains("\"ExpectedSeconds\":91.2,"), true);
}

QTEST_GUILESS_MAIN(TestUaJson)
#include "tst_uajson.moc"
