// When a move has arrived, and what went wrong with one that has not: readings fed in as the
// stage status poll takes them, with their times.
#include "stage/MoveWatch.h"

#include <QtTest>

#include <optional>

namespace {

struct Sample
{
    qint64 ms;
    bool atRest;
    double x, y, z;
    // The axes' state words; by default 0x10 each at rest, each its own moving code otherwise.
    int states[3] = {-1, -1, -1};
};

constexpr int Rest = 0x10, MovingX = 0x21, MovingY = 0x22;

MoveWatch::Reading readingOf(const Sample &sample)
{
    MoveWatch::Reading reading;
    reading.atRest = sample.atRest;
    const double positions[3] = {sample.x, sample.y, sample.z};
    for (int a = 0; a < 3; ++a) {
        reading.position[a] = positions[a];
        reading.state[a] = sample.states[a] >= 0 ? sample.states[a] : sample.atRest ? Rest : 0x21 + a;
    }
    return reading;
}

// Positions as the board gives them.
double asGiven(int, double position)
{
    return position;
}

struct Move
{
    int axis;
    double from, target, speed;
};

using Kind = MoveWatch::Kind;

} // namespace

Q_DECLARE_METATYPE(QList<Sample>)
Q_DECLARE_METATYPE(QList<Move>)

class TestMoveWatch : public QObject
{
    Q_OBJECT
private slots:
    void verdict_data();
    void verdict();
    void initialisationEndsWhereverTheBoardPutsTheAxes();
    void aStopEndsTheWatchAndTheNextMoveStartsAfresh();
};

void TestMoveWatch::verdict_data()
{
    QTest::addColumn<QList<Move>>("moves");
    QTest::addColumn<QList<Sample>>("samples");
    QTest::addColumn<bool>("arrived");
    QTest::addColumn<int>("failure");   // a Kind, or -1 for none
    QTest::addColumn<QString>("text");

    const QList<Move> x100{{0, 0, 100, 100}};
    QTest::newRow("arrives") << x100 << QList<Sample>{{100, false, 50, 0, 0}, {1000, true, 100, 0, 0}} << true << -1
                             << QString();
    QTest::newRow("still on its way") << x100 << QList<Sample>{{100, false, 10, 0, 0}, {200, false, 20, 0, 0}} << false
                                      << -1 << QString();
    QTest::newRow("at rest within the tolerance")
        << x100 << QList<Sample>{{1000, true, 99.96, 0, 0}} << true << -1 << QString();
    QTest::newRow("at rest just outside it, once") << x100 << QList<Sample>{{1000, true, 99.94, 0, 0}} << false << -1
                                                   << QString();
    // The board halted it: at rest and short, on two readings in a row.
    QTest::newRow("halted short") << x100
                                  << QList<Sample>{{100, false, 40, 0, 0}, {200, true, 60.5, 0, 0}, {300, true, 60.5, 0, 0}}
                                  << false << int(Kind::Interrupted)
                                  << QStringLiteral("Move interrupted: X stopped at 60.50, target 100.00");
    QTest::newRow("one reading before it set off")
        << x100 << QList<Sample>{{20, true, 0, 0, 0}, {120, false, 10, 0, 0}, {220, false, 20, 0, 0}} << false << -1
        << QString();
    // Reports moving and gets nowhere.
    QTest::newRow("stalled") << x100
                             << QList<Sample>{{100, false, 12, 0, 0}, {500, false, 12, 0, 0}, {860, false, 12, 0, 0}}
                             << false << int(Kind::Stalled)
                             << QStringLiteral("X stalled at 12.00, target 100.00: it has not moved for 0.8 s");
    QTest::newRow("stalled from the start")
        << x100 << QList<Sample>{{400, false, 0, 0, 0}, {760, false, 0, 0, 0}} << false << int(Kind::Stalled)
        << QStringLiteral("X stalled at 0.00, target 100.00: it has not moved for 0.8 s");
    QTest::newRow("advancing, if slowly") << QList<Move>{{1, 0, 10, 1}}
                                          << QList<Sample>{{500, false, 0, 0.5, 0}, {1000, false, 0, 1.0, 0},
                                                           {1500, false, 0, 1.5, 0}, {2000, false, 0, 2.0, 0}}
                                          << false << -1 << QString();
    // At 0.01 mm/s the reading changes once in a second: it is given two.
    QTest::newRow("a very slow move is given longer")
        << QList<Move>{{1, 0, 10, 0.01}} << QList<Sample>{{1000, false, 0, 0, 0}, {1900, false, 0, 0, 0}} << false << -1
        << QString();
    QTest::newRow("a very slow move that stopped")
        << QList<Move>{{1, 0, 10, 0.01}} << QList<Sample>{{1000, false, 0, 0, 0}, {2100, false, 0, 0, 0}} << false
        << int(Kind::Stalled) << QStringLiteral("Y stalled at 0.00, target 10.00: it has not moved for 2.1 s");
    // 100 mm at 10 mm/s: 10 s, half as long again and 5 s more.
    QTest::newRow("overdue") << QList<Move>{{2, 0, 100, 10}}
                             << QList<Sample>{{19000, false, 0, 0, 99.0}, {19900, false, 0, 0, 99.5},
                                              {20100, false, 0, 0, 99.9}}
                             << false << int(Kind::Overdue) << QStringLiteral("Z did not reach 100.00 in time (20.0 s given)");
    // A move at no speed never ends and never advances: the margin only.
    QTest::newRow("no speed") << QList<Move>{{0, 0, 50, 0}}
                              << QList<Sample>{{3000, false, 0, 0, 0}, {5001, false, 0, 0, 0}} << false
                              << int(Kind::Overdue) << QStringLiteral("X did not reach 50.00 in time (5.0 s given)");
    // An axis at rest, seen by its state word, while another still moves.
    QTest::newRow("halted while another moves")
        << QList<Move>{{0, 0, 100, 100}, {1, 0, 150, 100}}
        << QList<Sample>{{300, false, 40, 30, 0, {Rest, MovingY, Rest}}, {400, false, 40, 40, 0, {Rest, MovingY, Rest}}}
        << false << int(Kind::Interrupted) << QStringLiteral("Move interrupted: X stopped at 40.00, target 100.00");
    QTest::newRow("coming to rest where it goes on")
        << QList<Move>{{0, 0, 100, 100}, {1, 0, 150, 100}}
        << QList<Sample>{{300, false, 40, 30, 0, {Rest, MovingY, Rest}}, {400, false, 50, 40, 0, {Rest, MovingY, Rest}}}
        << false << -1 << QString();
    QTest::newRow("seized while another moves")
        << QList<Move>{{0, 0, 100, 100}, {1, 0, 150, 100}}
        << QList<Sample>{{300, false, 10, 30, 0, {MovingX, MovingY, Rest}}, {1100, false, 10, 110, 0, {MovingX, MovingY, Rest}}}
        << false << int(Kind::Stalled) << QStringLiteral("X stalled at 10.00, target 100.00: it has not moved for 0.8 s");
    // Two axes: both must be there.
    const QList<Move> xy{{0, 0, 100, 100}, {1, 0, 50, 100}};
    QTest::newRow("one of two there") << xy << QList<Sample>{{600, false, 100, 30, 0}} << false << -1 << QString();
    QTest::newRow("both there") << xy << QList<Sample>{{600, false, 100, 30, 0}, {1100, true, 100, 50, 0}} << true << -1
                                << QString();
    QTest::newRow("the other halted short")
        << xy << QList<Sample>{{600, true, 100, 30, 0}, {700, true, 100, 30, 0}} << false << int(Kind::Interrupted)
        << QStringLiteral("Move interrupted: Y stopped at 30.00, target 50.00");
    // What the board is told is the target: two decimals.
    QTest::newRow("target as sent") << QList<Move>{{2, 30, 77.3049, 25}} << QList<Sample>{{2000, true, 0, 0, 77.30}} << true
                                    << -1 << QString();
}

void TestMoveWatch::verdict()
{
    QFETCH(QList<Move>, moves);
    QFETCH(QList<Sample>, samples);
    QFETCH(bool, arrived);
    QFETCH(int, failure);
    QFETCH(QString, text);

    MoveWatch watch;
    QVERIFY(watch.arrived());
    watch.take(readingOf({0, true, 0, 0, 0}), 0);   // the stage at rest before the moves
    for (const Move &move : moves)
        watch.moveSent(move.axis, move.from, move.target, move.speed, 0);
    QVERIFY(!watch.arrived());
    for (const Sample &sample : samples)
        watch.take(readingOf(sample), sample.ms);
    QCOMPARE(watch.arrived(), arrived);
    QCOMPARE(watch.underWay(), !arrived);
    if (failure < 0) {
        QVERIFY2(!watch.failure(), qPrintable(watch.failure() ? watch.failure()->text(asGiven) : QString()));
        return;
    }
    QVERIFY(watch.failure());
    QCOMPARE(int(watch.failure()->kind), failure);
    QCOMPARE(watch.failure()->text(asGiven), text);
}

void TestMoveWatch::initialisationEndsWhereverTheBoardPutsTheAxes()
{
    MoveWatch watch;
    watch.initialisationSent(0);
    MoveWatch::Reading initialising;   // not at rest: the axes are not valid yet
    watch.take(initialising, 100);
    QVERIFY(!watch.arrived());
    QVERIFY(!watch.failure());
    MoveWatch::Reading done;
    done.atRest = true;
    done.position[0] = 3.5;
    watch.take(done, 700);
    QVERIFY(watch.arrived());

    // One that never ends is given two minutes.
    watch.initialisationSent(0);
    watch.take(initialising, MoveWatch::InitialisationMs);
    QVERIFY(!watch.failure());
    watch.take(initialising, MoveWatch::InitialisationMs + 100);
    QVERIFY(watch.failure());
    QCOMPARE(watch.failure()->kind, Kind::Overdue);
    QCOMPARE(watch.failure()->text(asGiven), QStringLiteral("the axes did not report initialised within 120 s"));
}

void TestMoveWatch::aStopEndsTheWatchAndTheNextMoveStartsAfresh()
{
    MoveWatch watch;
    watch.moveSent(0, 0, 100, 100, 0);
    MoveWatch::Reading stuck;
    watch.take(stuck, 100);
    watch.take(stuck, 1000);
    QVERIFY(watch.failure());
    // A failure stands, whatever the readings say after it, until the stage is stopped.
    MoveWatch::Reading there;
    there.atRest = true;
    there.position[0] = 100;
    watch.take(there, 1100);
    QVERIFY(watch.failure());
    watch.clear();
    QVERIFY(watch.arrived());
    QVERIFY(!watch.failure());
    // The next move is watched from its own start.
    watch.moveSent(0, 0, 100, 100, 5000);
    watch.take(stuck, 5500);
    QVERIFY(!watch.failure());
    QVERIFY(!watch.arrived());
}

QTEST_APPLESS_MAIN(TestMoveWatch)
#include "tst_movewatch.moc"
