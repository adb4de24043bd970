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
    void doorAbortWaitsForItsAcknowledgement();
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
    QSignalSpy collision(&rig.controller, &PlasmaController::CSM_StatusUpdate);
    QSignalSpy scanStatus(&rig.controller, &PlasmaController::SSM_StatusUpdate);
    const int mark = rig.traceSize();
    emit rig.controller.SSM_TransitionStartup();   // the scan button, with the plasma off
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
    emit rig.controller.SSM_TransitionShutdown();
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
    emit rig.controller.SSM_TransitionStartup();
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
    QSignalSpy box(rig.controller.abortMessages(), &AbortCodeMessages::showAbortMessageBox);
    QSignalSpy initDone(rig.controller.axes(), &AxesController::initSMDone);
    QSignalSpy homed(rig.controller.axes(), &AxesController::setUIHomeSMDone);
    // The scan button, with the plasma off: a stage sequence without processing.
    emit rig.controller.SSM_TransitionStartup();
    const int mark = rig.traceSize();
    QVERIFY(rig.cycleUntil([&] { return rig.commandsSince(mark).contains(QStringLiteral("$B601142.00%")); }));

    // A second poll cycle while the box is still up must not raise another one.
    int boxesWhileOpen = 0;
    connect(rig.controller.abortMessages(), &AbortCodeMessages::showAbortMessageBox, this, [&] {
        rig.cycle();
        boxesWhileOpen = box.count();
    });
    QVERIFY(rig.sim.control(QStringLiteral("door open")));
    QVERIFY(rig.cycleUntil([&] { return box.count() >= 1; }));
    QCOMPARE(box.count(), 1);
    QCOMPARE(boxesWhileOpen, 1);
    QCOMPARE(box.first(), (QVariantList{AbortCodeMessages::DoorOpenedWhileMovingMessage, false}));
    QCOMPARE(rig.controller.doorOpenState(), QStringLiteral("Closed"));
    for (int i = 0; i < 4; ++i)
        rig.cycle();
    QCOMPARE(rig.controller.doorOpenState(), QStringLiteral("Closed"));   // waits for the doors
    QCOMPARE(rig.controller.lightTower()->state(), LightState::Red);

    const int closed = rig.traceSize();
    QVERIFY(rig.sim.control(QStringLiteral("door closed")));
    QVERIFY(rig.cycleUntil([&] { return homed.count() == 1; }, 30000));
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Stage position lost : doors opened")), 1);
    QCOMPARE(rig.controller.scanState(), QStringLiteral("Idle"));   // the scan does not resume
    QCOMPARE(initDone.count(), 1);
    const QStringList commands = rig.commandsSince(closed);
    QVERIFY(commands.indexOf(QStringLiteral("$B500%")) < commands.indexOf(QStringLiteral("$B60010.00%")));
    QCOMPARE(rig.controller.doorOpenState(), QStringLiteral("Idle"));
}

void TestSafetyMachines::doorAbortDuringProcessing()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {workedStep()});
    QSignalSpy box(rig.controller.abortMessages(), &AbortCodeMessages::showAbortMessageBox);
    QSignalSpy homed(rig.controller.axes(), &AxesController::setUIHomeSMDone);
    rig.controller.RunRecipe(true);
    QVERIFY(rig.cycleUntil([&] { return rig.controller.scanState() == QLatin1String("ScanColSubstate"); }));

    // With the plasma on, the board aborts with code 11 when the doors open.
    QVERIFY(rig.sim.control(QStringLiteral("door open")));
    QVERIFY(rig.cycleUntil([&] { return rig.controller.doorAbortLatched(); }));
    rig.cycle();
    QCOMPARE(box.count(), 1);   // the board's message, not the door box
    QCOMPARE(box.first().at(0).toString(),
             QStringLiteral("ABORT: DOOR OPENED, Please close the door and press Acknowledge to reinitialize"));
    QCOMPARE(rig.controller.doorOpenState(), QStringLiteral("Closed"));
    QCOMPARE(rig.controller.lightTower()->state(), LightState::Red);

    QVERIFY(rig.sim.control(QStringLiteral("door closed")));
    QVERIFY(rig.cycleUntil([&] { return !rig.controller.doorAbortLatched(); }));
    QVERIFY(rig.cycleUntil([&] { return homed.count() == 1; }, 30000));
    QCOMPARE(box.count(), 1);
    rig.cycle();
    QCOMPARE(rig.controller.lightTower()->state(), LightState::Green);
}

void TestSafetyMachines::doorAbortWaitsForItsAcknowledgement()
{
    // The board's door abort asks the operator to close the doors and press Acknowledge: closing
    // them does not set the stage moving while the box still waits (poll cycles go on meanwhile,
    // as they do inside a modal box); OK does.
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {workedStep()});
    QSignalSpy homed(rig.controller.axes(), &AxesController::setUIHomeSMDone);
    int movesWhileOpen = -1;
    bool inBox = false;
    QObject::connect(rig.controller.abortMessages(), &AbortCodeMessages::showAbortMessageBox, &rig.controller,
                     [&](const QString &message, bool) {
                         if (!message.startsWith(QLatin1String("ABORT: DOOR OPENED")) || inBox)
                             return;
                         inBox = true;
                         QVERIFY(rig.sim.control(QStringLiteral("door closed")));
                         const int mark = rig.traceSize();
                         for (int i = 0; i < 8; ++i)
                             rig.cycle();
                         const QStringList sent = rig.commandsSince(mark);
                         movesWhileOpen = only(sent, QStringLiteral("$B5")).size() + only(sent, QStringLiteral("$B6")).size();
                         inBox = false;
                     });
    rig.controller.RunRecipe(true);
    QVERIFY(rig.cycleUntil([&] { return rig.controller.scanState() == QLatin1String("ScanColSubstate"); }));
    QVERIFY(rig.sim.control(QStringLiteral("door open")));
    QVERIFY(rig.cycleUntil([&] { return movesWhileOpen >= 0; }));
    QCOMPARE(movesWhileOpen, 0);
    QVERIFY(rig.cycleUntil([&] { return homed.count() == 1; }, 30000));
}

QTEST_MAIN(TestSafetyMachines)
#include "tst_safetymachines.moc"
