// The alarm record fed by the process against the board simulator: each condition the board
// reports is one entry while it holds over many poll cycles, cleared when the status says it is
// gone; refusals and read-out failures are events; a link fault stands until a status answer
// settles it, in the next session too.
#include "support/ProcessRig.h"

#include "process/AlarmLog.h"
#include "process/AlarmWatch.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The entries of one source, oldest first.
QList<AlarmEntry> entriesOf(const AlarmLog &log, const QString &source)
{
    QList<AlarmEntry> list;
    for (int i = 0; i < log.size(); ++i) {
        if (log.entry(i).source == source)
            list << log.entry(i);
    }
    return list;
}

void cycles(ProcessRig &rig, int n)
{
    for (int i = 0; i < n; ++i) {
        rig.cycle();
        QTest::qWait(20);
    }
}

} // namespace

class TestAlarmWatch : public QObject
{
    Q_OBJECT
private slots:
    void conditionIsOneEntryPerOccurrence_data();
    void conditionIsOneEntryPerOccurrence();
    void refusalsAndReadOutFailuresAreEvents();
    void linkFaultIsSettledByTheNextSession();
};

void TestAlarmWatch::conditionIsOneEntryPerOccurrence_data()
{
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("off");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("operatorClears");   // it holds, the board's word aside, until Clear Fault
    QTest::newRow("doors") << "door open" << "door closed" << AlarmWatch::Doors << "Doors open" << false;
    QTest::newRow("emergency stop") << "estop on" << "estop off" << AlarmWatch::EmergencyStop << "ESTOP ACTIVE" << false;
    QTest::newRow("abort") << "abort 13" << "abort 0" << AlarmWatch::Abort << "Head Too Hot" << false;
    QTest::newRow("abort of an unknown code") << "abort 99" << "abort 0" << AlarmWatch::Abort
                                              << "Abort occurred, no corresponding abort code found." << false;
    QTest::newRow("laser trip") << "laser y" << "laser clear" << AlarmWatch::LaserTrip << "Laser sensor tripped on Y"
                                << true;
    QTest::newRow("axis error") << "error z 0x14" << "error z 0" << AlarmWatch::AxisError << "Z reports error 0x0014"
                                << false;
}

void TestAlarmWatch::conditionIsOneEntryPerOccurrence()
{
    QFETCH(QString, on);
    QFETCH(QString, off);
    QFETCH(QString, source);
    QFETCH(QString, text);
    QFETCH(bool, operatorClears);
    QTemporaryDir dir;
    ProcessRig rig;
    AlarmLog log(dir.path());
    AlarmWatch watch(rig.controller, log);
    cycles(rig, 2);
    QCOMPARE(log.size(), 0);

    const QDateTime beforeOn = QDateTime::currentDateTime();
    QVERIFY(rig.sim.control(on));
    cycles(rig, 6);   // several poll cycles while it holds
    const QDateTime afterOn = QDateTime::currentDateTime();
    QList<AlarmEntry> entries = entriesOf(log, source);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).text, text);
    QCOMPARE(entries.at(0).state(), AlarmEntry::State::Active);
    QVERIFY(entries.at(0).raisedAt >= beforeOn && entries.at(0).raisedAt <= afterOn);
    QCOMPARE(log.size(), 1);   // nothing else came of it
    QCOMPARE(log.awaitingAcknowledgement(), 1);
    // While it stands, the poll cycles write nothing.
    const QFileInfo history(log.journal().filePath(QDate::currentDate()));
    const qint64 written = history.size();
    QVERIFY(written > 0);
    cycles(rig, 3);
    QCOMPARE(QFileInfo(history.filePath()).size(), written);

    QDateTime beforeOff = QDateTime::currentDateTime();
    QVERIFY(rig.sim.control(off));
    cycles(rig, 4);
    if (operatorClears) {
        QCOMPARE(entriesOf(log, source).at(0).state(), AlarmEntry::State::Active);
        beforeOff = QDateTime::currentDateTime();
        QVERIFY(rig.controller.interlock()->clearLatchedFault());
        cycles(rig, 2);
    }
    const QDateTime afterOff = QDateTime::currentDateTime();
    entries = entriesOf(log, source);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).state(), AlarmEntry::State::Cleared);
    QVERIFY(entries.at(0).clearedAt >= beforeOff && entries.at(0).clearedAt <= afterOff);
    QCOMPARE(log.awaitingAcknowledgement(), 0);

    // Again: a second occurrence, a second entry.
    QVERIFY(rig.sim.control(on));
    cycles(rig, 3);
    entries = entriesOf(log, source);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).state(), AlarmEntry::State::Cleared);
    QCOMPARE(entries.at(1).state(), AlarmEntry::State::Active);
    QCOMPARE(log.size(), 2);
}

void TestAlarmWatch::refusalsAndReadOutFailuresAreEvents()
{
    QTemporaryDir dir;
    ProcessRig rig;
    AlarmLog log(dir.path());
    AlarmWatch watch(rig.controller, log);
    QVERIFY(rig.sim.control(QStringLiteral("door open")));
    cycles(rig, 2);
    QVERIFY(!rig.controller.interlock()->permits(Interlock::Start::StageTest));
    QVERIFY(!rig.controller.interlock()->permits(Interlock::Start::StageTest));
    cycles(rig, 2);
    const QList<AlarmEntry> refusals = entriesOf(log, AlarmWatch::Refusal);
    QCOMPARE(refusals.size(), 2);   // each refusal is one
    QCOMPARE(refusals.at(0).text, QStringLiteral("Not started: doors open"));
    QCOMPARE(refusals.at(0).state(), AlarmEntry::State::Event);
    // A refusal does not hold: nothing clears it.
    QVERIFY(rig.sim.control(QStringLiteral("door closed")));
    cycles(rig, 2);
    QCOMPARE(entriesOf(log, AlarmWatch::Refusal).at(1).state(), AlarmEntry::State::Event);

    watch.readOutFailed({});
    QCOMPARE(entriesOf(log, AlarmWatch::ReadOut).size(), 0);
    watch.readOutFailed({QStringLiteral("MFC 2 range"), QStringLiteral("maximum power")});
    const QList<AlarmEntry> readOut = entriesOf(log, AlarmWatch::ReadOut);
    QCOMPARE(readOut.size(), 1);
    QCOMPARE(readOut.at(0).text, QStringLiteral("Not read from the board: MFC 2 range, maximum power"));
    QCOMPARE(log.awaitingAcknowledgement(), 3);
}

void TestAlarmWatch::linkFaultIsSettledByTheNextSession()
{
    QTemporaryDir dir;
    {
        ProcessRig rig;
        AlarmLog log(dir.path());
        AlarmWatch watch(rig.controller, log);
        cycles(rig, 2);
        QVERIFY(rig.sim.control(QStringLiteral("silent")));
        // Out of step after a few unanswered exchanges, then the watchdog closes the link.
        QVERIFY(rig.cycleUntil([&] { return !rig.controller.isOpen(); }, 30000));
        cycles(rig, 2);
        const QList<AlarmEntry> faults = entriesOf(log, AlarmWatch::Link);
        QCOMPARE(faults.size(), 1);
        QCOMPARE(faults.at(0).state(), AlarmEntry::State::Active);
        QVERIFY2(faults.at(0).text.startsWith(QLatin1String("Board not answering")), qPrintable(faults.at(0).text));
    }
    // The program started again: the fault is shown as it was recorded, until the first status
    // answer says the board is answering.
    ProcessRig rig;
    AlarmLog log(dir.path());
    log.load();
    AlarmWatch watch(rig.controller, log);
    QVERIFY(log.isActive(AlarmWatch::Link));
    QCOMPARE(log.size(), 1);
    rig.cycle();
    QVERIFY(!log.isActive(AlarmWatch::Link));
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.entry(0).state(), AlarmEntry::State::Cleared);
    // The port closed on purpose, as the program ends, is no fault.
    rig.controller.closePort();
    QVERIFY(!log.isActive(AlarmWatch::Link));
    QCOMPARE(log.size(), 1);
}

QTEST_MAIN(TestAlarmWatch)
#include "tst_alarmwatch.moc"
