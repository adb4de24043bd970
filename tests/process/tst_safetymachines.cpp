// The collision pass and the door-open handling, through the board simulator.
#include "ScanFixtures.h"

#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

QStringList texts(const QSignalSpy &spy)
{
    QStringList list;
    for (const QVariantList &args : spy)
        list << args.at(0).toString();
    return list;
}

} // namespace

class TestSafetyMachines : public QObject
{
    Q_OBJECT
private slots:
    void collisionPassIsOffByDefault();
    void collisionPassRunsBeforeTheScan();
    void collisionPassCanSwitchThePlasmaOn();
    void doorsOpenedDuringAScan();
    void doorAbortDuringProcessing();
};

void TestSafetyMachines::collisionPassIsOffByDefault()
{
    ProcessRig rig;
    QVERIFY(!rig.controller.collisionRequired());
    ProcessRig required(QByteArray(), ProcessRig::StandardConfig + "<COLLISION_REQUIRED>1\n");
    QVERIFY(required.controller.collisionRequired());
}

void TestSafetyMachines::collisionPassRunsBeforeTheScan()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig + "<COLLISION_REQUIRED>1\n", FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {workedStep()});
    LogCapture log;
    QSignalSpy collision(&rig.controller, &PlasmaController::collisionPassMessage);
    QSignalSpy scanStatus(&rig.controller, &PlasmaController::scanMessage);
    const int mark = rig.traceSize();
    rig.controller.startScan();   // the scan button, with the plasma off
    QVERIFY(rig.cycleUntil([&] { return scanStatus.count() >= 2; }, 30000));

    QCOMPARE(texts(collision), (QStringList{"Collision Test Starting", "Collision state machine done - passed"}));
    QVERIFY(rig.controller.collisionPassed());
    const QStringList commands = rig.commandsSince(mark);
    // Armed, Z parked, the stage under the first row at the rows' starting Y, Z to the process
    // height, the slow pass along Y over what the rows will sweep, Z parked, disarmed.
    QCOMPARE(commands.mid(0, 14), (QStringList{"$BA01%", "$B40225.00%", "$B60230.00%", "$B400100.00%", "$B600237.50%",
                                               "$B401100.00%", "$B601142.00%", "$B40225.00%", "$B60277.30%",
                                               "$B40110.00%", "$B60158.00%", "$B40225.00%", "$B60230.00%", "$BA00%"}));
    // Then the scan itself, straight to its park move and on to the first row.
    QCOMPARE(commands.mid(14, 2), (QStringList{"$B40225.00%", "$B60230.00%"}));
    QCOMPARE(texts(scanStatus).mid(0, 2), (QStringList{"Moving to Park Z position", "Parking Z"}));
    const QStringList info = log.texts(QtInfoMsg);
    for (const char *line : {"Laser Sensor Active", "-------------Collision Pass Start-Up--------------",
                             "Move Z at: 25.00/sec to: 77.30", "Move Y at 10mm/sec to: 58.00",
                             "Move Z Speed: 25.00 /sec to 30.00", "Laser Sense Deactived"})
        QVERIFY2(info.contains(QLatin1String(line)), line);
    QCOMPARE(rig.controller.collisionState(), QStringLiteral("Idle"));

    // A stop clears the pass: the next scan runs it again.
    rig.controller.stopScan();
    rig.cycle();
    QVERIFY(!rig.controller.collisionPassed());
}

void TestSafetyMachines::collisionPassCanSwitchThePlasmaOn()
{
    ProcessRig rig(WorkedExampleProfile,
                   ProcessRig::StandardConfig + "<COLLISION_REQUIRED>1\n<RUN_RECIPE_AFTER_COLLISION>1\n", FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {workedStep()});
    QSignalSpy execution(&rig.controller, &PlasmaController::recipeExecutionStateChanged);
    rig.controller.startScan();
    QVERIFY(rig.cycleUntil([&] { return execution.count() == 1; }, 30000));
    QCOMPARE(execution.first().at(0).toBool(), true);
    QCOMPARE(rig.controller.scanState(), QStringLiteral("Idle"));   // the plasma's automatic start takes over
    QVERIFY(rig.cycleUntil([&] { return rig.controller.scanState() == QLatin1String("GoXYSubstate")
                                        || rig.controller.scanState() == QLatin1String("GoZPositionSubstate"); }));
}

void TestSafetyMachines::doorsOpenedDuringAScan()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    QVariantMap step = workedStep();
    useRecipe(rig, {step});
    LogCapture log;
    QSignalSpy waiting(&rig.controller, &PlasmaController::doorsClosedAwaitingReset);
    QSignalSpy initDone(rig.controller.axes(), &AxesController::initialisationDone);
    QSignalSpy homed(rig.controller.axes(), &AxesController::homingDone);
    // The scan button, with the plasma off: a stage sequence without processing.
    rig.controller.startScan();
    const int mark = rig.traceSize();
    QVERIFY(rig.cycleUntil([&] { return rig.commandsSince(mark).contains(QStringLiteral("$B601142.00%")); }));

    QVERIFY(rig.sim.control(QStringLiteral("door open")));
    QVERIFY(rig.cycleUntil([&] { return rig.controller.doorOpenState() == QLatin1String("Closed"); }));
    for (int i = 0; i < 4; ++i)
        rig.cycle();
    QCOMPARE(rig.controller.doorOpenState(), QStringLiteral("Closed"));   // waits for the doors
    QCOMPARE(rig.controller.lightTower()->state(), LightState::Red);
    QCOMPARE(waiting.count(), 0);
    // Reset with the doors open is refused, and sends nothing.
    int before = rig.traceSize();
    QVERIFY(!rig.controller.operatorReset());
    QCOMPARE(rig.commandsSince(before), QStringList());

    // The doors closed move nothing: the stage waits for the operator's Reset, said once.
    const int closed = rig.traceSize();
    QVERIFY(rig.sim.control(QStringLiteral("door closed")));
    for (int i = 0; i < 8; ++i)
        rig.cycle();
    QCOMPARE(rig.commandsSince(closed), QStringList());
    QCOMPARE(waiting.count(), 1);
    QCOMPARE(rig.controller.doorOpenState(), QStringLiteral("Closed"));
    QCOMPARE(rig.controller.lightTower()->state(), LightState::Yellow);   // nothing stands; Reset awaited

    // Reset: initialised again, then sent to the load position, once; the scan does not resume.
    // The tower stays yellow the whole way, the moment between the two included.
    before = rig.traceSize();
    QVERIFY(rig.controller.operatorReset());
    QVERIFY(rig.cycleUntil([&] { return homed.count() == 1; }, 30000));
    QVERIFY2(!rig.sim.trace().mid(before).contains(QStringLiteral("RX $CB03%")),
             qPrintable(rig.sim.trace().mid(before).filter(QStringLiteral("$CB0")).join(' ')));
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Stage position lost : doors opened")), 1);
    QCOMPARE(rig.controller.scanState(), QStringLiteral("Idle"));
    QCOMPARE(initDone.count(), 1);
    const QStringList commands = rig.commandsSince(before);
    QVERIFY(commands.indexOf(QStringLiteral("$B500%")) >= 0);
    QVERIFY(commands.indexOf(QStringLiteral("$B500%")) < commands.indexOf(QStringLiteral("$B60010.00%")));
    QCOMPARE(rig.controller.doorOpenState(), QStringLiteral("Idle"));
}

void TestSafetyMachines::doorAbortDuringProcessing()
{
    // The board aborts with code 11 when the doors open under the plasma. Closing them ends the
    // board's abort, but the tool stays stopped, red, until the operator's Reset.
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {workedStep()});
    QSignalSpy waiting(&rig.controller, &PlasmaController::doorsClosedAwaitingReset);
    QSignalSpy homed(rig.controller.axes(), &AxesController::homingDone);
    rig.controller.RunRecipe(true);
    QVERIFY(rig.cycleUntil([&] { return rig.controller.scanState() == QLatin1String("ScanColSubstate"); }));

    QVERIFY(rig.sim.control(QStringLiteral("door open")));
    QVERIFY(rig.cycleUntil([&] { return rig.controller.doorAbortLatched(); }));
    rig.cycle();
    QCOMPARE(rig.controller.doorOpenState(), QStringLiteral("Closed"));
    QCOMPARE(rig.controller.lightTower()->state(), LightState::Red);

    const int closed = rig.traceSize();
    QVERIFY(rig.sim.control(QStringLiteral("door closed")));
    QVERIFY(rig.cycleUntil([&] { return !rig.controller.abortActive(); }));
    for (int i = 0; i < 8; ++i)
        rig.cycle();
    QCOMPARE(rig.commandsSince(closed), QStringList());
    QVERIFY(rig.controller.doorAbortLatched());
    QCOMPARE(waiting.count(), 1);
    QCOMPARE(rig.controller.lightTower()->state(), LightState::Red);

    QVERIFY(rig.controller.operatorReset());
    QVERIFY(!rig.controller.doorAbortLatched());
    QVERIFY(rig.cycleUntil([&] { return homed.count() == 1; }, 30000));
    QVERIFY(!rig.sim.trace().mid(closed).contains(QStringLiteral("RX $8701%")));
    rig.cycle();
    QCOMPARE(rig.controller.lightTower()->state(), LightState::Green);
}

QTEST_MAIN(TestSafetyMachines)
#include "tst_safetymachines.moc"
