// The alarm record fed by the process against the board simulator: each condition the board
// reports is one entry while it holds over many poll cycles, cleared when the status says it is
// gone; refusals and read-out failures are events; a link fault stands until a status answer
// settles it, in the next session too.
#include "ScanFixtures.h"
#include "support/ProcessRig.h"

#include "core/Logger.h"
#include "records/AlarmLog.h"
#include "process/AlarmWatch.h"

#include <QDir>
#include <QFile>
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
    void oneHazardOneAlarm();
    void aLogThatCannotBeWrittenIsAnAlarm();
};

void TestAlarmWatch::conditionIsOneEntryPerOccurrence_data()
{
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("off");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("operatorClears");   // it holds, the board's word aside, until Clear Fault
    QTest::newRow("doors") << "door open" << "door closed" << AlarmCatalogue::Doors << "Doors open" << false;
    QTest::newRow("emergency stop") << "estop on" << "estop off" << AlarmCatalogue::EmergencyStop << "ESTOP ACTIVE" << false;
    QTest::newRow("abort") << "abort 13" << "abort 0" << AlarmCatalogue::Abort << "Head Too Hot" << false;
    QTest::newRow("abort of an unknown code") << "abort 99" << "abort 0" << AlarmCatalogue::Abort
                                              << "Abort occurred, no corresponding abort code found." << false;
    QTest::newRow("laser trip") << "laser y" << "laser clear" << AlarmCatalogue::LaserTrip << "Laser sensor tripped on Y"
                                << true;
    QTest::newRow("axis error") << "error z 0x14" << "error z 0" << AlarmCatalogue::AxisError << "Z reports error 0x0014"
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
    QCOMPARE(entries.at(0).state(), AlarmEntry::State::ClearedUnacknowledged);
    QVERIFY(entries.at(0).clearedAt >= beforeOff && entries.at(0).clearedAt <= afterOff);
    QCOMPARE(log.awaitingAcknowledgement(), 1);   // gone, not yet seen

    // Again: a second occurrence, a second entry.
    QVERIFY(rig.sim.control(on));
    cycles(rig, 3);
    entries = entriesOf(log, source);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).state(), AlarmEntry::State::ClearedUnacknowledged);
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
    const QList<AlarmEntry> refusals = entriesOf(log, AlarmCatalogue::Refusal);
    QCOMPARE(refusals.size(), 2);   // each refusal is one
    QCOMPARE(refusals.at(0).text, QStringLiteral("Not started: doors open"));
    QCOMPARE(refusals.at(0).state(), AlarmEntry::State::Message);
    // A refusal does not hold: nothing clears it.
    QVERIFY(rig.sim.control(QStringLiteral("door closed")));
    cycles(rig, 2);
    QCOMPARE(entriesOf(log, AlarmCatalogue::Refusal).at(1).state(), AlarmEntry::State::Message);

    watch.readOutFailed({});
    QCOMPARE(entriesOf(log, AlarmCatalogue::ReadOut).size(), 0);
    watch.readOutFailed({QStringLiteral("MFC 2 range"), QStringLiteral("maximum power")});
    const QList<AlarmEntry> readOut = entriesOf(log, AlarmCatalogue::ReadOut);
    QCOMPARE(readOut.size(), 1);
    QCOMPARE(readOut.at(0).text, QStringLiteral("Not read from the board: MFC 2 range, maximum power"));
    QCOMPARE(readOut.at(0).state(), AlarmEntry::State::Event);
    // The doors (gone, not seen) and the read-out wait; the refusals are messages.
    QCOMPARE(log.awaitingAcknowledgement(), 2);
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
        const QList<AlarmEntry> faults = entriesOf(log, AlarmCatalogue::Link);
        QCOMPARE(faults.size(), 1);
        QCOMPARE(faults.at(0).state(), AlarmEntry::State::Active);
        QVERIFY2(faults.at(0).text.startsWith(QLatin1String("Board not answering")), qPrintable(faults.at(0).text));
        // As if the board had been slow as the program ended.
        log.raise(AlarmCatalogue::SlowBoard, QStringLiteral("Board answering slowly"));
    }
    // The program started again: the fault is shown as it was recorded, until the first status
    // answer says the board is answering.
    ProcessRig rig;
    AlarmLog log(dir.path());
    log.load();
    AlarmWatch watch(rig.controller, log);
    QVERIFY(log.isActive(AlarmCatalogue::Link));
    QVERIFY(log.isActive(AlarmCatalogue::SlowBoard));
    QCOMPARE(log.size(), 2);
    rig.cycle();
    QVERIFY(!log.isActive(AlarmCatalogue::Link));
    QVERIFY(!log.isActive(AlarmCatalogue::SlowBoard));   // a prompt answer settles it
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.entry(0).state(), AlarmEntry::State::ClearedUnacknowledged);
    // The port closed on purpose, as the program ends, is no fault.
    rig.controller.closePort();
    QVERIFY(!log.isActive(AlarmCatalogue::Link));
    QCOMPARE(log.size(), 2);
}

void TestAlarmWatch::oneHazardOneAlarm()
{
    // The doors opened under the plasma: the stage's door bit and the board's door abort (code 11)
    // are one alarm, said as the board says it, standing until the operator's Reset. A seized
    // axis is one alarm too, not a second entry for the move it stopped.
    QTemporaryDir dir;
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    AlarmLog log(dir.path());
    AlarmWatch watch(rig.controller, log);
    QVERIFY(rig.startUp());
    useRecipe(rig, {workedStep()});
    rig.controller.RunRecipe(true);
    QVERIFY(rig.cycleUntil([&] { return rig.controller.scanState() == QLatin1String("ScanColSubstate"); }));
    QVERIFY(rig.sim.control(QStringLiteral("door open")));
    QVERIFY(rig.cycleUntil([&] { return rig.controller.doorAbortLatched(); }));
    cycles(rig, 3);
    QList<AlarmEntry> doors = entriesOf(log, AlarmCatalogue::Doors);
    QCOMPARE(doors.size(), 1);
    QCOMPARE(doors.at(0).text,
             QStringLiteral("ABORT: DOOR OPENED, Please close the door and press Acknowledge to reinitialize"));
    QCOMPARE(entriesOf(log, AlarmCatalogue::Abort).size(), 0);
    // Closed: the board's abort goes, the alarm stands until Reset.
    QVERIFY(rig.sim.control(QStringLiteral("door closed")));
    cycles(rig, 4);
    QVERIFY(log.isActive(AlarmCatalogue::Doors));
    QVERIFY(rig.controller.operatorReset());
    cycles(rig, 2);
    doors = entriesOf(log, AlarmCatalogue::Doors);
    QCOMPARE(doors.size(), 1);
    QCOMPARE(doors.at(0).state(), AlarmEntry::State::ClearedUnacknowledged);
    QVERIFY(rig.cycleUntil([&] { return !rig.controller.interlock()->stageSequenceRunning()
                                        && !rig.controller.interlock()->motionLocked(); }, 30000));

    // Y seized: the run's first move of it never arrives.
    QVERIFY(rig.sim.control(QStringLiteral("stall y")));
    rig.controller.startRecipeRun();
    QVERIFY(rig.cycleUntil([&] { return !rig.controller.interlock()->seizedAxis().isEmpty(); }));
    cycles(rig, 2);
    QCOMPARE(entriesOf(log, AlarmCatalogue::SeizedAxis).size(), 1);
    QCOMPARE(entriesOf(log, AlarmCatalogue::Move).size(), 0);
}

void TestAlarmWatch::aLogThatCannotBeWrittenIsAnAlarm()
{
    QTemporaryDir dir;
    const QString logDir = dir.filePath(QStringLiteral("logs"));
    Logger::init(logDir);
    ProcessRig rig;
    AlarmLog log(dir.filePath(QStringLiteral("alarms")));
    AlarmWatch watch(rig.controller, log);
    Logger::info(QStringLiteral("written"));
    QTest::qWait(50);
    QVERIFY(!log.isActive(AlarmCatalogue::LogWrite));
    // The log folder taken away, a file in its place: no line can be written.
    QVERIFY(QDir(logDir).removeRecursively());
    QFile blocker(logDir);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Logger::clean();
    Logger::init(logDir);
    Logger::info(QStringLiteral("lost"));
    QTRY_VERIFY(log.isActive(AlarmCatalogue::LogWrite));
    QVERIFY(log.activeText(AlarmCatalogue::LogWrite).startsWith(QLatin1String("The log cannot be written: ")));
    Logger::info(QStringLiteral("lost too"));
    QTest::qWait(50);
    QCOMPARE(entriesOf(log, AlarmCatalogue::LogWrite).size(), 1);   // once per cause
    QVERIFY(QFile::remove(logDir));
    QVERIFY(QDir().mkpath(logDir));
    Logger::info(QStringLiteral("written again"));
    QTRY_VERIFY(!log.isActive(AlarmCatalogue::LogWrite));
    Logger::clean();
}

QTEST_MAIN(TestAlarmWatch)
#include "tst_alarmwatch.moc"
