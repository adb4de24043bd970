// The throughput benchmark's reading of a trace: the motion floor and the line's busy fraction of
// a short hand-made run.
#include "bench/BenchTrace.h"

#include <QTest>

class TestBenchTrace : public QObject
{
    Q_OBJECT

private slots:
    void floorAndBusyFractionOfARun();
    void noRunWithoutPlasmaOnAndOff();
};

void TestBenchTrace::floorAndBusyFractionOfARun()
{
    // X and Y sent in one burst are one group as long as Y's 2 s; a status with Y still under way
    // does not end it. Z then goes 30 -> 80 at the 25 mm/s set before the run (2 s), and Y 40 -> 30
    // at its 20 mm/s from before (0.5 s). The moves before and after the run are not counted.
    const QList<QPair<int, QString>> trace{
        {0, "RX $B40225.00%"},    {0, "TX $B40225.00#"},
        {10, "RX $B60230.00%"},   {10, "TX $B60230.00#"},
        {1000, "RX $8701%"},      {1000, "TX $8701#"},
        {1500, "RX $C0%"},        {1500, "TX $C000;00;10;00;0.00;10;00;0.00;10;00;30.00#"},
        {1510, "RX $B40050.00%"}, {1510, "TX $B40050.00#"},
        {1510, "RX $B60050.00%"}, {1510, "TX $B60050.00#"},
        {1520, "RX $B40120.00%"}, {1520, "TX $B40120.00#"},
        {1520, "RX $B60140.00%"}, {1520, "TX $B60140.00#"},
        {2000, "RX $C0%"},        {2000, "TX $C000;00;21;00;25.00;22;00;10.00;10;00;30.00#"},
        {3000, "RX $C0%"},        {3000, "TX $C000;00;10;00;50.00;22;00;30.00;10;00;30.00#"},
        {3510, "RX $C0%"},        {3510, "TX $C000;00;10;00;50.00;10;00;40.00;10;00;30.00#"},
        {3520, "RX $B60280.00%"}, {3520, "TX $B60280.00#"},
        {4000, "RX $C0%"},        {4000, "TX $C000;00;10;00;50.00;10;00;40.00;23;00;42.00#"},
        {5600, "RX $C0%"},        {5600, "TX $C000;00;10;00;50.00;10;00;40.00;10;00;80.00#"},
        {5610, "RX $B60130.00%"}, {5610, "TX $B60130.00#"},
        {6000, "RX $8700%"},      {6000, "TX $8700#"},
        {6500, "RX $C0%"},        {6500, "TX $C000;00;10;00;50.00;22;00;30.00;10;00;80.00#"},
        {6510, "RX $B60010.00%"}, {6510, "TX $B60010.00#"},
    };
    const BenchTrace::Run run = BenchTrace::analyse(trace);
    QVERIFY(run.found);
    QCOMPARE(run.seconds, 5.0);
    QCOMPARE(run.moveGroups, 3);
    QCOMPARE(run.floorSeconds, 2.0 + 2.0 + 0.5);
    QCOMPARE(run.ratio(), 5.0 / 4.5);
    // Both directions from "$8701%" to "$8700%": the plasma on and its answer, the first status
    // (4 + 43), six moves and speeds with their answers, five statuses (4 + 45), "$8700%".
    const qint64 bytes = 12 + 47 + 6 * 22 + 5 * 49 + 6;
    QCOMPARE(run.lineBytes, bytes);
    QCOMPARE(run.busyFraction, bytes * 10 / 57600.0 / 5.0);
}

void TestBenchTrace::noRunWithoutPlasmaOnAndOff()
{
    const BenchTrace::Run run = BenchTrace::analyse({{0, "RX $8701%"}, {10, "RX $B60050.00%"}});
    QVERIFY(!run.found);
    QCOMPARE(run.floorSeconds, 0.0);
}

QTEST_GUILESS_MAIN(TestBenchTrace)
#include "tst_benchtrace.moc"
