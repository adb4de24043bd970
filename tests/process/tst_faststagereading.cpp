// The stage read between the poll cycles while a sequence moves it: the same commands go to the
// board in the same order, only sooner, and a hazard is seen at the next such reading. The real
// window and its heartbeat against the board simulator.
#include "bench/BenchTrace.h"
#include "support/LinkSettle.h"
#include "support/WorkedRun.h"

#include "process/Interlock.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

QByteArray fastRead(int ms)
{
    return "<STAGE_FAST_READ_MS>" + QByteArray::number(ms) + '\n';
}

bool isPoll(const QString &command)
{
    return command == QLatin1String("$91%") || command == QLatin1String("$C0%")
           || command.startsWith(QLatin1String("$CB0"));   // the light tower, set every cycle
}

// What the board was told from the run's "$8701%" on, the poll cycle's reads and the light tower
// left out.
QStringList runCommands(const QStringList &trace)
{
    QStringList commands;
    bool running = false;
    for (const QString &line : trace) {
        if (!line.startsWith(QLatin1String("RX ")))
            continue;
        const QString command = line.mid(3);
        running |= command == QLatin1String("$8701%");
        if (running && !isPoll(command))
            commands << command;
    }
    return commands;
}

// Where two command lists part, with a few commands of each from there.
QString firstDifference(const QStringList &on, const QStringList &off)
{
    qsizetype i = 0;
    while (i < on.size() && i < off.size() && on.at(i) == off.at(i))
        ++i;
    return QStringLiteral("from command %1 of %2/%3: with fast reading %4 | without %5")
        .arg(i)
        .arg(on.size())
        .arg(off.size())
        .arg(on.mid(i, 6).join(QLatin1Char(' ')), off.mid(i, 6).join(QLatin1Char(' ')));
}

int count(const QStringList &trace, const QString &line)
{
    return trace.count(line);
}

} // namespace

class TestFastStageReading : public QObject
{
    Q_OBJECT
private slots:
    void sameCommandsInTheSameOrderSooner();
    void hazardSeenAtTheNextFastReading_data();
    void hazardSeenAtTheNextFastReading();
    void nothingReadOutsideSequences();
};

void TestFastStageReading::sameCommandsInTheSameOrderSooner()
{
    // The worked example with the board's clock ten times fast, once on the poll cycle alone and
    // once read every 100 ms between the cycles, each to the end of the homing that follows it.
    struct Outcome
    {
        QStringList commands;
        BenchTrace::Run run;
    };
    const auto runWith = [](int ms) {
        WindowRig rig(fastRead(ms), WorkedExampleProfile, FastBoard);
        BoxWatcher boxes;
        const QString why = WorkedRun::run(rig, 120000);
        if (!why.isEmpty())
            qWarning() << why << boxes.boxes;
        // The stage goes home after the run: that sequence too, to its end.
        const Interlock *interlock = rig.window->controller()->interlock();
        WorkedRun::waitFor([&] { return !interlock->stageSequenceRunning(); }, 30000);
        rig.waitForCycles(1);
        return Outcome{runCommands(rig.sim.trace()), BenchTrace::analyse(rig.sim.timedTrace())};
    };
    const Outcome off = runWith(0);
    const Outcome on = runWith(100);
    QVERIFY(off.run.found && on.run.found);
    QVERIFY2(off.commands.size() > 100, qPrintable(off.commands.join(' ')));
    QVERIFY2(on.commands == off.commands, qPrintable(firstDifference(on.commands, off.commands)));
    // Each move is sent only on a status read after the previous one: the moves fall into the
    // same groups (a move sent on a status older than the previous move would join its group).
    QCOMPARE(on.run.moveGroups, off.run.moveGroups);
    QVERIFY2(on.run.seconds < 0.8 * off.run.seconds,
             qPrintable(QStringLiteral("%1 s with fast reading, %2 s without").arg(on.run.seconds).arg(off.run.seconds)));
}

void TestFastStageReading::hazardSeenAtTheNextFastReading_data()
{
    QTest::addColumn<QString>("raise");
    QTest::newRow("door opened") << QStringLiteral("door open");
    QTest::newRow("laser sensor tripped on X") << QStringLiteral("laser x");
}

void TestFastStageReading::hazardSeenAtTheNextFastReading()
{
    // Raised just after a poll cycle's stage reading, in the middle of a sweep at real speed: the
    // next poll cycle is 400 ms or more away, the next fast reading at most 100 ms.
    QFETCH(QString, raise);
    WindowRig rig(fastRead(100), WorkedExampleProfile);
    BoxWatcher boxes;
    QTemporaryDir dir;
    QCOMPARE(WorkedRun::start(rig, dir), QString());
    QVERIFY(WorkedRun::waitFor([&] { return rig.sim.trace().contains(QStringLiteral("RX $B60158.00%")); }, 30000));
    const int polls = count(rig.sim.trace(), QStringLiteral("RX $91%"));
    QVERIFY(WorkedRun::waitFor([&] { return count(rig.sim.trace(), QStringLiteral("RX $91%")) > polls; }, 2000));
    QVERIFY(settle(*rig.window->controller()->serial(), 2000));   // the rest of the cycle, its stage reading last

    QElapsedTimer clock;
    qint64 seenMs = -1;
    QObject::connect(rig.window->controller()->interlock(), &Interlock::message, rig.window,
                     [&](const QString &) { if (seenMs < 0) seenMs = clock.elapsed(); });
    const int mark = rig.sim.trace().size();
    QVERIFY(rig.sim.control(raise));
    clock.start();
    QVERIFY(WorkedRun::waitFor([&] { return seenMs >= 0; }, 2000));
    QVERIFY2(seenMs < 300, qPrintable(QStringLiteral("seen after %1 ms").arg(seenMs)));
    QVERIFY(WorkedRun::waitFor([&] { return rig.window->controller()->scanState() == QLatin1String("Idle"); }, 2000));
    const QStringList after = rig.sim.trace().mid(mark);
    QVERIFY(after.contains(QStringLiteral("RX $B3%")));
    QVERIFY(after.contains(QStringLiteral("RX $8700%")));
}

void TestFastStageReading::nothingReadOutsideSequences()
{
    // Switched on, but with no sequence under way the stage is read once per poll cycle only.
    WindowRig rig(fastRead(100), WorkedExampleProfile, FastBoard);
    BoxWatcher boxes;
    QVERIFY(rig.waitForPolling());
    rig.window->form()->btnEngReset->click();
    QVERIFY(WorkedRun::waitFor([&] { return rig.window->controller()->axes()->stageInitialized; }, 20000));
    QVERIFY(rig.waitForCycles(1));
    const int mark = rig.sim.trace().size();
    QVERIFY(rig.waitForCycles(6));
    const QStringList idle = rig.sim.trace().mid(mark);
    const int cycles = count(idle, QStringLiteral("RX $91%"));
    QVERIFY(cycles >= 5);
    QVERIFY2(count(idle, QStringLiteral("RX $C0%")) <= cycles + 1,
             qPrintable(QStringLiteral("%1 stage reads in %2 cycles").arg(count(idle, QStringLiteral("RX $C0%"))).arg(cycles)));
}

QTEST_MAIN(TestFastStageReading)
#include "tst_faststagereading.moc"
