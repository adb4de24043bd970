// The publisher against a real mosquitto, heard by the broker's own client: alarms and runs as the
// tool's records have them, in order, kept on the disk while the broker is away (also over a
// restart), a bounded outbox whose overflow is an alarm, the state retained, and values that are
// dropped while away and sent at most once a second.
#include "support/ConfigFile.h"
#include "support/MosquittoBroker.h"
#include "support/ProcessRig.h"
#include "support/ScriptedBoard.h"

#include "core/Configuration.h"
#include "link/SerialInterface.h"
#include "plant/PlantPublisher.h"
#include "plant/PlantSettings.h"
#include "process/PlasmaController.h"
#include "process/RecordKeepers.h"
#include "records/AlarmCatalogue.h"
#include "records/AlarmJournal.h"
#include "records/AlarmLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// A tool's records and its plant link, on a folder of their own, with a default.cfg of the
// test's own (whatever the machine's data root holds: no alarm about it comes into the records).
struct Tool
{
    explicit Tool(int port, const QString &folder, int outboxLimit = PlantSettings::DefaultOutboxLimit)
        : config(ProcessRig::StandardConfig),
          records(controller, folder + QStringLiteral("/logs"), folder + QStringLiteral("/history"))
    {
        settings.on = true;
        settings.link.host = QStringLiteral("127.0.0.1");
        settings.link.port = port;
        settings.link.clientId = QStringLiteral("tool-7");
        settings.publisherId = settings.link.clientId;
        settings.topicPrefix = QStringLiteral("opcua/json");
        settings.outboxDir = folder + QStringLiteral("/plant");
        settings.outboxLimit = outboxLimit;
    }
    void start()
    {
        publisher = std::make_unique<PlantPublisher>(settings, controller, records);
        publisher->start();
    }
    ConfigFile config;
    PlasmaController controller;
    RecordKeepers records;
    PlantSettings settings;
    std::unique_ptr<PlantPublisher> publisher;   // ends first
};

const QString AlarmsTopic = QStringLiteral("opcua/json/data/tool-7/Tarvex3/Alarms");
const QString StateTopic = QStringLiteral("opcua/json/data/tool-7/Tarvex3/State");
const QString MonitoringTopic = QStringLiteral("opcua/json/data/tool-7/Tarvex3/Monitoring");

struct Heard
{
    QString topic;
    QJsonObject message;   // the network message
    QJsonObject dataSet() const { return message.value(QStringLiteral("Messages")).toArray().first().toObject(); }
    QJsonObject payload() const { return dataSet().value(QStringLiteral("Payload")).toObject(); }
};

QList<Heard> heard(BrokerListener &listener, const QString &topic)
{
    QList<Heard> all;
    for (const QString &line : listener.lines()) {
        const int space = line.indexOf(QLatin1Char(' '));
        if (line.left(space) != topic)
            continue;
        all.append({topic, QJsonDocument::fromJson(line.mid(space + 1).toUtf8()).object()});
    }
    return all;
}

// The alarm changes heard, each once (a message the broker had twice, with the same id, counted
// once): "<AlarmId> <Change>".
QStringList alarmChanges(BrokerListener &listener)
{
    QStringList changes;
    QSet<QString> ids;
    for (const Heard &h : heard(listener, AlarmsTopic)) {
        const QString id = h.message.value(QStringLiteral("MessageId")).toString();
        if (ids.contains(id))
            continue;
        ids.insert(id);
        changes << h.payload().value(QStringLiteral("AlarmId")).toString() + QLatin1Char(' ')
                       + h.payload().value(QStringLiteral("Change")).toString();
    }
    return changes;
}

// The same from the tool's own alarm journal.
QStringList journalChanges(const Tool &tool)
{
    static const char *const ops[] = {"Raised", "Acknowledged", "Cleared", "TextChanged"};
    QStringList changes;
    for (const AlarmRecord &r : tool.records.alarmLog()->journal().readBack(QDate::currentDate(), 1).records)
        changes << r.id + QLatin1Char(' ') + QLatin1String(ops[int(r.op)]);
    return changes;
}

} // namespace

class TestPlantPublisher : public QObject
{
    Q_OBJECT
private slots:
    void alarmChangesReachThePlantInOrderAsTheListHasThem();
    void recordsWaitOnTheDiskWhileTheBrokerIsAwayAlsoOverARestart();
    void aBrokerKilledAndBackGetsWhatWaited();
    void aFullOutboxIsAnAlarmUntilItTakesRecordsAgain();
    void theStateIsRetainedAndSaysWhenTheProgramWasClosed();
    void valuesAreSentOnceASecondWhileTheyChangeAndDroppedWhileAway();
    void theBrokerAsDefaultCfgNamesIt_data();
    void theBrokerAsDefaultCfgNamesIt();
};

void TestPlantPublisher::alarmChangesReachThePlantInOrderAsTheListHasThem()
{
    QTemporaryDir dir;
    MosquittoBroker broker;
    QVERIFY(broker.start());
    BrokerListener listener(broker.port());
    QVERIFY(listener.ready());
    Tool tool(broker.port(), dir.path());
    tool.start();
    AlarmLog *alarms = tool.records.alarmLog();
    alarms->raise(AlarmCatalogue::Doors, QStringLiteral("Doors \"open\", during a run"));
    alarms->raise(AlarmCatalogue::EmergencyStop, QStringLiteral("ESTOP ACTIVE"));
    alarms->acknowledgeAll(QStringLiteral("Operator"));
    alarms->clear(AlarmCatalogue::Doors);
    alarms->record(AlarmCatalogue::ExportWrite, QStringLiteral("Export failed"));
    const QStringList expected = journalChanges(tool);
    QCOMPARE(expected.size(), 6);
    QVERIFY2(waitUntil([&] { return alarmChanges(listener).size() >= 6; }, 10000),
             qPrintable(listener.lines().join(QLatin1Char('\n'))));
    QCOMPARE(alarmChanges(listener), expected);
    // The writer's own sequence: 1, 2, 3 … without a gap.
    QList<int> numbers;
    for (const Heard &h : heard(listener, AlarmsTopic))
        numbers << h.dataSet().value(QStringLiteral("SequenceNumber")).toInt();
    QCOMPARE(numbers, (QList<int>{1, 2, 3, 4, 5, 6}));
    // As the list has them, the first in full.
    const Heard first = heard(listener, AlarmsTopic).first();
    QCOMPARE(first.message.value(QStringLiteral("PublisherId")).toString(), QStringLiteral("tool-7"));
    QCOMPARE(first.dataSet().value(QStringLiteral("MessageType")).toString(), QStringLiteral("ua-event"));
    QCOMPARE(first.payload().value(QStringLiteral("Text")).toString(), QStringLiteral("Doors \"open\", during a run"));
    QCOMPARE(first.payload().value(QStringLiteral("Priority")).toString(), QStringLiteral("High"));
    QVERIFY(waitUntil([&] { return tool.publisher->waiting() == 0; }, 5000));
    QCOMPARE(tool.publisher->statusText(), QStringLiteral("Plant: connected"));
}

void TestPlantPublisher::recordsWaitOnTheDiskWhileTheBrokerIsAwayAlsoOverARestart()
{
    QTemporaryDir dir;
    MosquittoBroker broker;   // not started: the broker is away when the tool starts
    Tool tool(broker.port(), dir.path());
    tool.start();
    QVERIFY(waitUntil([&] { return tool.publisher->needsAttention(); }, 5000));
    QVERIFY2(tool.publisher->statusText().startsWith(QStringLiteral("Plant: broker away since ")),
             qPrintable(tool.publisher->statusText()));
    for (int i = 0; i < 5; ++i)
        tool.records.alarmLog()->record(AlarmCatalogue::ExportWrite, QStringLiteral("Export %1 failed").arg(i));
    QCOMPARE(tool.publisher->waiting(), 5);
    QVERIFY2(tool.publisher->statusText().endsWith(QStringLiteral(", 5 records wait")), qPrintable(tool.publisher->statusText()));
    const QStringList expected = journalChanges(tool);
    // The program ends; the broker comes, and the program starts again.
    tool.publisher.reset();
    QVERIFY(broker.start());
    BrokerListener listener(broker.port(), AlarmsTopic);
    QVERIFY(listener.ready());
    tool.start();
    QCOMPARE(tool.publisher->waiting(), 5);
    QVERIFY2(waitUntil([&] { return alarmChanges(listener).size() >= 5; }, 20000),
             qPrintable(listener.lines().join(QLatin1Char('\n'))));
    QCOMPARE(alarmChanges(listener), expected);
    QVERIFY(waitUntil([&] { return tool.publisher->waiting() == 0 && !tool.publisher->needsAttention(); }, 5000));
}

void TestPlantPublisher::aBrokerKilledAndBackGetsWhatWaited()
{
    QTemporaryDir dir;
    BrokerOptions options;
    options.persistent = true;
    MosquittoBroker broker(options);
    QVERIFY(broker.start());
    BrokerListener listener(broker.port(), AlarmsTopic, QStringLiteral("plant-listener"));
    QVERIFY(listener.ready());
    Tool tool(broker.port(), dir.path());
    tool.start();
    AlarmLog *alarms = tool.records.alarmLog();
    alarms->raise(AlarmCatalogue::Abort, QStringLiteral("Head Too Hot"));
    QVERIFY(waitUntil([&] { return alarmChanges(listener).size() == 1; }, 10000));
    QVERIFY(broker.save());   // the listener's session on the disk, as the autosave puts it
    broker.stop();            // killed
    QVERIFY(waitUntil([&] { return tool.publisher->needsAttention(); }, 5000));
    // Away since the loss, whatever the tries after it say.
    const auto since = [&] { return tool.publisher->statusText().section(QLatin1Char('('), 0, 0); };
    const QString lost = since();
    QTest::qWait(2500);
    QCOMPARE(since(), lost);
    alarms->clear(AlarmCatalogue::Abort);
    alarms->acknowledgeAll(QStringLiteral("Engineer"));
    QCOMPARE(tool.publisher->waiting(), 2);
    QVERIFY(broker.start());
    QVERIFY2(waitUntil([&] { return alarmChanges(listener).size() >= 3; }, 20000),
             qPrintable(listener.lines().join(QLatin1Char('\n'))));
    QCOMPARE(alarmChanges(listener), journalChanges(tool));
}

void TestPlantPublisher::aFullOutboxIsAnAlarmUntilItTakesRecordsAgain()
{
    QTemporaryDir dir;
    MosquittoBroker broker;
    Tool tool(broker.port(), dir.path(), 10);
    tool.start();
    AlarmLog *alarms = tool.records.alarmLog();
    for (int i = 0; i < 12; ++i)
        alarms->record(AlarmCatalogue::ExportWrite, QStringLiteral("Export %1 failed").arg(i));
    QCOMPARE(tool.publisher->waiting(), 10);
    QVERIFY(waitUntil([&] { return alarms->isActive(AlarmCatalogue::PlantOutbox); }, 2000));
    QVERIFY2(alarms->activeText(AlarmCatalogue::PlantOutbox).contains(QStringLiteral("10 messages wait already")),
             qPrintable(alarms->activeText(AlarmCatalogue::PlantOutbox)));
    QVERIFY(tool.publisher->statusText().contains(QStringLiteral("outbox: ")));
    QVERIFY(tool.publisher->needsAttention());
    // The program starts again with the broker there: the ten go out, oldest first, and the
    // alarm clears once the outbox takes records again.
    tool.publisher.reset();
    QVERIFY(broker.start());
    BrokerListener listener(broker.port(), AlarmsTopic);
    QVERIFY(listener.ready());
    tool.start();
    QVERIFY(alarms->isActive(AlarmCatalogue::PlantOutbox));
    QVERIFY(waitUntil([&] { return !alarms->isActive(AlarmCatalogue::PlantOutbox); }, 20000));
    QVERIFY(waitUntil([&] { return tool.publisher->waiting() == 0; }, 10000));
    QVERIFY(!tool.publisher->needsAttention());
    // The first ten heard are the first ten kept, in their order.
    QVERIFY(waitUntil([&] { return heard(listener, AlarmsTopic).size() >= 10; }, 10000));
    QStringList heardTexts;
    for (const Heard &h : heard(listener, AlarmsTopic))
        heardTexts << h.payload().value(QStringLiteral("Text")).toString();
    for (int i = 0; i < 10; ++i)
        QCOMPARE(heardTexts.at(i), QStringLiteral("Export %1 failed").arg(i));
}

void TestPlantPublisher::theStateIsRetainedAndSaysWhenTheProgramWasClosed()
{
    QTemporaryDir dir;
    MosquittoBroker broker;
    QVERIFY(broker.start());
    Tool tool(broker.port(), dir.path());
    tool.start();
    tool.publisher->sample();
    QVERIFY(waitUntil([&] { return tool.publisher->connected(); }, 5000));
    {
        // Who subscribes later finds the state: no board here, so not available, and why.
        BrokerListener late(broker.port(), StateTopic);
        QVERIFY(late.ready());
        QVERIFY(waitUntil([&] { return !heard(late, StateTopic).isEmpty(); }, 5000));
        const QJsonObject state = heard(late, StateTopic).last().payload();
        QCOMPARE(state.value(QStringLiteral("MachineryItemState")).toString(), QStringLiteral("NotAvailable"));
        QCOMPARE(state.value(QStringLiteral("tarvex:Reason")).toString(), QStringLiteral("no answer from the board"));
    }
    tool.publisher.reset();   // the program closed
    BrokerListener after(broker.port(), StateTopic);
    QVERIFY(after.ready());
    QVERIFY(waitUntil([&] { return !heard(after, StateTopic).isEmpty(); }, 5000));
    QCOMPARE(heard(after, StateTopic).last().payload().value(QStringLiteral("tarvex:Reason")).toString(),
             QStringLiteral("the program was closed"));
}

void TestPlantPublisher::valuesAreSentOnceASecondWhileTheyChangeAndDroppedWhileAway()
{
    QTemporaryDir dir;
    MosquittoBroker broker;
    QVERIFY(broker.start());
    BrokerListener listener(broker.port(), MonitoringTopic);
    QVERIFY(listener.ready());
    Tool tool(broker.port(), dir.path());
    ScriptedBoard board;   // the line open, the board answering each command
    tool.controller.serial()->openOver(&board);
    tool.start();
    QVERIFY(waitUntil([&] { return tool.publisher->connected(); }, 5000));
    tool.publisher->sample();   // the first state, and the values with it
    QVERIFY(waitUntil([&] { return heard(listener, MonitoringTopic).size() == 1; }, 5000));
    // 3 s of poll cycles, the forward power changing at each.
    QElapsedTimer clock;
    clock.start();
    int watts = 100;
    while (clock.elapsed() < 3000) {
        tool.controller.pwr()->setForwardWatts(++watts);
        tool.publisher->sample();
        QTest::qWait(100);
    }
    QTest::qWait(300);
    const QList<Heard> sent = heard(listener, MonitoringTopic);
    QVERIFY2(sent.size() >= 3 && sent.size() <= 5, qPrintable(QString::number(sent.size())));
    QCOMPARE(sent.last().payload().value(QStringLiteral("PlasmaJet/PlasmaJetPower")).toDouble() > 100, true);
    // Nothing changes: nothing more.
    for (int i = 0; i < 15; ++i) {
        tool.publisher->sample();
        QTest::qWait(100);
    }
    // The last value is out, once at most after the changes stopped, and nothing follows it.
    const QList<Heard> settled = heard(listener, MonitoringTopic);
    QVERIFY(settled.size() <= sent.size() + 1);
    QCOMPARE(settled.last().payload().value(QStringLiteral("PlasmaJet/PlasmaJetPower")).toInt(), watts);
    // Away: the values that change meanwhile are not kept for later.
    broker.stop();
    QVERIFY(waitUntil([&] { return !tool.publisher->connected(); }, 5000));
    for (int i = 0; i < 20; ++i) {
        tool.controller.pwr()->setForwardWatts(++watts);
        tool.publisher->sample();
        QTest::qWait(50);
    }
    QCOMPARE(tool.publisher->waiting(), 0);   // nothing kept for later
}

void TestPlantPublisher::theBrokerAsDefaultCfgNamesIt_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("rightCa");
    QTest::addColumn<QString>("said");   // a part of the status bar's reason; empty: connected
    QTest::newRow("TLS, its CA, the right password") << "right" << true << "";
    QTest::newRow("a wrong password") << "wrong" << true << "not authori";
    QTest::newRow("another CA") << "right" << false << "certificate verify failed";
}

void TestPlantPublisher::theBrokerAsDefaultCfgNamesIt()
{
    // default.cfg's keys, a password file only root may read and a CA made here, to a broker that
    // takes TLS and that user only. Refused: the status bar says why, the link keeps trying.
    if (::geteuid() != 0)
        QSKIP("the password file belongs to root");
    QFETCH(QString, password);
    QFETCH(bool, rightCa);
    QFETCH(QString, said);
    QTemporaryDir dir;
    MosquittoBroker broker({QStringLiteral("tool7"), QStringLiteral("right"), true});
    QVERIFY(broker.start());
    const QString passwordFile = dir.filePath(QStringLiteral("mqtt-password"));
    QFile secret(passwordFile);
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write(password.toUtf8() + '\n');
    secret.close();
    QVERIFY(secret.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QString cfg = dir.filePath(QStringLiteral("default.cfg"));
    QFile file(cfg);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<SERIAL_PORT>/dev/null\n<MQTT_HOST>localhost\n<MQTT_PORT>" + QByteArray::number(broker.port())
               + "\n<MQTT_CLIENT_ID>tool-7\n<MQTT_USER>tool7\n<MQTT_PASSWORD_FILE>" + passwordFile.toUtf8()
               + "\n<MQTT_CA_FILE>" + (rightCa ? broker.caFile() : broker.otherCaFile()).toUtf8() + "\n");
    file.close();
    Tool tool(broker.port(), dir.path());
    tool.settings = PlantSettings::read(Configuration(cfg), dir.path());
    QVERIFY2(tool.settings.on, qPrintable(tool.settings.problem));
    QStringList shown;
    tool.start();
    connect(tool.publisher.get(), &PlantPublisher::statusChanged, this, [&] {
        if (shown.isEmpty() || shown.last() != tool.publisher->statusText())
            shown << tool.publisher->statusText();
    });
    if (said.isEmpty()) {
        QVERIFY(waitUntil([&] { return tool.publisher->connected(); }, 10000));
        QCOMPARE(tool.publisher->statusText(), QStringLiteral("Plant: connected"));
        return;
    }
    QVERIFY(waitUntil([&] { return tool.publisher->needsAttention(); }, 10000));
    QTest::qWait(3500);   // tries at 1 s and 2 s more, refused the same way
    QVERIFY(!tool.publisher->connected());
    QCOMPARE(shown.size(), 1);   // said once
    QVERIFY2(shown.first().startsWith(QStringLiteral("Plant: broker away since ")) && shown.first().contains(said),
             qPrintable(shown.first()));
}

QTEST_GUILESS_MAIN(TestPlantPublisher)
#include "tst_plantpublisher.moc"
