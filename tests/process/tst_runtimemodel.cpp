// The scan's plan and the run-time model worked out from it: the rows the scan machine moves by
// and the preview draws, and the groups of moves the run is timed by.
#include "process/RunTimeModel.h"
#include "process/ScanPlan.h"

#include <QtTest>

namespace {

// The worked example: stage bases 200/100/80, buried pins at 30, a 30 × 2 mm slit; the box
// 50..-50 by 40..-40, 0.7 mm thick at a 2 mm gap, 5 mm overlap, 20 mm/s, two cycles.
ScanPlan::Inputs worked()
{
    ScanPlan::Inputs in;
    in.xBase = 200;
    in.yBase = 100;
    in.zBase = 80;
    in.parkZ = 30;
    in.slitLength = 30;
    in.slitWidth = 2;
    in.xMin = 50;
    in.xMax = -50;
    in.yMin = 40;
    in.yMax = -40;
    in.thickness = 0.7;
    in.gap = 2;
    in.overlap = 5;
    in.speed = 20;
    in.cycles = 2;
    return in;
}

RunTimeModel::Stage stageAtHome()
{
    RunTimeModel::Stage stage;
    stage.xSpeed = stage.ySpeed = 50;
    stage.zSpeed = 20;
    return stage;
}

} // namespace

class TestRunTimeModel : public QObject
{
    Q_OBJECT
private slots:
    void workedPlan();
    void planShapes_data();
    void planShapes();
    void groupsRoundUpToTheReadings_data();
    void groupsRoundUpToTheReadings();
    void workedRunPhases();
    void laterStepsStartAfterTheParkMove();
};

void TestRunTimeModel::workedPlan()
{
    const auto plan = ScanPlan::make(worked());
    QVERIFY(plan);
    QCOMPARE(plan->rows, 5);
    QCOMPARE(plan->rowWidth, 25.0);
    const QList<double> xs{237.5, 212.5, 187.5, 162.5, 137.5};
    for (int r = 1; r <= 5; ++r)
        QCOMPARE(QString::number(plan->rowX(r), 'f', 2), QString::number(xs[r - 1], 'f', 2));
    QCOMPARE(plan->startY, 142.0);
    QCOMPARE(plan->endY, 58.0);
    QCOMPARE(QString::number(plan->scanZ, 'f', 2), QStringLiteral("77.30"));
    QCOMPARE(plan->parkZ, 30.0);
    QCOMPARE(plan->cycles, 2);
}

void TestRunTimeModel::planShapes_data()
{
    QTest::addColumn<double>("xMin");
    QTest::addColumn<double>("xMax");
    QTest::addColumn<double>("overlap");
    QTest::addColumn<int>("rows");       // -1: no plan
    QTest::addColumn<double>("firstX");
    QTest::addColumn<double>("lastX");
    // One row sits in the middle of the box, whatever its width.
    QTest::newRow("narrow box, one row") << 10.0 << -10.0 << 5.0 << 1 << 200.0 << 200.0;
    // A box given the other way round is the same box.
    QTest::newRow("box reversed") << -50.0 << 50.0 << 5.0 << 5 << 237.5 << 137.5;
    QTest::newRow("zero-width box") << 0.0 << 0.0 << 5.0 << 1 << 200.0 << 200.0;
    // An overlap of the whole slit, or more, makes no row width: no plan, never an endless count.
    QTest::newRow("overlap = slit") << 50.0 << -50.0 << 30.0 << -1 << 0.0 << 0.0;
    QTest::newRow("overlap > slit") << 50.0 << -50.0 << 31.0 << -1 << 0.0 << 0.0;
}

void TestRunTimeModel::planShapes()
{
    QFETCH(double, xMin);
    QFETCH(double, xMax);
    QFETCH(double, overlap);
    QFETCH(int, rows);
    QFETCH(double, firstX);
    QFETCH(double, lastX);
    ScanPlan::Inputs in = worked();
    in.xMin = xMin;
    in.xMax = xMax;
    in.overlap = overlap;
    const auto plan = ScanPlan::make(in);
    if (rows < 0) {
        QVERIFY(!plan);
        return;
    }
    QVERIFY(plan);
    QCOMPARE(plan->rows, rows);
    QCOMPARE(plan->rowX(1), firstX);
    QCOMPARE(plan->rowX(rows), lastX);
}

void TestRunTimeModel::groupsRoundUpToTheReadings_data()
{
    QTest::addColumn<double>("fast");
    QTest::addColumn<double>("motion");
    QTest::addColumn<double>("seconds");
    // On the poll cycle alone, the stage is read just after the moves go out: a move is seen
    // done one cycle after the cycle it ends in.
    QTest::newRow("poll, no move") << 0.0 << 0.0 << 0.5;
    QTest::newRow("poll, 0.2 s") << 0.0 << 0.2 << 1.0;
    QTest::newRow("poll, 0.5 s") << 0.0 << 0.5 << 1.0;
    QTest::newRow("poll, 4.2 s") << 0.0 << 4.2 << 5.0;
    // Read every 100 ms, a move is seen at the first reading after it ends.
    QTest::newRow("fast, no move") << 0.1 << 0.0 << 0.1;
    QTest::newRow("fast, 0.25 s") << 0.1 << 0.25 << 0.3;
    QTest::newRow("fast, 4.25 s") << 0.1 << 4.25 << 4.3;
}

void TestRunTimeModel::groupsRoundUpToTheReadings()
{
    QFETCH(double, fast);
    QFETCH(double, motion);
    QFETCH(double, seconds);
    const RunTimeModel model(stageAtHome(), {0.5, fast});
    QVERIFY2(qAbs(model.groupSeconds(motion) - seconds) < 1e-9,
             qPrintable(QString::number(model.groupSeconds(motion))));
}

void TestRunTimeModel::workedRunPhases()
{
    RunTimeModel model(stageAtHome(), {0.5, 0});
    model.plan({{1, *ScanPlan::make(worked())}});
    const QList<RunTimeModel::Phase> &phases = model.phases();
    // A reading for Startup; each row four groups (park, to the row, down, sweep); each cycle's
    // turn at Recycle.
    QCOMPARE(phases.size(), 1 + 2 * (5 * 4 + 1));
    double sum = 0;
    for (const auto &p : phases) {
        QCOMPARE(p.startsAt, sum);
        QVERIFY(p.seconds >= 0.5);
        sum += p.seconds;
    }
    QCOMPARE(model.totalSeconds(), sum);
    // A sweep of 84 mm at 20 mm/s is 4.2 s of motion: three poll cycles... and one more.
    const int sweep = model.phaseOf(1, 1, 2, QStringLiteral("ParkZSubstate"));
    QVERIFY(sweep > 0);
    QCOMPARE(phases[sweep].seconds, 5.0);
    // The machine's state while each group is under way places the run on the model.
    QCOMPARE(model.phaseOf(1, 1, 1, QStringLiteral("ParkZSubstate")), 0);
    QCOMPARE(model.phaseOf(1, 1, 1, QStringLiteral("GoXYSubstate")), 1);
    QCOMPARE(model.phaseOf(1, 1, 1, QStringLiteral("GoZPositionSubstate")), 2);
    QCOMPARE(model.phaseOf(1, 1, 1, QStringLiteral("ScanColSubstate")), 3);
    QCOMPARE(model.phaseOf(1, 1, 6, QStringLiteral("Recycle")), 21);
    QCOMPARE(model.phaseOf(1, 2, 1, QStringLiteral("GoXYSubstate")), 22);
    QCOMPARE(model.phaseOf(1, 2, 6, QStringLiteral("Recycle")), phases.size() - 1);
    QCOMPARE(model.phaseOf(1, 3, 1, QStringLiteral("GoXYSubstate")), -1);
    // The fast reading shortens every wait.
    RunTimeModel fast(stageAtHome(), {0.5, 0.1});
    fast.plan({{1, *ScanPlan::make(worked())}});
    QVERIFY(fast.totalSeconds() < 0.85 * model.totalSeconds());
}

void TestRunTimeModel::laterStepsStartAfterTheParkMove()
{
    RunTimeModel one(stageAtHome(), {0.5, 0});
    one.plan({{1, *ScanPlan::make(worked())}});
    RunTimeModel two(stageAtHome(), {0.5, 0});
    two.plan({{1, *ScanPlan::make(worked())}, {2, *ScanPlan::make(worked())}});
    // Step 2's Startup is found by its step alone: the cycle and row are step 1's until it runs.
    const int startup = two.phaseOf(2, 2, 6, QStringLiteral("Startup"));
    QVERIFY(startup > 0);
    QCOMPARE(two.phases()[startup - 1].state, QStringLiteral("Recycle"));
    // Step 1's last Recycle waits for Z to park (77.3 → 30 at 20 mm/s: 2.4 s, seen at 3 s).
    QCOMPARE(two.phases()[startup - 1].seconds, 3.0);
    // The second step starts with Z parked and the stage at the box: a little less than the first.
    QVERIFY(two.totalSeconds() > 1.9 * one.totalSeconds() && two.totalSeconds() < 2 * one.totalSeconds());
}

QTEST_GUILESS_MAIN(TestRunTimeModel)
#include "tst_runtimemodel.moc"
