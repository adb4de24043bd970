// Every event that halts or faults the stage, in every phase of every sequence where a move is
// under way, with the fast stage reading between poll cycles and without it: the program's own poll
// cycle against the board simulator, judged on the simulator's trace. After the event nothing
// moves, initialises or lights (but Z's retreat from the head), what ran ends failed and says why
// once, and no run counts as completed.
#include "ScanFixtures.h"
#include "support/LinkSettle.h"

#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The worked example's tool, with load positions far from where an initialisation leaves the
// axes and an initialisation that takes a moment, so that each phase's move lasts long enough
// for the event to meet it under way. The board's clock runs ten times fast.
const QByteArray Profile = WorkedExampleProfile + "X_LOAD=280\nY_LOAD=240\nINIT_MS=3000\n";

// Two rows, one cycle.
QVariantMap twoRows()
{
    QVariantMap step = workedStep();
    step["XMIN"] = "20";
    step["XMAX"] = "-20";
    step["CYCLES"] = "1";
    return step;
}

enum class Start { Run, CollisionPass, Homing, LoadPosition, Initialisation, StageTest };

class Bench;

struct Phase
{
    const char *name;
    Start start;
    int axis;   // the axis whose move is under way (0 X, 1 Y, 2 Z)
    std::function<bool(Bench &)> reached;   // true right after the step that sent the phase's move
};

struct Event
{
    const char *name;
    const char *control;   // the simulator's control line; %1 is the moving axis
    const char *reason;    // what the one message says (a regular expression; %1 the axis)
    bool needsAMove;       // only meets a move under way (not an initialisation)
};

const Event Events[] = {
    {"abort 3", "abort 3", "abort 3 \\(", false},
    {"abort 11", "abort 11", "doors open", false},
    {"abort 13", "abort 13", "abort 13 \\(", false},
    {"emergency stop", "estop on", "emergency stop", false},
    {"laser trip", "laser %1", "(laser sensor tripped|Collision detected) on %1", false},
    {"seized axis", "stall %1", "%1 stalled at", true},
    {"halted short", "halt %1", "Move interrupted: %1 stopped at", true},
    {"axis error", "error %1 0x14", "%1 reports error 0x0014", false},
};

// A move of the stage (a jog that lets go of a stick is none), and the one allowed after a stop:
// Z back to its park height, away from the head.
bool isMove(const QString &command)
{
    static const QRegularExpression jog(QStringLiteral("^\\$AB0\\d-?[1-9]"));
    return command.startsWith(QLatin1String("$B60")) || command.startsWith(QLatin1String("$B40"))
           || command.startsWith(QLatin1String("$B50")) || jog.match(command).hasMatch();
}

bool isZRetreat(const QString &command)
{
    return command == QLatin1String("$B40225.00%") || command == QLatin1String("$B60230.00%");
}

class Bench
{
public:
    explicit Bench(int fastReadMs) : rig(Profile, ProcessRig::StandardConfig, FastBoard, fastReadMs)
    {
        PlasmaController *c = &rig.controller;
        const auto note = [this](const QString &text) { messages << text; };
        QObject::connect(c->interlock(), &Interlock::message, note);
        QObject::connect(c, &PlasmaController::scanMessage, note);
        QObject::connect(c, &PlasmaController::collisionPassMessage, note);
        QObject::connect(c->axes(), &AxesController::stageMessage, note);
        QObject::connect(c, &PlasmaController::scanEnded, [this](bool completed, const QString &) { ends << completed; });
        started = rig.startUp();
    }

    PlasmaController &c() { return rig.controller; }
    AxesController &axes() { return *rig.controller.axes(); }
    Interlock &interlock() { return *rig.controller.interlock(); }

    // The board's events cleared, a standing fault cleared as the operator would, and the stage
    // initialised again: every machine idle, the plasma off.
    bool recover()
    {
        for (const char *line : {"abort 0", "estop off", "laser clear", "stall clear", "error x 0", "error y 0", "error z 0"})
            rig.sim.control(QLatin1String(line));
        c().setCollisionRequired(false);
        if (c().plasmaLive())
            c().RunRecipe(false);
        // The operator's Reset clears the first three (the board's door abort once the doors are
        // closed); the operator's Clear Fault the others.
        const unsigned cleared = Interlock::StageNotReady | Interlock::CollisionFailed | Interlock::DoorsOpen
                                 | Interlock::LaserTrip | Interlock::StageFault;
        const auto quiet = [&] {
            return (interlock().hazards() & ~cleared) == 0 && !interlock().stageSequenceRunning()
                   && !axes().doorState && !c().plasmaOn();
        };
        if (!rig.tickUntil(quiet, 20000))
            return false;
        if (!interlock().latchedFault().isEmpty() && !interlock().clearLatchedFault())
            return false;
        rig.cycle();
        if ((interlock().hazards() & (Interlock::StageNotReady | Interlock::CollisionFailed | Interlock::DoorsOpen))
            || c().doorOpenState() != QLatin1String("Idle")) {
            if (!c().operatorReset())
                return false;
            if (!rig.tickUntil([&] { return axes().stageInitialized && !interlock().stageSequenceRunning()
                                            && !interlock().motionLocked()
                                            && c().doorOpenState() == QLatin1String("Idle"); }, 30000))
                return false;
        }
        c().setCollisionPassed(false);
        useRecipe(rig, {twoRows()});
        rig.cycle();
        messages.clear();
        ends.clear();
        return interlock().hazards() == 0;
    }

    // Starts the phase's sequence as the operator's button (or the run's end) does, and ticks on
    // until the step that sent the phase's move.
    bool enter(const Phase &phase)
    {
        switch (phase.start) {
        case Start::Run:
            c().startRecipeRun();
            break;
        case Start::CollisionPass:
            c().setCollisionRequired(true);
            c().startRecipeRun();
            break;
        case Start::Homing:
            axes().startHoming();
            break;
        case Start::LoadPosition:
            if (!interlock().permits(Interlock::Start::LoadPosition))
                return false;
            axes().startHoming();
            break;
        case Start::Initialisation:
            if (!interlock().permits(Interlock::Start::Initialise))
                return false;
            axes().startInitialisation();
            break;
        case Start::StageTest:
            if (!interlock().permits(Interlock::Start::StageTest))
                return false;
            axes().startStageTest();
            break;
        }
        // Reached, and its move on the line: the board moves the stage from the command on.
        return rig.tickUntil([&] { return phase.reached(*this); }, 20000) && settle(*c().serial());
    }

    ProcessRig rig;
    bool started = false;
    QStringList messages;
    QList<bool> ends;
};

bool scanIn(Bench &b, const char *state, int row)
{
    return b.c().scanState() == QLatin1String(state) && b.c().scan()->currentRow() == row;
}

const Phase Phases[] = {
    {"run: Z to its park height", Start::Run, 2, [](Bench &b) { return scanIn(b, "GoXYSubstate", 1); }},
    {"run: to the first row", Start::Run, 0, [](Bench &b) { return scanIn(b, "GoZPositionSubstate", 1); }},
    {"run: Z down to the process height", Start::Run, 2, [](Bench &b) { return scanIn(b, "ScanColSubstate", 1); }},
    {"run: the first row's sweep", Start::Run, 1, [](Bench &b) { return scanIn(b, "ParkZSubstate", 2); }},
    {"run: the last row's sweep", Start::Run, 1, [](Bench &b) { return scanIn(b, "ParkZSubstate", 3); }},
    {"collision pass: Z to its park height", Start::CollisionPass, 2,
     [](Bench &b) { return b.c().collisionState() == QLatin1String("GoXY"); }},
    {"collision pass: to the first row", Start::CollisionPass, 0,
     [](Bench &b) { return b.c().collisionState() == QLatin1String("GetZUp"); }},
    {"collision pass: Z up", Start::CollisionPass, 2,
     [](Bench &b) { return b.c().collisionState() == QLatin1String("ScanY"); }},
    {"collision pass: the slow pass along Y", Start::CollisionPass, 1,
     [](Bench &b) { return b.c().collisionState() == QLatin1String("GetZDown"); }},
    {"collision pass: Z back", Start::CollisionPass, 2,
     [](Bench &b) { return b.c().collisionState() == QLatin1String("Shutdown"); }},
    {"homing: Z to its park height", Start::Homing, 2,
     [](Bench &b) { return b.axes().homingState() == QLatin1String("WaitParkZ"); }},
    {"homing: X and Y to the load position", Start::Homing, 1,
     [](Bench &b) { return b.axes().homingState() == QLatin1String("WaitHomeXY"); }},
    {"Load Pos.: X and Y to the load position", Start::LoadPosition, 0,
     [](Bench &b) { return b.axes().homingState() == QLatin1String("WaitHomeXY"); }},
    {"initialisation", Start::Initialisation, 0,
     [](Bench &b) { return b.axes().initialisationState() == QLatin1String("WaitForDone"); }},
    {"stage test: X and Z", Start::StageTest, 0,
     [](Bench &b) { return b.axes().stageTestState() == QLatin1String("MaxY"); }},
    {"stage test: Y and Z", Start::StageTest, 1,
     [](Bench &b) { return b.axes().stageTestState() == QLatin1String("MinX"); }},
};

} // namespace

class TestMovingPhases : public QObject
{
    Q_OBJECT
    std::map<int, std::unique_ptr<Bench>> m_benches;
    Bench *bench(int fastReadMs)
    {
        auto &b = m_benches[fastReadMs];
        if (!b)
            b = std::make_unique<Bench>(fastReadMs);
        return b.get();
    }
    void table();
    void eventDuringAMove(int fastReadMs);

private slots:
    void cleanupTestCase() { m_benches.clear(); }
    void withTheFastStageReading_data() { table(); }
    void withTheFastStageReading() { eventDuringAMove(100); }
    void onThePollCycleAlone_data() { table(); }
    void onThePollCycleAlone() { eventDuringAMove(0); }
};

void TestMovingPhases::table()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("event");
    for (int e = 0; e < int(std::size(Events)); ++e) {
        for (int p = 0; p < int(std::size(Phases)); ++p) {
            if (Events[e].needsAMove && Phases[p].start == Start::Initialisation)
                continue;   // an initialisation is no move to halt or seize
            QTest::addRow("%s during %s", Events[e].name, Phases[p].name) << p << e;
        }
    }
}

void TestMovingPhases::eventDuringAMove(int fastReadMs)
{
    QFETCH(int, phase);
    QFETCH(int, event);
    const Phase &ph = Phases[phase];
    const Event &ev = Events[event];
    const QString axis(QLatin1Char("xyz"[ph.axis]));
    const QString Axis = axis.toUpper();

    Bench *b = bench(fastReadMs);
    QVERIFY(b->started);
    QVERIFY2(b->recover(), qPrintable(b->interlock().reasonText(b->interlock().hazards())));
    QVERIFY2(b->enter(ph), qPrintable(b->messages.join(QStringLiteral(" | "))));
    const bool plasma = b->c().plasmaLive();
    const bool run = ph.start == Start::Run || ph.start == Start::CollisionPass;

    // The event, while the phase's move is under way. Nothing is sent between the two lines: the
    // trace from the mark on is what came after the event.
    QVERIFY(b->rig.sim.control(QString::fromLatin1(ev.control).replace(QLatin1String("%1"), axis)));
    const int mark = b->rig.traceSize();
    QVERIFY2(b->rig.tickUntil([&] { return !b->interlock().stageSequenceRunning() && !b->c().plasmaLive(); }, 8000),
             qPrintable(b->messages.join(QStringLiteral(" | "))));
    for (int i = 0; i < 10; ++i)
        b->rig.tick();

    const QStringList after = b->rig.commandsSince(mark);
    const QString sent = after.join(QLatin1Char(' '));
    for (const QString &command : after) {
        QVERIFY2(!isMove(command) || isZRetreat(command), qPrintable(command + QStringLiteral(" sent after the event: ") + sent));
        QVERIFY2(command != QLatin1String("$8701%") && command != QLatin1String("$BA01%"), qPrintable(sent));
    }
    QVERIFY2(after.contains(QStringLiteral("$B3%")), qPrintable(sent));
    // The stage stopped before anything else is done about it (the laser disarmed, Z sent back).
    if (after.contains(QStringLiteral("$BA00%")))
        QVERIFY2(after.indexOf(QStringLiteral("$B3%")) < after.indexOf(QStringLiteral("$BA00%")), qPrintable(sent));
    if (plasma)
        QVERIFY2(after.contains(QStringLiteral("$8700%")), qPrintable(sent));

    // Said once, with its reason; a run ends once, not completed.
    const QRegularExpression reason(QString::fromLatin1(ev.reason).replace(QLatin1String("%1"), Axis));
    QVERIFY2(b->messages.filter(reason).size() == 1, qPrintable(b->messages.join(QStringLiteral(" | "))));
    QVERIFY2(!b->ends.contains(true), qPrintable(b->messages.join(QStringLiteral(" | "))));
    QCOMPARE(b->ends.size(), run ? 1 : 0);
}

QTEST_MAIN(TestMovingPhases)
#include "tst_movingphases.moc"
