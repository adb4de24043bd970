// The alarm record on its own: one entry per occurrence, acknowledgement, the history files read
// back after a restart, lines cut short or garbled, and the bound on what is kept in memory.
#include "support/LogCapture.h"

#include "records/AlarmJournal.h"
#include "records/AlarmLog.h"
#include "records/AlarmRecord.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QByteArray todaysFile(const QTemporaryDir &dir)
{
    QFile file(dir.filePath(AlarmRecords::fileName(QDate::currentDate())));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void appendToToday(const QTemporaryDir &dir, const QByteArray &bytes)
{
    QFile file(dir.filePath(AlarmRecords::fileName(QDate::currentDate())));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(bytes);
}

QStringList texts(const AlarmLog &log)
{
    QStringList list;
    for (int i = 0; i < log.size(); ++i)
        list << log.entry(i).text;
    return list;
}

AlarmRecord raiseRecord()
{
    AlarmRecord record;
    record.op = AlarmRecord::Op::Raise;
    record.id = QStringLiteral("0123abcd");
    record.at = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890));
    record.source = QStringLiteral("doors");
    record.text = QStringLiteral("Doors open, \"quoted\" and ünïcode");
    return record;
}

} // namespace

Q_DECLARE_METATYPE(AlarmRecord)

class TestAlarmLog : public QObject
{
    Q_OBJECT
private slots:
    void recordsRoundTrip_data();
    void recordsRoundTrip();
    void badLinesAreRefused_data();
    void badLinesAreRefused();
    void oneEntryPerOccurrence();
    void eventsAndMessages();
    void lifecycle_data();
    void lifecycle();
    void bannerOrder();
    void aRecordThatCannotBeWrittenIsSaid();
    void daysAClockSetAheadFiledAreReadBack();
    void acknowledgingIsLoggedWithWho();
    void historyComesBackAfterARestart();
    void activeEntriesGoOnAfterARestart();
    void tornAndGarbledLinesLoseNothingElse();
    void earlierDaysAreReadBack();
    void memoryIsBounded();
};

void TestAlarmLog::recordsRoundTrip_data()
{
    QTest::addColumn<AlarmRecord>("record");
    AlarmRecord raise = raiseRecord();
    QTest::newRow("raise") << raise;
    raise.event = true;
    QTest::newRow("event") << raise;
    AlarmRecord ack;
    ack.op = AlarmRecord::Op::Acknowledge;
    ack.id = QStringLiteral("x1");
    ack.at = QDateTime::currentDateTime();
    ack.by = QStringLiteral("Engineer");
    QTest::newRow("acknowledge") << ack;
    AlarmRecord clear;
    clear.op = AlarmRecord::Op::Clear;
    clear.id = QStringLiteral("x2");
    clear.at = QDateTime::currentDateTime();
    QTest::newRow("clear") << clear;
}

void TestAlarmLog::recordsRoundTrip()
{
    QFETCH(AlarmRecord, record);
    const QByteArray line = AlarmRecords::format(record);
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1);
    const auto back = AlarmRecords::parse(line);
    QVERIFY(back);
    QVERIFY(*back == record);
    QCOMPARE(back->at.toMSecsSinceEpoch(), record.at.toMSecsSinceEpoch());
}

void TestAlarmLog::badLinesAreRefused_data()
{
    QTest::addColumn<QByteArray>("line");
    const QByteArray good = AlarmRecords::format(raiseRecord());
    QTest::newRow("cut in half") << good.left(good.size() / 2);
    QTest::newRow("cut before the brace") << good.left(good.size() - 2);
    QTest::newRow("garbage") << QByteArray("\x01\x02garbage\xff");
    QTest::newRow("empty object") << QByteArray("{}\n");
    QTest::newRow("not an object") << QByteArray("[1,2]\n");
    QTest::newRow("unknown op") << QByteArray(good).replace("\"raise\"", "\"boom\"");
    QTest::newRow("no id") << QByteArray(good).replace("\"0123abcd\"", "\"\"");
    QTest::newRow("bad time") << QByteArray(good).replace("2026-03-04", "2026-13-04");
    QTest::newRow("raise without text") << QByteArray(good).replace("\"text\"", "\"tx\"");
    QTest::newRow("acknowledge without who")
        << QByteArray("{\"op\":\"ack\",\"id\":\"a\",\"at\":\"2026-03-04T05:06:07.000Z\"}\n");
}

void TestAlarmLog::badLinesAreRefused()
{
    QFETCH(QByteArray, line);
    QVERIFY(!AlarmRecords::parse(line));
}

void TestAlarmLog::oneEntryPerOccurrence()
{
    QTemporaryDir dir;
    AlarmLog log(dir.path());
    QSignalSpy added(&log, &AlarmLog::entryAdded);
    QSignalSpy awaiting(&log, &AlarmLog::awaitingChanged);

    // Opened, standing for many cycles, closed, standing closed, opened again: two entries.
    for (int cycle = 0; cycle < 5; ++cycle)
        log.raise(QStringLiteral("doors"), QStringLiteral("Doors open"));
    QCOMPARE(log.size(), 1);
    QVERIFY(log.isActive(QStringLiteral("doors")));
    QCOMPARE(log.entry(0).state(), AlarmEntry::State::Active);
    QCOMPARE(log.awaitingAcknowledgement(), 1);
    const QByteArray afterRaise = todaysFile(dir);
    for (int cycle = 0; cycle < 5; ++cycle)
        log.clear(QStringLiteral("doors"));
    // Gone, but nobody has seen it: it still waits.
    QCOMPARE(log.entry(0).state(), AlarmEntry::State::ClearedUnacknowledged);
    QVERIFY(log.entry(0).clearedAt.isValid());
    QCOMPARE(log.awaitingAcknowledgement(), 1);
    log.raise(QStringLiteral("doors"), QStringLiteral("Doors open"));
    QCOMPARE(log.size(), 2);
    QCOMPARE(added.count(), 2);
    QCOMPARE(log.entry(1).state(), AlarmEntry::State::Active);
    QCOMPARE(log.entry(0).state(), AlarmEntry::State::ClearedUnacknowledged);
    QVERIFY(log.entry(0).id != log.entry(1).id);
    // Another source is its own condition.
    log.raise(QStringLiteral("estop"), QStringLiteral("ESTOP ACTIVE"));
    QCOMPARE(log.size(), 3);
    QCOMPARE(log.awaitingAcknowledgement(), 3);
    QCOMPARE(log.awaitingHighPriority(), 3);
    QCOMPARE(awaiting.last().at(0).toInt(), 3);

    // Only changes are written: one line per raise and per clear, none for a repeat.
    QCOMPARE(afterRaise.count('\n'), 1);
    QCOMPARE(todaysFile(dir).count('\n'), 4);
}

void TestAlarmLog::eventsAndMessages()
{
    QTemporaryDir dir;
    AlarmLog log(dir.path());
    // A refused start is a message: recorded, never waited for.
    log.record(QStringLiteral("interlock"), QStringLiteral("Not started: doors open"));
    log.record(QStringLiteral("interlock"), QStringLiteral("Not started: doors open"));
    QCOMPARE(log.size(), 2);   // each refusal is one
    QCOMPARE(log.entry(0).state(), AlarmEntry::State::Message);
    QCOMPARE(log.awaitingAcknowledgement(), 0);
    QVERIFY(!log.acknowledge(0, QStringLiteral("Operator")));
    QCOMPARE(log.mostUrgent(), -1);
    // A move that went wrong is an event: it waits until acknowledged, and nothing clears it.
    log.record(QStringLiteral("move"), QStringLiteral("Move interrupted: Y stopped at 60.50, target 142.00"));
    QCOMPARE(log.entry(2).state(), AlarmEntry::State::Event);
    QVERIFY(!log.isActive(QStringLiteral("move")));
    QCOMPARE(log.awaitingAcknowledgement(), 1);
    QCOMPARE(log.awaitingHighPriority(), 0);
    log.clear(QStringLiteral("move"));
    QCOMPARE(log.entry(2).state(), AlarmEntry::State::Event);
    QCOMPARE(log.mostUrgent(), 2);
    QVERIFY(log.acknowledge(2, QStringLiteral("Operator")));
    QCOMPARE(log.entry(2).state(), AlarmEntry::State::Acknowledged);
    QCOMPARE(log.awaitingAcknowledgement(), 0);
    QCOMPARE(log.mostUrgent(), -1);
}

void TestAlarmLog::lifecycle_data()
{
    // Each step: r raise, c clear, a acknowledge, R the program started again (the record read
    // back from its file). The states after each step, as the list names them.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("states");
    const QString active = QStringLiteral("Active, unacknowledged"), seen = QStringLiteral("Active, acknowledged"),
                  gone = QStringLiteral("Cleared, unacknowledged"), normal = QStringLiteral("Normal");
    QTest::newRow("acknowledged, then cleared") << "rac" << QStringList{active, seen, normal};
    QTest::newRow("cleared, then acknowledged") << "rca" << QStringList{active, gone, normal};
    QTest::newRow("acknowledged, restart, cleared") << "raRcR" << QStringList{active, seen, seen, normal, normal};
    QTest::newRow("cleared, restart, acknowledged") << "rcRaR" << QStringList{active, gone, gone, normal, normal};
    QTest::newRow("restart while active") << "rRcRaR" << QStringList{active, active, gone, gone, normal, normal};
    QTest::newRow("acknowledged twice: the first stands") << "raa" << QStringList{active, seen, seen};
}

void TestAlarmLog::lifecycle()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, states);
    QTemporaryDir dir;
    auto log = std::make_unique<AlarmLog>(dir.path());
    QString id;
    QString by;
    for (int i = 0; i < steps.size(); ++i) {
        const QChar step = steps.at(i);
        if (step == QLatin1Char('r')) {
            log->raise(QStringLiteral("doors"), QStringLiteral("Doors open"));
            id = log->entry(log->size() - 1).id;
        } else if (step == QLatin1Char('c')) {
            log->clear(QStringLiteral("doors"));
        } else if (step == QLatin1Char('a')) {
            const bool first = by.isEmpty();
            QCOMPARE(log->acknowledge(log->size() - 1, first ? QStringLiteral("Engineer") : QStringLiteral("Operator")), first);
            if (first)
                by = QStringLiteral("Engineer");
        } else if (step == QLatin1Char('R')) {
            log = std::make_unique<AlarmLog>(dir.path());
            log->load();
        }
        QCOMPARE(log->size(), 1);
        const AlarmEntry &entry = log->entry(0);
        QCOMPARE(entry.id, id);
        QCOMPARE(AlarmEntry::stateText(entry.state()), states.at(i));
        QCOMPARE(entry.acknowledgedBy, by);
        QCOMPARE(entry.clearedAt.isValid(), !entry.active);
        // Waits (counted, and on the banner) until acknowledged, whether it still holds or not.
        QCOMPARE(log->awaitingAcknowledgement(), by.isEmpty() ? 1 : 0);
        QCOMPARE(log->needingAttention(), by.isEmpty() || entry.active ? 1 : 0);
        QCOMPARE(log->mostUrgent(), by.isEmpty() || entry.active ? 0 : -1);
    }
}

void TestAlarmLog::bannerOrder()
{
    // Highest priority first, then one nobody has acknowledged, then the newest.
    QTemporaryDir dir;
    AlarmLog log(dir.path());
    log.record(QStringLiteral("move"), QStringLiteral("Move interrupted"));   // 0 medium
    log.raise(QStringLiteral("estop"), QStringLiteral("ESTOP ACTIVE"));        // 1 high
    log.raise(QStringLiteral("doors"), QStringLiteral("Doors open"));          // 2 high, newest
    log.record(QStringLiteral("readout"), QStringLiteral("Not read"));         // 3 medium, newest
    QCOMPARE(log.mostUrgent(), 2);
    QVERIFY(log.acknowledge(2, QStringLiteral("Operator")));
    QCOMPARE(log.mostUrgent(), 1);   // unacknowledged before acknowledged of the same priority
    QVERIFY(log.acknowledge(1, QStringLiteral("Operator")));
    QCOMPARE(log.mostUrgent(), 2);   // both seen and standing: the newest
    log.clear(QStringLiteral("doors"));
    log.clear(QStringLiteral("estop"));
    QCOMPARE(log.mostUrgent(), 3);   // then the medium ones, newest first
    QCOMPARE(log.needingAttention(), 2);
    // The text of a standing alarm said better: same entry, same state, in the record too.
    log.raise(QStringLiteral("doors"), QStringLiteral("Doors open"));
    log.retext(QStringLiteral("doors"), QStringLiteral("ABORT: DOOR OPENED"));
    QCOMPARE(log.size(), 5);
    QCOMPARE(log.entry(4).text, QStringLiteral("ABORT: DOOR OPENED"));
    AlarmLog again(dir.path());
    again.load();
    QCOMPARE(again.entry(4).text, QStringLiteral("ABORT: DOOR OPENED"));
    QCOMPARE(again.entry(4).state(), AlarmEntry::State::Active);
}

void TestAlarmLog::acknowledgingIsLoggedWithWho()
{
    QTemporaryDir dir;
    AlarmLog log(dir.path());
    LogCapture capture;
    log.raise(QStringLiteral("abort"), QStringLiteral("NO PURGE N2"));
    log.raise(QStringLiteral("doors"), QStringLiteral("Doors open"));
    log.clear(QStringLiteral("doors"));
    const QDateTime before = QDateTime::currentDateTime();
    QVERIFY(log.acknowledge(0, QStringLiteral("Engineer")));
    QVERIFY(!log.acknowledge(0, QStringLiteral("Operator")));   // once only: the first stands
    QCOMPARE(log.entry(0).acknowledgedBy, QStringLiteral("Engineer"));
    QVERIFY(log.entry(0).acknowledgedAt >= before && log.entry(0).acknowledgedAt <= QDateTime::currentDateTime());
    QCOMPARE(log.entry(0).state(), AlarmEntry::State::ActiveAcknowledged);
    QCOMPARE(capture.count(QtInfoMsg, QStringLiteral("Alarm acknowledged by Engineer: NO PURGE N2")), 1);
    QCOMPARE(capture.count(QtInfoMsg, QStringLiteral("Alarm acknowledged by Operator: NO PURGE N2")), 0);
    QCOMPARE(log.awaitingAcknowledgement(), 1);   // the doors, gone but not seen

    // All: what is left unacknowledged, a cleared condition included.
    log.record(QStringLiteral("readout"), QStringLiteral("Not read from the board: MFC 2 range"));
    QCOMPARE(log.acknowledgeAll(QStringLiteral("Operator")), 2);
    QCOMPARE(log.entry(1).acknowledgedBy, QStringLiteral("Operator"));
    QCOMPARE(log.entry(2).acknowledgedBy, QStringLiteral("Operator"));
    QCOMPARE(capture.count(QtInfoMsg, QStringLiteral("Alarm acknowledged by Operator: Doors open")), 1);
    QCOMPARE(capture.count(QtInfoMsg,
                           QStringLiteral("Alarm acknowledged by Operator: Not read from the board: MFC 2 range")), 1);
    QCOMPARE(log.acknowledgeAll(QStringLiteral("Operator")), 0);
}

void TestAlarmLog::historyComesBackAfterARestart()
{
    QTemporaryDir dir;
    QList<AlarmEntry> before;
    {
        AlarmLog log(dir.path());
        log.raise(QStringLiteral("doors"), QStringLiteral("Doors open"));
        log.clear(QStringLiteral("doors"));
        log.raise(QStringLiteral("abort"), QStringLiteral("Head Too Hot"));
        log.acknowledge(1, QStringLiteral("Engineer"));
        log.record(QStringLiteral("interlock"), QStringLiteral("Not started: emergency stop"));
        log.raise(QStringLiteral("estop"), QStringLiteral("ESTOP ACTIVE"));
        for (int i = 0; i < log.size(); ++i)
            before << log.entry(i);
    }
    AlarmLog again(dir.path());
    QSignalSpy loaded(&again, &AlarmLog::loaded);
    QCOMPARE(again.load(), 0);
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(again.size(), before.size());
    for (int i = 0; i < again.size(); ++i) {
        const AlarmEntry &entry = again.entry(i);
        QCOMPARE(entry.id, before.at(i).id);
        QCOMPARE(entry.text, before.at(i).text);
        QCOMPARE(entry.state(), before.at(i).state());
        QCOMPARE(entry.acknowledgedBy, before.at(i).acknowledgedBy);
        QCOMPARE(entry.raisedAt.toMSecsSinceEpoch(), before.at(i).raisedAt.toMSecsSinceEpoch());
        QCOMPARE(entry.clearedAt.toMSecsSinceEpoch(), before.at(i).clearedAt.toMSecsSinceEpoch());
        QCOMPARE(entry.acknowledgedAt.toMSecsSinceEpoch(), before.at(i).acknowledgedAt.toMSecsSinceEpoch());
    }
    // The doors (gone, not seen) and the emergency stop wait; the abort was acknowledged and the
    // refusal is a message.
    QCOMPARE(again.awaitingAcknowledgement(), 2);
}

void TestAlarmLog::activeEntriesGoOnAfterARestart()
{
    QTemporaryDir dir;
    {
        AlarmLog log(dir.path());
        log.raise(QStringLiteral("doors"), QStringLiteral("Doors open"));
        log.raise(QStringLiteral("estop"), QStringLiteral("ESTOP ACTIVE"));
    }
    AlarmLog again(dir.path());
    again.load();
    QVERIFY(again.isActive(QStringLiteral("doors")));
    QCOMPARE(again.activeText(QStringLiteral("estop")), QStringLiteral("ESTOP ACTIVE"));
    // The first reading settles them: doors still open is the same occurrence, the emergency
    // stop gone is cleared now.
    again.raise(QStringLiteral("doors"), QStringLiteral("Doors open"));
    again.clear(QStringLiteral("estop"));
    QCOMPARE(again.size(), 2);
    QCOMPARE(again.entry(0).state(), AlarmEntry::State::Active);
    QCOMPARE(again.entry(1).state(), AlarmEntry::State::ClearedUnacknowledged);

    AlarmLog third(dir.path());
    third.load();
    QCOMPARE(third.size(), 2);
    QVERIFY(third.isActive(QStringLiteral("doors")));
    QVERIFY(!third.isActive(QStringLiteral("estop")));
}

void TestAlarmLog::tornAndGarbledLinesLoseNothingElse()
{
    QTemporaryDir dir;
    {
        AlarmLog log(dir.path());
        log.raise(QStringLiteral("doors"), QStringLiteral("Doors open"));
        log.clear(QStringLiteral("doors"));
    }
    // Garbage between the lines, then a line cut short as by a power cut (no newline).
    const QByteArray whole = todaysFile(dir);
    appendToToday(dir, QByteArray("this is not a record\n") + QByteArray::fromHex("000102") + '\n');
    appendToToday(dir, AlarmRecords::format(raiseRecord()).left(40));
    {
        // The next session starts its own lines after the torn one.
        AlarmLog log(dir.path());
        QCOMPARE(log.load(), 3);
        QCOMPARE(texts(log), QStringList{QStringLiteral("Doors open")});
        log.raise(QStringLiteral("estop"), QStringLiteral("ESTOP ACTIVE"));
        log.acknowledge(1, QStringLiteral("Operator"));
    }
    AlarmLog again(dir.path());
    QCOMPARE(again.load(), 3);
    QCOMPARE(texts(again), (QStringList{QStringLiteral("Doors open"), QStringLiteral("ESTOP ACTIVE")}));
    QCOMPARE(again.entry(0).state(), AlarmEntry::State::ClearedUnacknowledged);
    QCOMPARE(again.entry(1).acknowledgedBy, QStringLiteral("Operator"));
    QVERIFY(todaysFile(dir).startsWith(whole));
}

void TestAlarmLog::earlierDaysAreReadBack()
{
    QTemporaryDir dir;
    AlarmJournal journal(dir.path());
    const QDate today = QDate::currentDate();
    const auto raisedOn = [&journal](const QDate &day, const QString &id) {
        AlarmRecord record = raiseRecord();
        record.id = id;
        record.text = id;
        record.at = QDateTime(day, QTime(12, 0));
        QVERIFY(journal.append(record));
    };
    raisedOn(today.addDays(-10), QStringLiteral("ten days ago"));
    raisedOn(today.addDays(-3), QStringLiteral("three days ago"));
    raisedOn(today, QStringLiteral("today"));
    QVERIFY(QFile::exists(journal.filePath(today.addDays(-3))));

    AlarmLog log(dir.path());
    log.load(7);
    QCOMPARE(texts(log), (QStringList{QStringLiteral("three days ago"), QStringLiteral("today")}));
    // Three days ago the doors opened and were never closed since (a clear would have come):
    // they are the one active entry; today's raise of the same source supersedes it.
    QVERIFY(log.isActive(QStringLiteral("doors")));
    QCOMPARE(log.activeText(QStringLiteral("doors")), QStringLiteral("today"));
    // The older occurrence, never acknowledged, still waits.
    QCOMPARE(log.awaitingAcknowledgement(), 2);
}

void TestAlarmLog::memoryIsBounded()
{
    QTemporaryDir dir;
    {
        AlarmLog log(dir.path(), 3);
        QSignalSpy removed(&log, &AlarmLog::oldestRemoved);
        log.raise(QStringLiteral("doors"), QStringLiteral("first"));
        for (int i = 1; i <= 5; ++i)
            log.record(QStringLiteral("move"), QStringLiteral("event %1").arg(i));
        QCOMPARE(log.size(), 3);
        QCOMPARE(texts(log), (QStringList{"event 3", "event 4", "event 5"}));
        QCOMPARE(removed.count(), 3);
        QCOMPARE(log.awaitingAcknowledgement(), 3);
        // The dropped entry is no longer tracked: a raise of its source is a new entry.
        QVERIFY(!log.isActive(QStringLiteral("doors")));
        QVERIFY(log.acknowledge(2, QStringLiteral("Engineer")));
        QCOMPARE(log.entry(2).text, QStringLiteral("event 5"));
    }
    // Reading back keeps the newest too.
    AlarmLog again(dir.path(), 2);
    again.load();
    QCOMPARE(texts(again), (QStringList{"event 4", "event 5"}));
    QCOMPARE(again.entry(1).acknowledgedBy, QStringLiteral("Engineer"));
    QCOMPARE(again.awaitingAcknowledgement(), 1);
}

void TestAlarmLog::aRecordThatCannotBeWrittenIsSaid()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    QFile blocker(folder);   // a file where the folder would be: nothing can be written there
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AlarmLog log(folder);
    QSignalSpy failure(&log, &AlarmLog::journalFailureChanged);
    log.raise(QStringLiteral("doors"), QStringLiteral("Doors open"));
    log.record(QStringLiteral("move"), QStringLiteral("Move interrupted"));
    QCOMPARE(failure.count(), 1);   // once per cause
    QVERIFY(!failure.first().at(0).toString().isEmpty());
    QCOMPARE(log.size(), 2);        // shown all the same
    QVERIFY(QFile::remove(folder));
    log.clear(QStringLiteral("doors"));
    QCOMPARE(failure.count(), 2);
    QCOMPARE(failure.last().at(0).toString(), QString());
}

void TestAlarmLog::daysAClockSetAheadFiledAreReadBack()
{
    QTemporaryDir dir;
    AlarmJournal journal(dir.path());
    AlarmRecord ahead = raiseRecord();
    ahead.id = QStringLiteral("ahead");
    ahead.text = QStringLiteral("filed three days ahead");
    ahead.at = QDateTime(QDate::currentDate().addDays(3), QTime(9, 0));
    QVERIFY(journal.append(ahead));
    AlarmLog log(dir.path());
    log.load();
    QCOMPARE(texts(log), QStringList{QStringLiteral("filed three days ahead")});
}

QTEST_GUILESS_MAIN(TestAlarmLog)
#include "tst_alarmlog.moc"
