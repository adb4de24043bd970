// The scan sequence run through the board simulator.
#include "ScanFixtures.h"

#include "support/LinkSettle.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QtTest>

// Runs one- and two-step recipes through the controller and a simulated board, then checks what
// came out: the controller's signals, the captured log and the commands the board received. A test
// builds its own rig, so nothing carries over between tests. The usual order is to start the rig
// up, load a recipe, attach the spies, note the trace length as a mark, start the scan and cycle
// until a signal or command appears. The mark has to be taken before the action under test,
// because commands are compared from there on. The row count test differs: it leaves the stage
// uninitialised and steps the scan machine by hand.
class TestScanSequence : public QObject
{
    Q_OBJECT
private slots:
    void workedExample();
    void twoStepsWaitForZThenLoadTheNextStep();
    void withoutAutoScanThePlasmaStaysOn();
    void manualStopDuringARow();
    void purgeComesFromStepOneOnly_data();
    void purgeComesFromStepOneOnly();
    void overlapAsWideAsTheSlitRefusesToScan();
    void rowCounts_data();
    void rowCounts();
};

// Follows one recipe from Start to the stage back home. The positions come from the stage bases
// 200/100/80: Y runs from 100 + 40 + 2 = 142 to 100 - 40 - 2 = 58, the slit width added at both
// ends, and Z goes to 80 - 0.7 - 2 = 77.30.
void TestScanSequence::workedExample()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {workedStep()});
    LogCapture log;
    QSignalSpy status(&rig.controller, &PlasmaController::scanMessage);
    QSignalSpy started(&rig.controller, &PlasmaController::scanStarted);
    QSignalSpy done(&rig.controller, &PlasmaController::scanDone);
    QSignalSpy homed(rig.controller.axes(), &AxesController::homingDone);
    const int mark = rig.traceSize();

    rig.controller.RunRecipe(true);   // the engineer's Start: autoScan is set
    QVERIFY(rig.cycleUntil([&] { return done.count() == 1; }, 60000));
    // The scan reports done before homing has finished, so homing needs its own wait; without it
    // the home move to X 10.00 could be missing from the commands compared below.
    QVERIFY(rig.cycleUntil([&] { return homed.count() == 1; }));

    QCOMPARE(started.count(), 1);
    QCOMPARE(rig.controller.scan()->plan().rows, 5);
    QCOMPARE(rig.controller.scan()->plan().rowWidth, 25.0);
    const QStringList info = log.texts(QtInfoMsg);
    // Whole lines are matched, so the two decimals count too. Their order is not checked here.
    for (const char *line : {"-------------Scan Start-Up--------------",
                             "Display MIN:(50.00 , 40.00) MAX:(-50.00 , -40.00)", "Num Rows: 5 Row Width: 25.00",
                             "FirstX: 237.50 StartY: 142.00 EndY: 58.00", "Scan Speed: 20.00 Cycles: 2",
                             "-------------Scan Recycle Start-Up--------------This Cycle: 2",
                             "Move Z at: 25.00 /sec to: 77.30", "Move Y at 20.00 /sec to: 58.00",
                             "Move Z Speed: 25.00 /sec to 30.00", "X to: 237.50 Y to: 142.00",
                             "Plasma turned off (Auto-Off is active)"})
        QVERIFY2(info.contains(QLatin1String(line)), line);
    QCOMPARE(info.count(QStringLiteral("Num Rows: 5 Row Width: 25.00")), 2);   // start-up and recycle

    const QStringList texts = [&] {
        QStringList list;
        for (const QVariantList &args : status)
            list << args.at(0).toString();
        return list;
    }();
    QCOMPARE(texts.first(), QStringLiteral("Moving to Park Z position"));
    QCOMPARE(texts.at(1), QStringLiteral("Parking Z"));
    QCOMPARE(texts.at(2), QStringLiteral("Scan Cycle #1 of 2 Traversal #1 of 5"));
    QCOMPARE(texts.count(QStringLiteral("End Cycle #1 of 2")), 1);
    QCOMPARE(texts.last(), QStringLiteral("End Cycle #2 of 2"));
    QVERIFY(texts.contains(QStringLiteral("Scan Cycle #2 of 2 Traversal #5 of 5")));

    const QStringList commands = rig.commandsSince(mark);
    const QStringList rows{"$B600237.50%", "$B600212.50%", "$B600187.50%", "$B600162.50%", "$B600137.50%"};
    // Comparing the full list of X moves fixes their order as well as their number: five rows, the
    // same five from the first again, then homing's move to 10.00. A repeated or skipped row would
    // fail.
    QCOMPARE(only(commands, QStringLiteral("$B600")), rows + rows + QStringList{"$B60010.00%"});
    // Ten of each is 5 rows times 2 cycles: one move to the starting Y, one sweep, one sweep speed
    // and one descent per row.
    QCOMPARE(only(commands, QStringLiteral("$B601142.00%")).size(), 10);
    QCOMPARE(only(commands, QStringLiteral("$B60158.00%")).size(), 10);
    QCOMPARE(only(commands, QStringLiteral("$B40120.00%")).size(), 10);
    QCOMPARE(only(commands, QStringLiteral("$B60277.30%")).size(), 10);
    // A park before each row except the first of the second cycle, which follows the end-of-cycle
    // park directly; one at the end of each cycle; and homing's two.
    QCOMPARE(only(commands, QStringLiteral("$B60230.00%")).size(), 9 + 2 + 2);
    // The plasma goes off as the stage is sent home; the scan never touched the purge.
    const int plasmaOff = commands.indexOf(QStringLiteral("$8700%"));
    // A missing command gives index -1. The sweeps are known to be there from the count above, so
    // this line fails if the plasma was never switched off, and the next one fails if the stage
    // was never sent home.
    QVERIFY(plasmaOff > commands.lastIndexOf(QStringLiteral("$B60158.00%")));
    QVERIFY(plasmaOff < commands.indexOf(QStringLiteral("$B60010.00%")));
    QVERIFY(!commands.contains(QStringLiteral("$C701%")));
    QCOMPARE(rig.controller.scanState(), QStringLiteral("Idle"));
    rig.cycle();
    QVERIFY(!rig.controller.scanRunning());
}

// The change of step must wait for Z to park before new setpoints go out. The second step differs
// from the first in box, height, speed and setpoints, so its commands can be told apart in the
// trace.
void TestScanSequence::twoStepsWaitForZThenLoadTheNextStep()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    QVariantMap first = workedStep();
    first["CYCLES"] = "1";
    const QVariantMap second{{"XMIN", "10"}, {"XMAX", "-10"}, {"YMIN", "10"}, {"YMAX", "-10"}, {"THICKNESS", "1"},
                             {"GAP", "1"},   {"OVERLAP", "0"}, {"SPEED", "40"}, {"CYCLES", "1"},  {"MFC1", "12.00"},
                             {"PWR", "350"}, {"TUNER1", "50"}, {"TUNER2", "55"}};
    useRecipe(rig, {first, second});
    QSignalSpy status(&rig.controller, &PlasmaController::scanMessage);
    QSignalSpy started(&rig.controller, &PlasmaController::scanStarted);
    QSignalSpy done(&rig.controller, &PlasmaController::scanDone);
    const int mark = rig.traceSize();
    rig.controller.RunRecipe(true);
    QVERIFY(rig.cycleUntil([&] { return done.count() == 1; }, 60000));

    // The start is signalled once per step, but the end only once for the whole recipe.
    QCOMPARE(started.count(), 2);
    QCOMPARE(rig.controller.recipe()->currentStep(), 2);
    bool loadedShown = false;
    for (const QVariantList &args : status)
        loadedShown |= args.at(0).toString() == QLatin1String("Recipe step #2 loaded");
    QVERIFY(loadedShown);
    // Step 2 is a single row at the centre of its box, at its own speed and height.
    const QStringList commands = rig.commandsSince(mark);
    // The box is 20 mm wide and the row 30 mm (no overlap), so one row at X 200 covers it. The
    // height is 80 - 1 - 1 = 78.00.
    QVERIFY(commands.contains(QStringLiteral("$B600200.00%")));
    QVERIFY(commands.contains(QStringLiteral("$B40140.00%")));
    QVERIFY(commands.contains(QStringLiteral("$B60278.00%")));

    // Step 2's setpoints went out only once Z reported its park position.
    const QStringList trace = rig.sim.trace().mid(mark);
    // The trace holds both directions: RX is what the board received, TX what it answered. This is
    // the second step's MFC1 of 12.00 arriving.
    const int load = trace.indexOf(QStringLiteral("RX $410112.00%"));
    QVERIFY(load > 0);
    QVERIFY(trace.indexOf(QStringLiteral("RX $420350%")) > load);
    QString lastStage;
    // Keeps the last stage report sent before the setpoint arrived, which is the newest position
    // the controller could have acted on.
    for (int i = 0; i < load; ++i) {
        if (trace.at(i).startsWith(QLatin1String("TX $C0")))
            lastStage = trace.at(i);
    }
    // Drops the leading "TX " and the closing percent sign, then takes field 10, counted from
    // zero, as the Z position. A report with too few fields gives an empty string and fails the
    // comparison.
    QCOMPARE(lastStage.mid(3).chopped(1).split(QLatin1Char(';')).value(10), QStringLiteral("30.00"));
}

// With autoScan off, neither end of the scan is tied to the plasma: lighting it starts no scan,
// and finishing the scan does not put it out.
void TestScanSequence::withoutAutoScanThePlasmaStaysOn()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    QVariantMap step = workedStep();
    step["CYCLES"] = "1";
    step["XMIN"] = "10";
    step["XMAX"] = "-10";
    useRecipe(rig, {step});
    rig.controller.recipe()->setAutoScan(false);   // the engineer's RF On
    QSignalSpy done(&rig.controller, &PlasmaController::scanDone);
    QSignalSpy homed(rig.controller.axes(), &AxesController::homingDone);
    rig.controller.RunRecipe(true);
    QVERIFY(rig.cycleUntil([&] { return rig.controller.plasmaOn(); }));
    // Gives an automatic start several cycles in which to show itself before its absence is
    // checked.
    for (int i = 0; i < 5; ++i)
        rig.cycle();
    QCOMPARE(rig.controller.scanState(), QStringLiteral("Idle"));   // no automatic start
    const int mark = rig.traceSize();
    rig.controller.startScan();   // the scan button
    // Waiting for homing as well matters: in the automatic run the plasma goes off as the stage is
    // sent home, so by now that command would be in the trace.
    QVERIFY(rig.cycleUntil([&] { return done.count() == 1 && homed.count() == 1; }, 60000));
    QVERIFY(!rig.commandsSince(mark).contains(QStringLiteral("$8700%")));
    QVERIFY(rig.controller.plasmaOn());
}

void TestScanSequence::manualStopDuringARow()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {workedStep()});
    QSignalSpy status(&rig.controller, &PlasmaController::scanMessage);
    QSignalSpy done(&rig.controller, &PlasmaController::scanDone);
    const int mark = rig.traceSize();
    rig.controller.RunRecipe(true);
    // The move to Y 58.00 is the sweep itself, so the stop falls while a row is under way.
    QVERIFY(rig.cycleUntil([&] { return rig.commandsSince(mark).contains(QStringLiteral("$B60158.00%")); }, 30000));
    const int stop = rig.traceSize();
    // Clears the messages of the run so far, so that the count below covers the stop alone.
    status.clear();
    rig.controller.stopScan();   // the engineer's Stop
    rig.cycle();
    // The whole list is compared, so the stop sends nothing else in this cycle: no X or Y target,
    // and no $8700% to put the plasma out.
    QCOMPARE(rig.commandsSince(stop), (QStringList{"$B3%", "$C700%", "$B40225.00%", "$B60230.00%"}));
    QCOMPARE(status.count(), 2);
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Scanning Stopped - Parking Z"));
    QCOMPARE(status.at(1).at(0).toString(), QStringLiteral("Scanning Manually Stopped"));
    // A manual stop signals the end of the scan too, so a listener cannot take scanDone to mean
    // that all rows were swept.
    QCOMPARE(done.count(), 1);
    QCOMPARE(rig.controller.scanState(), QStringLiteral("Idle"));
    rig.cycle();
    QVERIFY(rig.controller.axes()->y()->currentPosition() > 58.0);   // the row was cut short
}

void TestScanSequence::purgeComesFromStepOneOnly_data()
{
    QTest::addColumn<bool>("inStepOne");
    // One cycle of one row in each of two steps makes two purges when step 1 asks for it.
    QTest::addColumn<int>("purges");
    QTest::newRow("step 1: before every row of every step") << true << 2;
    QTest::newRow("step 2 only: never") << false << 0;
}

void TestScanSequence::purgeComesFromStepOneOnly()
{
    QFETCH(bool, inStepOne);
    QFETCH(int, purges);
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    QVariantMap step = workedStep();
    step["CYCLES"] = "1";
    step["XMIN"] = "5";   // a single row
    step["XMAX"] = "-5";
    // Both steps are copied before PURGE is set, so only one of them carries it.
    QVariantMap first = step, second = step;
    (inStepOne ? first : second)["PURGE"] = "true";
    useRecipe(rig, {first, second});
    QSignalSpy done(&rig.controller, &PlasmaController::scanDone);
    const int mark = rig.traceSize();
    rig.controller.RunRecipe(true);
    QVERIFY(rig.cycleUntil([&] { return done.count() == 1; }, 60000));
    const QStringList commands = rig.commandsSince(mark);
    QCOMPARE(commands.count(QStringLiteral("$C701%")), purges);
    if (purges) {
        // Each time just before Z goes down to the process height.
        const int on = commands.indexOf(QStringLiteral("$C701%"));
        // A Z move is sent as a speed and then a position, so the height comes two places after
        // the purge.
        QCOMPARE(commands.at(on + 2), QStringLiteral("$B60277.30%"));
    }
    QVERIFY(commands.count(QStringLiteral("$C700%")) >= 2);   // off at the end of each step
}

// A 30 mm slit less a 30 mm overlap leaves a row width of 0, from which no number of rows can be
// worked out. The scan must refuse with a reason and move nothing.
void TestScanSequence::overlapAsWideAsTheSlitRefusesToScan()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    QVariantMap step = workedStep();
    step["OVERLAP"] = "30";
    useRecipe(rig, {step});
    LogCapture log;
    QSignalSpy status(&rig.controller, &PlasmaController::scanMessage);
    QSignalSpy started(&rig.controller, &PlasmaController::scanStarted);
    const int mark = rig.traceSize();
    rig.controller.RunRecipe(true);
    QVERIFY(rig.cycleUntil([&] { return status.count() > 0; }));
    // Keeps polling after the refusal, so that a message repeated on later cycles would show in
    // the count.
    for (int i = 0; i < 6; ++i)
        rig.cycle();

    const QString reason = QStringLiteral("Scan not started: Overlap 30.00 mm leaves no row width with the 30.00 mm "
                                          "slit of the head");
    QCOMPARE(status.count(), 1);   // said once, not on every poll cycle
    QCOMPARE(status.first().at(0).toString(), reason);
    QVERIFY(log.texts(QtWarningMsg).contains(reason));
    QCOMPARE(started.count(), 0);
    QCOMPARE(rig.controller.scanState(), QStringLiteral("Idle"));
    QCOMPARE(rig.commandsSince(mark), QStringList{"$8701%"});   // no stage move; the plasma is left on
    QVERIFY(rig.controller.plasmaOn());

    // Asked again by hand, it says so again.
    rig.controller.startScan();
    rig.cycle();
    QCOMPARE(status.count(), 2);
}

void TestScanSequence::rowCounts_data()
{
    QTest::addColumn<QString>("xMin");
    QTest::addColumn<QString>("xMax");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("firstRow");
    QTest::newRow("narrower than a row: one, at the centre") << "10" << "-10" << 1 << "200.00";
    // The first row sits half a row width inside the larger limit: 200 + 12.5 - 12.5 = 200.00. The
    // 25 mm box holds one full step of 25 mm, and a row at each end of that step makes two.
    QTest::newRow("exactly one row wide: two") << "12.5" << "-12.5" << 2 << "200.00";
    QTest::newRow("limits the other way round") << "-50" << "50" << 5 << "237.50";
}

void TestScanSequence::rowCounts()
{
    QFETCH(QString, xMin);
    QFETCH(QString, xMax);
    QFETCH(int, rows);
    QFETCH(QString, firstRow);
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    // Only the parameters are read, in place of the full start-up: the plan needs the stage bases,
    // while the stage must stay uninitialised for the checks at the end.
    rig.controller.readControllerParameters(true);
    rig.controller.axes()->readStageParameters();
    // The answers must be in before the plan is made, and the read commands must be out before the
    // mark is taken.
    QVERIFY(settle(*rig.controller.serial()));
    QVariantMap step = workedStep();
    step["XMIN"] = xMin;
    step["XMAX"] = xMax;
    useRecipe(rig, {step});
    LogCapture log;
    const int mark = rig.traceSize();
    rig.controller.startScan();
    rig.controller.scan()->step();   // Startup
    QCOMPARE(rig.controller.scan()->plan().rows, rows);
    QVERIFY(log.texts(QtInfoMsg).contains(QStringLiteral("FirstX: ") + firstRow
                                          + QStringLiteral(" StartY: 142.00 EndY: 58.00")));
    // The stage is not initialised, so the next steps wait and move nothing.
    rig.controller.scan()->step();
    rig.controller.scan()->step();
    QCOMPARE(rig.commandsSince(mark), QStringList());
    QCOMPARE(rig.controller.scanState(), QStringLiteral("ParkZSubstate"));
    // The machine is still waiting to park Z, so the scan is given up before the rig goes away.
    rig.controller.abandonScan();
}

QTEST_MAIN(TestScanSequence)
#include "tst_scansequence.moc"
