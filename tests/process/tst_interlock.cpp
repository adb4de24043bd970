// The interlock against the board simulator: every event in every running sequence, and the
// findings it was built for.
#include "ScanFixtures.h"

#include "support/LinkSettle.h"
#include "support/LogCapture.h"

#include "link/SerialInterface.h"
#include "stage/Initialisation.h"
#include "stage/StageTest.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// A two-row box, two cycles: every state of the scan comes round quickly.
QVariantMap smallStep()
{
    QVariantMap step = workedStep();
    step["XMIN"] = "20";
    step["XMAX"] = "-20";
    step["YMIN"] = "20";
    step["YMAX"] = "-20";
    return step;
}

enum class Sequence {
    Idle, Initialisation, Homing,
    ScanStartup, ScanParkZ, ScanGoXY, ScanGoZ, ScanCol, ScanRecycle,
    CollisionStartup, CollisionGetZUp, CollisionScanY, CollisionGetZDown, CollisionShutdown,
    StageTest, TeachBox, PlasmaOnly,
};

enum class Event { DoorOpen, Abort11, Abort3, Estop, LaserX, LaserY, LaserZ, Stop, LinkLost };

struct SequenceRow
{
    Sequence sequence;
    const char *name;
    bool plasma;   // the plasma is on or asked for when the event comes
};

const SequenceRow Sequences[] = {
    {Sequence::Idle, "idle", false},
    {Sequence::Initialisation, "initialisation", false},
    {Sequence::Homing, "homing", false},
    {Sequence::ScanStartup, "scan Startup", true},
    {Sequence::ScanParkZ, "scan ParkZSubstate", true},
    {Sequence::ScanGoXY, "scan GoXYSubstate", true},
    {Sequence::ScanGoZ, "scan GoZPositionSubstate", true},
    {Sequence::ScanCol, "scan ScanColSubstate", true},
    {Sequence::ScanRecycle, "scan Recycle", true},
    {Sequence::CollisionStartup, "collision Startup", true},
    {Sequence::CollisionGetZUp, "collision GetZUp", true},
    {Sequence::CollisionScanY, "collision ScanY", true},
    {Sequence::CollisionGetZDown, "collision GetZDown", true},
    {Sequence::CollisionShutdown, "collision Shutdown", true},
    {Sequence::StageTest, "stage test", false},
    {Sequence::TeachBox, "teach box", false},
    {Sequence::PlasmaOnly, "plasma without a scan", true},
};

struct EventRow
{
    Event event;
    const char *name;
    const char *control;   // the simulator's control line, if the event is the board's
    const char *reason;    // what the one message says (a regular expression)
};

const EventRow Events[] = {
    {Event::DoorOpen, "door open", "door open", "doors open"},
    {Event::Abort11, "abort 11", "abort 11", "doors open"},
    {Event::Abort3, "abort 3", "abort 3", "abort 3 \\(MFC_1 Low Flow\\)"},
    {Event::Estop, "emergency stop", "estop on", "emergency stop"},
    {Event::LaserX, "laser X", "laser x", "(laser sensor tripped|Collision detected) on X"},
    {Event::LaserY, "laser Y", "laser y", "(laser sensor tripped|Collision detected) on Y"},
    {Event::LaserZ, "laser Z", "laser z", "(laser sensor tripped|Collision detected) on Z"},
    {Event::Stop, "Stop button", nullptr, "Manually Stopped|by the operator"},
    {Event::LinkLost, "link lost", "silent", "board not answering"},
};

// The commands that move the stage, and the one allowed after a stop: Z back to its park height.
bool isMove(const QString &command)
{
    static const QRegularExpression jog(QStringLiteral("^\\$AB0\\d-?[1-9]"));
    return command.startsWith(QLatin1String("$B60")) || command.startsWith(QLatin1String("$B40"))
           || jog.match(command).hasMatch();
}

bool isZParkMove(const QString &command)
{
    return command == QLatin1String("$B40225.00%") || command == QLatin1String("$B60230.00%");
}

// The board simulator and a controller, recovered between cells to an initialised, idle stage.
class Bench
{
public:
    Bench() : rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard)
    {
        QObject::connect(c()->interlock(), &Interlock::message, [this](const QString &t) { messages << t; });
        QObject::connect(c(), &PlasmaController::scanMessage, [this](const QString &t) { messages << t; });
        QObject::connect(c(), &PlasmaController::collisionPassMessage, [this](const QString &t) { messages << t; });
        QObject::connect(c()->axes(), &AxesController::stageMessage, [this](const QString &t) { messages << t; });
        QObject::connect(c(), &PlasmaController::scanEnded,
                         [this](bool completed, const QString &) { completions << completed; });
        started = rig.startUp();
        useRecipe(rig, {smallStep()});
    }

    PlasmaController *c() { return &rig.controller; }
    AxesController *axes() { return rig.controller.axes(); }
    bool linkAlive() { return c()->isOpen(); }

    // Everything cleared on the board, every machine idle, the stage initialised, plasma off.
    bool recover()
    {
        for (const char *line : {"door closed", "abort 0", "estop off", "laser clear", "stall clear"})
            rig.sim.control(QLatin1String(line));
        c()->setCollisionRequired(false);
        c()->RunRecipe(false);
        // The operator's Reset clears the first three (the board's door abort with the doors
        // closed); the operator's Clear Fault the others.
        const unsigned cleared = Interlock::StageNotReady | Interlock::CollisionFailed | Interlock::DoorsOpen
                                 | Interlock::LaserTrip | Interlock::StageFault;
        const auto quiet = [this, cleared] {
            return (c()->interlock()->hazards() & ~cleared) == 0 && allIdle() && !axes()->doorState
                   && !c()->plasmaOn();
        };
        if (!rig.cycleUntil(quiet, 20000))
            return false;
        if (!c()->interlock()->latchedFault().isEmpty() && !c()->interlock()->clearLatchedFault())
            return false;
        rig.cycle();
        if ((c()->interlock()->hazards() & cleared) || c()->doorOpenState() != QLatin1String("Idle")) {
            if (!c()->operatorReset())
                return false;
            if (!rig.cycleUntil([this] { return axes()->stageInitialized && allIdle() && !c()->interlock()->motionLocked()
                                                && c()->doorOpenState() == QLatin1String("Idle"); }, 30000))
                return false;
        }
        c()->setCollisionPassed(false);
        useRecipe(rig, {smallStep()});
        rig.cycle();
        messages.clear();
        completions.clear();
        return (c()->interlock()->hazards() == 0) && allIdle();
    }

    bool allIdle()
    {
        const bool stageIdle = !axes()->isInitialising() && !axes()->isHoming();
        return c()->scanState() == QLatin1String("Idle") && c()->collisionState() == QLatin1String("Idle")
               && stageIdle && !axes()->isStageTestRunning() && !axes()->isTwoSpotRunning();
    }

    // Brings the tool into the row's sequence, stopping at the state named.
    bool enter(Sequence sequence)
    {
        PlasmaRecipe *recipe = c()->recipe();
        const auto scanAt = [&](const char *state) {
            recipe->setAutoScan(true);
            c()->RunRecipe(true);
            return rig.cycleUntil([&] { return c()->scanState() == QLatin1String(state); }, 20000);
        };
        const auto collisionAt = [&](const char *state) {
            c()->setCollisionRequired(true);
            recipe->setAutoScan(true);
            c()->RunRecipe(true);
            return rig.cycleUntil([&] { return c()->collisionState() == QLatin1String(state); }, 20000);
        };
        const auto plasmaOnWithoutScan = [&] {
            recipe->setAutoScan(false);
            c()->RunRecipe(true);
            return rig.cycleUntil([&] { return c()->plasmaOn(); });
        };
        switch (sequence) {
        case Sequence::Idle:
            return true;
        case Sequence::Initialisation:
            axes()->startInitialisation();
            axes()->initialisation()->step();
            return axes()->isInitialising();
        case Sequence::Homing:
            axes()->startHoming();
            rig.cycle();
            return axes()->isHoming();
        case Sequence::ScanStartup:
            // The scan button with the plasma on; the event comes before the scan's first step.
            if (!plasmaOnWithoutScan())
                return false;
            c()->startScan();
            return c()->scanState() == QLatin1String("Startup");
        case Sequence::ScanParkZ:
            return scanAt("ParkZSubstate");
        case Sequence::ScanGoXY:
            return scanAt("GoXYSubstate");
        case Sequence::ScanGoZ:
            return scanAt("GoZPositionSubstate");
        case Sequence::ScanCol:
            return scanAt("ScanColSubstate");
        case Sequence::ScanRecycle:
            return scanAt("Recycle");
        case Sequence::CollisionStartup:
            // The scan hands over to the pass; the event comes before the pass's first step.
            if (!plasmaOnWithoutScan())
                return false;
            c()->setCollisionRequired(true);
            c()->startScan();
            c()->scan()->step();
            return c()->collisionState() == QLatin1String("Startup");
        case Sequence::CollisionGetZUp:
            return collisionAt("GetZUp");
        case Sequence::CollisionScanY:
            return collisionAt("ScanY");
        case Sequence::CollisionGetZDown:
            return collisionAt("GetZDown");
        case Sequence::CollisionShutdown:
            return collisionAt("Shutdown");
        case Sequence::StageTest:
            axes()->startStageTest();
            return rig.cycleUntil([&] { return axes()->stageTest()->moves(0) >= 1; });
        case Sequence::TeachBox:
            axes()->startTwoSpotTeaching();
            rig.cycle();
            return axes()->isTwoSpotRunning();
        case Sequence::PlasmaOnly:
            return plasmaOnWithoutScan();
        }
        return false;
    }

    ProcessRig rig;
    bool started = false;
    QStringList messages;
    QList<bool> completions;
};

} // namespace

class TestInterlock : public QObject
{
    Q_OBJECT
    // One bench per event, reused along the sequences (a lost link needs a new one each time).
    std::map<int, std::unique_ptr<Bench>> m_benches;
    Bench *benchFor(Event event)
    {
        auto &bench = m_benches[int(event)];
        if (!bench || !bench->linkAlive())
            bench = std::make_unique<Bench>();
        return bench.get();
    }

private slots:
    void cleanupTestCase() { m_benches.clear(); }
    void eventStopsWhatRuns_data();
    void eventStopsWhatRuns();
    void laserTripFailsTheCollisionPass();
    void doorsDuringTheCollisionPassEndIt();
    void stepRefusedMidRecipeEndsTheRun();
    void noSecondSequenceWhileOneRuns();
    void collisionSettingsStandForEveryRun();
    void seizedAxisEndsTheRunAtOnce();
    void startLightsThePlasmaOnlyAfterAPassedPass();
    void stopStopsTheStageAtOnce();
    void aPlasmaFoundOnWhileResetIsAwaitedIsSwitchedOff();
    void aPositionLostOutsideASequenceWaitsForReset();
    void startsRefusedWithTheirReason_data();
    void startsRefusedWithTheirReason();
};

void TestInterlock::eventStopsWhatRuns_data()
{
    QTest::addColumn<int>("sequence");
    QTest::addColumn<int>("event");
    QTest::addColumn<bool>("plasma");
    for (const EventRow &event : Events) {
        for (const SequenceRow &sequence : Sequences) {
            QTest::addRow("%s during %s", event.name, sequence.name)
                << int(sequence.sequence) << int(event.event) << sequence.plasma;
        }
    }
}

void TestInterlock::eventStopsWhatRuns()
{
    QFETCH(int, sequence);
    QFETCH(int, event);
    QFETCH(bool, plasma);
    const EventRow &row = Events[event];
    Bench *bench = benchFor(Event(event));
    QVERIFY(bench->started);
    QVERIFY2(bench->recover(), qPrintable(bench->c()->interlock()->reasonText(bench->c()->interlock()->hazards())));
    QVERIFY(bench->enter(Sequence(sequence)));
    PlasmaController *c = bench->c();
    QCOMPARE(c->plasmaLive(), plasma);

    // The event.
    const int mark = bench->rig.traceSize();
    if (row.control)
        QVERIFY(bench->rig.sim.control(QLatin1String(row.control)));
    else
        c->interlock()->operatorStop();

    // The program learns of the board's events from its next status answer: the controller's for
    // aborts and the emergency stop, the stage's for the doors and the laser. From then on it
    // must not move the stage or light the plasma.
    const QString seenBy = (Event(event) == Event::DoorOpen || row.event == Event::LaserX || row.event == Event::LaserY
                            || row.event == Event::LaserZ)
                               ? QStringLiteral("TX $C0")
                               : QStringLiteral("TX $91");
    const auto seenAt = [&]() -> int {
        if (!row.control || Event(event) == Event::LinkLost)
            return mark;
        const QStringList trace = bench->rig.sim.trace();
        for (int i = mark; i < trace.size(); ++i) {
            if (trace.at(i).startsWith(seenBy))
                return i + 1;
        }
        return -1;
    };
    if (Event(event) == Event::LinkLost)
        QVERIFY(bench->rig.cycleUntil([&] { return !c->isOpen(); }, 8000));
    else
        QVERIFY(bench->rig.cycleUntil([&] { return seenAt() >= 0; }, 5000));
    bench->rig.cycle();   // the cycle after the one that saw it

    // Every machine stopped, and stays so: whatever clears, only the operator's Reset sets the
    // stage moving again.
    QVERIFY2(bench->allIdle(), qPrintable(c->scanState() + QLatin1Char(' ') + c->collisionState()));
    for (int i = 0; i < 8; ++i)
        bench->rig.cycle();

    // No move after the event at all: a move is only sent on a stage status read after it.
    QStringList after;
    const QStringList trace = bench->rig.sim.trace();
    for (int i = mark; i < trace.size(); ++i) {
        if (trace.at(i).startsWith(QLatin1String("RX ")))
            after << trace.at(i).mid(3);
    }
    // No initialisation either (nobody pressed Reset), and so no move.
    QVERIFY2(!after.contains(QStringLiteral("$B500%")), qPrintable(after.join(' ')));
    const bool retreatAllowed = Event(event) == Event::Stop
                                || (QString::fromLatin1(row.reason).contains(QLatin1String("Collision"))
                                    && QLatin1String(Sequences[sequence].name).startsWith(QLatin1String("collision")));
    const int reinitialised = after.indexOf(QStringLiteral("$B500%"));
    const QStringList beforeReinit = reinitialised < 0 ? after : after.mid(0, reinitialised);
    for (const QString &command : beforeReinit) {
        if (retreatAllowed && isZParkMove(command))
            continue;
        QVERIFY2(!isMove(command), qPrintable(command + QStringLiteral(" sent after the event: ") + after.join(' ')));
        QVERIFY2(command != QLatin1String("$8701%"), qPrintable(after.join(' ')));
    }
    if (plasma && Event(event) != Event::LinkLost)
        QVERIFY2(after.contains(QStringLiteral("$8700%")) || trace.mid(mark).contains(QStringLiteral("RX $8700%")),
                 qPrintable(after.join(' ')));

    // One message names the reason, and a run never counts as completed.
    const QRegularExpression reason(QLatin1String(row.reason));
    const QStringList naming = bench->messages.filter(reason);
    QVERIFY2(naming.size() == 1, qPrintable(bench->messages.join(QStringLiteral(" | "))));
    QVERIFY(!bench->completions.contains(true));
}

namespace {

QStringList texts(const QSignalSpy &spy)
{
    QStringList list;
    for (const QVariantList &args : spy)
        list << args.at(0).toString();
    return list;
}

// A function, not a constant: the standard configuration is another file's static.
QByteArray collisionConfig()
{
    return ProcessRig::StandardConfig + "<COLLISION_REQUIRED>1\n<RUN_RECIPE_AFTER_COLLISION>1\n";
}

} // namespace

void TestInterlock::laserTripFailsTheCollisionPass()
{
    // With the plasma to be switched on after a passed pass, a trip during the pass must end it:
    // no "passed", no plasma, no scan; the stage stopped, the laser disarmed, Z back to park.
    ProcessRig rig(WorkedExampleProfile, collisionConfig(), FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {workedStep()});
    QSignalSpy collision(&rig.controller, &PlasmaController::collisionPassMessage);
    QSignalSpy said(rig.controller.interlock(), &Interlock::message);
    QSignalSpy started(&rig.controller, &PlasmaController::scanStarted);
    rig.controller.startScan();   // the scan button, with the plasma off
    QVERIFY(rig.cycleUntil([&] { return rig.controller.collisionState() == QLatin1String("GetZDown"); }));
    const int mark = rig.traceSize();
    QVERIFY(rig.sim.control(QStringLiteral("laser y")));
    QVERIFY(rig.cycleUntil([&] { return rig.controller.interlock()->collisionFailed(); }));
    for (int i = 0; i < 10; ++i)
        rig.cycle();

    QCOMPARE(texts(said).filter(QStringLiteral("Collision detected")),
             QStringList{QStringLiteral("Collision detected on Y: scan not started")});
    QVERIFY(!texts(collision).contains(QStringLiteral("Collision state machine done - passed")));
    QVERIFY(!rig.controller.collisionPassed());
    const QStringList sent = rig.commandsSince(mark);
    QVERIFY2(sent.mid(0, 4) == (QStringList{"$B3%", "$BA00%", "$B40225.00%", "$B60230.00%"}), qPrintable(sent.join(" ")));
    QVERIFY(!sent.contains(QStringLiteral("$8701%")));
    QCOMPARE(rig.controller.scanState(), QStringLiteral("Idle"));
    QCOMPARE(rig.controller.collisionState(), QStringLiteral("Idle"));
    QCOMPARE(started.count(), 1);

    // The program's own "$BA00%", which let Z retreat, reset the trip on the board; the trip stands
    // all the same, until the operator clears it: nothing starts, not even a new pass or Reset.
    Interlock *interlock = rig.controller.interlock();
    using Start = Interlock::Start;
    const QString trip = QStringLiteral("laser sensor tripped on Y (check the substrate, then Clear Fault)");
    for (Start start : {Start::Recipe, Start::RunStage, Start::PlasmaOnly, Start::Initialise, Start::LoadPosition})
        QCOMPARE(interlock->refusal(start), std::optional<QString>(trip));
    QCOMPARE(interlock->latchedFault(), QStringLiteral("laser sensor tripped on Y"));
    QSignalSpy messages(interlock, &Interlock::message);
    const int cleared = rig.traceSize();
    QVERIFY(interlock->clearLatchedFault());
    QCOMPARE(rig.commandsSince(cleared), QStringList{"$BA00%"});
    QCOMPARE(texts(messages), QStringList{"Fault cleared by the operator: laser sensor tripped on Y"});
    rig.cycle();
    QCOMPARE(interlock->latchedFault(), QString());
    // The plasma stays off until a pass has passed: RF On is refused.
    QCOMPARE(interlock->refusal(Start::PlasmaOnly),
             std::optional<QString>(QStringLiteral("the collision pass failed (a passed pass at Start, or Reset, clears it)")));
}

void TestInterlock::doorsDuringTheCollisionPassEndIt()
{
    // The doors closed move nothing; the operator's Reset re-initialises and homes the stage. The
    // pass does not come back, and no scan follows.
    ProcessRig rig(WorkedExampleProfile, collisionConfig(), FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {workedStep()});
    QSignalSpy homed(rig.controller.axes(), &AxesController::homingDone);
    rig.controller.startScan();
    QVERIFY(rig.cycleUntil([&] { return rig.controller.collisionState() == QLatin1String("GetZDown"); }));
    QVERIFY(rig.sim.control(QStringLiteral("door open")));
    QVERIFY(rig.cycleUntil([&] { return rig.controller.doorOpenState() == QLatin1String("Closed"); }));
    QCOMPARE(rig.controller.collisionState(), QStringLiteral("Idle"));
    const int closed = rig.traceSize();
    QVERIFY(rig.sim.control(QStringLiteral("door closed")));
    for (int i = 0; i < 8; ++i)
        rig.cycle();
    QCOMPARE(rig.commandsSince(closed), QStringList());
    QVERIFY(rig.controller.operatorReset());
    QVERIFY(rig.cycleUntil([&] { return homed.count() == 1; }, 30000));
    for (int i = 0; i < 10; ++i)
        rig.cycle();
    const QStringList sent = rig.commandsSince(closed);
    QVERIFY(sent.indexOf(QStringLiteral("$B500%")) < sent.indexOf(QStringLiteral("$B60010.00%")));
    QVERIFY(!sent.contains(QStringLiteral("$BA01%")));      // no new pass
    QVERIFY(!sent.contains(QStringLiteral("$B40110.00%"))); // no pass's slow Y move
    QVERIFY(!sent.contains(QStringLiteral("$8701%")));
    QCOMPARE(rig.controller.collisionState(), QStringLiteral("Idle"));
    QCOMPARE(rig.controller.scanState(), QStringLiteral("Idle"));
}

void TestInterlock::stepRefusedMidRecipeEndsTheRun()
{
    // Step 2 lacks a scan value: the run ends there as failed, the plasma off and the stage home.
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    QVariantMap second = smallStep();
    second.remove("THICKNESS");
    second["THICKNESS"] = "";
    second["PWR"] = "350";
    QVariantMap first = smallStep();
    first["CYCLES"] = "1";
    useRecipe(rig, {first, second});
    QSignalSpy status(&rig.controller, &PlasmaController::scanMessage);
    QSignalSpy ended(&rig.controller, &PlasmaController::scanEnded);
    QSignalSpy homed(rig.controller.axes(), &AxesController::homingDone);
    const int mark = rig.traceSize();
    rig.controller.RunRecipe(true);
    QVERIFY(rig.cycleUntil([&] { return ended.count() == 1; }, 30000));
    QVERIFY(rig.cycleUntil([&] { return homed.count() == 1; }, 30000));
    QCOMPARE(ended.first().at(0).toBool(), false);
    QVERIFY2(texts(status).contains(QStringLiteral("Scan aborted: Recipe step 2 has no value for Thickness: a scan needs "
                                                   "every scan parameter.")),
             qPrintable(texts(status).join(" | ")));
    const QStringList sent = rig.commandsSince(mark);
    QVERIFY(sent.lastIndexOf(QStringLiteral("$8700%")) > sent.indexOf(QStringLiteral("$8701%")));
    QVERIFY(sent.contains(QStringLiteral("$B60010.00%")));   // homed to the load position
    QVERIFY(!sent.contains(QStringLiteral("$420350%")));      // none of step 2's setpoints on the lit head
    // And a run is not started at all when a step it would come to cannot be scanned.
    QVERIFY(rig.controller.runRefusal(1).has_value());
    QVERIFY(!rig.controller.runRefusal(1)->isEmpty());
    QCOMPARE(rig.controller.scanState(), QStringLiteral("Idle"));
    for (int i = 0; i < 5; ++i)
        rig.cycle();
    QCOMPARE(ended.count(), 1);
}

void TestInterlock::noSecondSequenceWhileOneRuns()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {workedStep()});
    Interlock *interlock = rig.controller.interlock();
    QSignalSpy messages(interlock, &Interlock::message);
    rig.controller.RunRecipe(true);
    QVERIFY(rig.cycleUntil([&] { return rig.controller.scanState() == QLatin1String("ScanColSubstate"); }));
    using Start = Interlock::Start;
    for (Start start : {Start::StageTest, Start::TeachBox, Start::LoadPosition, Start::LiftPins, Start::Initialise,
                        Start::RunStage, Start::Recipe, Start::PlasmaOnly, Start::Jog}) {
        messages.clear();
        QVERIFY(!interlock->permits(start));
        QCOMPARE(texts(messages), QStringList{"Not started: a scan is running"});
    }
    // And a jog that reaches the stage anyway is held back; letting go of the stick is not.
    const int mark = rig.traceSize();
    rig.controller.axes()->gameControllerMove(0, 50);
    rig.controller.axes()->gameControllerMove(0, 0);
    QCOMPARE(rig.commandsSince(mark), QStringList{"$AB000%"});
}

void TestInterlock::collisionSettingsStandForEveryRun()
{
    // Each Start runs the pass once, the scan sequence starts once per Start, and the plasma after
    // a passed pass comes on for every run, not only the first.
    ProcessRig rig(WorkedExampleProfile, collisionConfig(), FastBoard);
    QVERIFY(rig.startUp());
    QVariantMap step = smallStep();
    step["CYCLES"] = "1";
    useRecipe(rig, {step});
    QSignalSpy started(&rig.controller, &PlasmaController::scanStarted);
    QSignalSpy collision(&rig.controller, &PlasmaController::collisionPassMessage);
    QSignalSpy ended(&rig.controller, &PlasmaController::scanEnded);
    for (int run = 1; run <= 2; ++run) {
        const int mark = rig.traceSize();
        rig.controller.recipe()->setAutoScan(true);
        rig.controller.startScan();   // the scan button: the pass, then the plasma
        QVERIFY(rig.cycleUntil([&] { return ended.count() == run; }, 60000));
        const QStringList sent = rig.commandsSince(mark);
        QVERIFY2(sent.indexOf(QStringLiteral("$8701%")) > sent.indexOf(QStringLiteral("$BA00%")), qPrintable(sent.join(' ')));
        QCOMPARE(ended.last().at(0).toBool(), true);
        QCOMPARE(texts(collision).count(QStringLiteral("Collision state machine done - passed")), run);
        QVERIFY(rig.cycleUntil([&] { return !rig.controller.axes()->isHoming(); }, 30000));
    }
    // Per run: the scan start that hands over to the pass, then the one after it.
    QCOMPARE(started.count(), 4);
    QVERIFY(rig.controller.runRecipeAfterCollision());
}

void TestInterlock::seizedAxisEndsTheRunAtOnce()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {smallStep()});
    QSignalSpy ended(&rig.controller, &PlasmaController::scanEnded);
    Interlock *interlock = rig.controller.interlock();
    QSignalSpy messages(interlock, &Interlock::message);
    QSignalSpy latched(interlock, &Interlock::latchedFaultChanged);
    rig.controller.RunRecipe(true);
    QVERIFY(rig.cycleUntil([&] { return rig.controller.scanState() == QLatin1String("GoZPositionSubstate"); }));
    QVERIFY(rig.sim.control(QStringLiteral("stall y")));   // the move to the row's start gets nowhere
    const int mark = rig.traceSize();
    // Seen as soon as Y has stood still for a moment, not when its move's time runs out.
    QVERIFY(rig.cycleUntil([&] { return ended.count() == 1; }, 4000));
    QCOMPARE(ended.first().at(0).toBool(), false);
    const QStringList said = texts(messages);
    QVERIFY2(said.filter(QRegularExpression(QStringLiteral("^Scan aborted: Y stalled at [0-9.]+, target -22.00: it has not "
                                                           "moved for [0-9.]+ s$")))
                     .size() == 1,
             qPrintable(said.join(" | ")));
    const QStringList sent = rig.commandsSince(mark);
    QVERIFY(sent.contains(QStringLiteral("$8700%")));
    QVERIFY2(sent.indexOf(QStringLiteral("$B3%")) > sent.indexOf(QStringLiteral("$8700%")), qPrintable(sent.join(' ')));
    for (int i = 0; i < 6; ++i)
        rig.cycle();
    QVERIFY2(only(rig.commandsSince(mark), QStringLiteral("$B6")).isEmpty(), qPrintable(rig.commandsSince(mark).join(' ')));
    QVERIFY(!rig.controller.axes()->isHoming());

    // The seized axis stands until the operator clears it: Reset included, nothing starts.
    QCOMPARE(latched.count(), 1);
    const auto refusal = interlock->refusal(Interlock::Start::Initialise);
    QVERIFY(refusal && refusal->startsWith(QLatin1String("Y stalled at")) && refusal->endsWith(QLatin1String("(check the axis, then Clear Fault)")));
    QVERIFY(interlock->refusal(Interlock::Start::LoadPosition));
    QVERIFY(rig.sim.control(QStringLiteral("stall clear")));
    QVERIFY(interlock->clearLatchedFault());
    QCOMPARE(latched.count(), 2);
    QCOMPARE(interlock->refusal(Interlock::Start::Initialise), std::nullopt);
    // The stage was stopped under a moving sequence: it is initialised again before it moves.
    const auto locked = interlock->refusal(Interlock::Start::LoadPosition);
    QVERIFY2(locked && locked->startsWith(QLatin1String("stage stopped by the interlock (Y stalled at"))
                 && locked->endsWith(QLatin1String("initialise it again (Reset)")),
             qPrintable(locked.value_or(QString())));
}

void TestInterlock::startLightsThePlasmaOnlyAfterAPassedPass()
{
    // Start with a pass still to pass: the pass runs unlit, the plasma comes on after it, and
    // the scan then runs with it.
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig + "<COLLISION_REQUIRED>1\n", FastBoard);
    QVERIFY(rig.startUp());
    QVariantMap step = smallStep();
    step["CYCLES"] = "1";
    useRecipe(rig, {step});
    QSignalSpy ended(&rig.controller, &PlasmaController::scanEnded);
    bool litDuringThePass = false;
    const int mark = rig.traceSize();
    rig.controller.startRecipeRun();
    QVERIFY(rig.cycleUntil([&] {
        if (rig.controller.collisionState() != QLatin1String("Idle") && rig.controller.plasmaLive())
            litDuringThePass = true;
        return ended.count() == 1;
    }, 60000));
    QVERIFY(!litDuringThePass);
    QCOMPARE(ended.first().at(0).toBool(), true);
    const QStringList sent = rig.commandsSince(mark);
    QVERIFY2(sent.indexOf(QStringLiteral("$8701%")) > sent.indexOf(QStringLiteral("$BA00%")), qPrintable(sent.join(' ')));
    QVERIFY(sent.indexOf(QStringLiteral("$8701%")) < sent.indexOf(QStringLiteral("$B40120.00%")));
    QCOMPARE(sent.count(QStringLiteral("$8701%")), 1);
}

void TestInterlock::stopStopsTheStageAtOnce()
{
    // Stop during a row: plasma off and the stage stopped right away, not at the scan's next step.
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {workedStep()});
    rig.controller.RunRecipe(true);
    QVERIFY(rig.cycleUntil([&] { return rig.controller.scanState() == QLatin1String("ParkZSubstate")
                                        && rig.commandsSince(0).contains(QStringLiteral("$B40120.00%")); }));
    const int mark = rig.traceSize();
    rig.controller.interlock()->operatorStop();
    QCOMPARE(rig.commandsSince(mark).mid(0, 2), (QStringList{"$8700%", "$B3%"}));
}

void TestInterlock::startsRefusedWithTheirReason_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("reason");
    using Start = Interlock::Start;
    const QList<QPair<Start, const char *>> starts{
        {Start::Recipe, "Start"}, {Start::RunStage, "Run Stage"}, {Start::PlasmaOnly, "RF On"},
        {Start::StageTest, "Stage Test"}, {Start::TeachBox, "Teach Box"}, {Start::LoadPosition, "Load Pos."},
        {Start::LiftPins, "Lift Pins"}, {Start::Jog, "jog"}, {Start::Initialise, "Reset"}};
    struct Condition
    {
        const char *name;
        const char *reason;
        QList<Start> allowed;   // the starts this condition does not hold back
    };
    const Condition conditions[] = {
        {"door open", "doors open", {}},
        {"estop on", "emergency stop", {}},
        {"abort 3", "abort 3 (MFC_1 Low Flow)", {}},
        {"laser x", "laser sensor tripped on X (check the substrate, then Clear Fault)", {}},
        {"not initialised", "stage not initialised", {Start::PlasmaOnly, Start::Initialise}},
        {"homing", "the stage is homing", {}},
    };
    for (const Condition &condition : conditions) {
        for (const auto &start : starts) {
            if (!condition.allowed.contains(start.first))
                QTest::addRow("%s: %s", condition.name, start.second)
                    << QString::fromLatin1(condition.name) << int(start.first) << QString::fromLatin1(condition.reason);
        }
    }
}

void TestInterlock::startsRefusedWithTheirReason()
{
    QFETCH(QString, condition);
    QFETCH(int, start);
    QFETCH(QString, reason);
    Bench *bench = benchFor(Event::DoorOpen);
    QVERIFY(bench->recover());
    ProcessRig &rig = bench->rig;
    if (condition == QLatin1String("not initialised")) {
        QVERIFY(rig.sim.control(QStringLiteral("door open")));   // lose the position under a moving stage
        bench->axes()->startHoming();
        rig.cycle();
        QVERIFY(rig.cycleUntil([&] { return bench->c()->doorOpenState() == QLatin1String("Closed"); }));
        QVERIFY(rig.sim.control(QStringLiteral("door closed")));
        bench->c()->abandonDoorSequence();
        bench->c()->interlock()->stageReinitialised();   // the lock aside: only the lost position counts
        bench->axes()->stageInitialized = false;
        rig.cycle();
    } else if (condition == QLatin1String("homing")) {
        bench->axes()->startHoming();
        rig.cycle();
    } else {
        QVERIFY(rig.sim.control(condition));
        rig.cycle();
    }
    Interlock *interlock = bench->c()->interlock();
    QSignalSpy messages(interlock, &Interlock::message);
    const int mark = rig.traceSize();
    QVERIFY(!interlock->permits(Interlock::Start(start)));
    QCOMPARE(texts(messages), QStringList{QStringLiteral("Not started: ") + reason});
    QCOMPARE(rig.commandsSince(mark), QStringList());
    bench->c()->interlock()->operatorStop();
}

void TestInterlock::aPositionLostOutsideASequenceWaitsForReset()
{
    // The lift pins are a move of no sequence: doors opened under it halt Z where it is, and the
    // stage no longer knows its height. Reset is what it waits for, as after a stopped sequence.
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    QCOMPARE(rig.controller.interlock()->resetNeededFor(), QString());
    QVERIFY(rig.sim.control(QStringLiteral("stall z")));
    rig.controller.axes()->enableStagePins();
    rig.cycle();
    QVERIFY(rig.sim.control(QStringLiteral("door open")));
    QVERIFY(rig.cycleUntil([&] { return !rig.controller.axes()->z()->isValid(); }, 5000));
    QVERIFY(rig.sim.control(QStringLiteral("door closed")));
    QVERIFY(rig.sim.control(QStringLiteral("stall clear")));
    for (int i = 0; i < 3; ++i)
        rig.cycle();
    QCOMPARE(rig.controller.interlock()->resetNeededFor(), QStringLiteral("stage position lost"));
    QVERIFY(rig.controller.interlock()->refusal(Interlock::Start::Recipe));
    QVERIFY(rig.controller.operatorReset());
    QVERIFY(rig.cycleUntil([&] { return rig.controller.axes()->stageInitialized; }));
    QCOMPARE(rig.controller.interlock()->resetNeededFor(), QString());
}

void TestInterlock::aPlasmaFoundOnWhileResetIsAwaitedIsSwitchedOff()
{
    // After an emergency stop nothing lights until Reset: a board that lights on its own (here
    // told straight over the line, past the program's guard) is switched off at the next status.
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    QVERIFY(rig.sim.control(QStringLiteral("estop on")));
    rig.cycle();
    QVERIFY(rig.sim.control(QStringLiteral("estop off")));
    rig.cycle();
    QVERIFY(rig.controller.interlock()->motionLocked());
    QVERIFY(!answerTo(*rig.controller.serial(), QStringLiteral("$8701%")).isEmpty());
    const int mark = rig.traceSize();
    QVERIFY(rig.cycleUntil([&] { return rig.commandsSince(mark).contains(QStringLiteral("$8700%")); }, 5000));
    QVERIFY(rig.cycleUntil([&] { return !rig.controller.plasmaOn(); }, 5000));
}

QTEST_MAIN(TestInterlock)
#include "tst_interlock.moc"
