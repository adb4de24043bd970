// Faults on the line, injected through the board simulator's control channel, against the
// whole controller polled as the main window polls it.
#include "process/ScanFixtures.h"

#include "support/LogCapture.h"

#include "link/SerialInterface.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

enum class Phase { Idle, Scan };

// The operator's lines: the interlock's and the link's messages.
struct Messages
{
    explicit Messages(PlasmaController &c)
    {
        QObject::connect(c.interlock(), &Interlock::message, [this](const QString &t) { lines << t; });
    }
    QStringList lines;
};

bool startScan(ProcessRig &rig)
{
    useRecipe(rig, {workedStep()});
    rig.controller.RunRecipe(true);
    return rig.cycleUntil([&] { return rig.controller.scanState() == QLatin1String("ScanColSubstate"); });
}

// After a fault the program must still be in step with the board: what the board raises is seen
// within two poll cycles.
void eventsStillSeen(ProcessRig &rig)
{
    PlasmaController &c = rig.controller;
    struct Check
    {
        const char *raise;
        const char *clear;
        std::function<bool()> seen;
    };
    const Check checks[] = {
        {"door open", "door closed", [&] { return c.axes()->doorState; }},
        {"abort 3", "abort 0", [&] { return c.abortActive(); }},
        {"estop on", "estop off", [&] { return c.estopOpen(); }},
    };
    for (const Check &check : checks) {
        QVERIFY(rig.sim.control(QLatin1String(check.raise)));
        int cycles = 0;
        while (!check.seen() && cycles < 2) {
            rig.cycle();
            ++cycles;
        }
        QVERIFY2(check.seen(), check.raise);
        QVERIFY(rig.sim.control(QLatin1String(check.clear)));
        QVERIFY(rig.cycleUntil([&] { return !check.seen(); }, 3000));
    }
}

} // namespace

class TestLinkFaults : public QObject
{
    Q_OBJECT
private slots:
    void faultsKeepTheLinkInStep_data();
    void faultsKeepTheLinkInStep();
    void echoOnlyWhilePolling();
    void echoOnlyAtStartUp();
    void garbledReadOutIsAskedAgain();
    void lateAnswers_data();
    void lateAnswers();
    void simulatorKilled();
    void silentBoardIsToldToStop();
    void slowBoardStopsAndHoldsBack();
};

void TestLinkFaults::faultsKeepTheLinkInStep_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("phase");
    const char *faults[] = {
        "stray X1#",                  // after an answer, in the same burst
        "stray before X1#",           // before an answer
        "stray inside X1#",           // in the middle of an answer
        "stray $8B000B#",             // a whole frame that looks like another command's answer
        "stray before $C003;00;10;00;1.00;10;00;2.00;10;00;3.00#",
        "truncate $91",               // a status answer cut short, without its '#'
        "truncate $C0",
        "garble $91",                 // a status answer whose values are overwritten
        "garble $C0",
        "truncate $B6",               // the answer to a move cut short
        "garble $B4",
    };
    for (const char *fault : faults) {
        QTest::addRow("%s, idle", fault) << QString::fromLatin1(fault) << int(Phase::Idle);
        QTest::addRow("%s, during a scan", fault) << QString::fromLatin1(fault) << int(Phase::Scan);
    }
}

void TestLinkFaults::faultsKeepTheLinkInStep()
{
    QFETCH(QString, fault);
    QFETCH(int, phase);
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    PlasmaController &c = rig.controller;
    if (Phase(phase) == Phase::Scan)
        QVERIFY(startScan(rig));
    Messages messages(c);
    LogCapture log;
    const int before = c.serial()->droppedAnswers();
    const int mark = rig.traceSize();
    QVERIFY(rig.sim.control(fault));
    // Let the fault meet the command it was aimed at (a move comes within a few cycles of a scan).
    const bool aimedAtMoves = fault.contains(QLatin1String("$B"));
    if (aimedAtMoves && Phase(phase) == Phase::Idle)
        return;   // no move goes out while idle: nothing to meet
    if (aimedAtMoves)
        rig.cycleUntil([&] { return c.serial()->droppedAnswers() > before; }, 10000);
    for (int i = 0; i < 4; ++i)
        rig.cycle();

    // The link stayed open and in step; the fault was dropped, never parsed.
    QVERIFY(c.isOpen());
    QVERIFY(c.serial()->answersInStep());
    QVERIFY2(c.serial()->droppedAnswers() > before || log.all().join('\n').contains(QLatin1String("Noise on the line"))
                 || log.all().join('\n').contains(QLatin1String("No answer of its own")),
             qPrintable(rig.sim.trace().mid(mark).join('\n')));
    QCOMPARE(c.statusWord() & ~0x1, 0);   // no abort, no emergency stop read from a stray frame
    QVERIFY(!c.abortActive());

    // One clear line for the operator.
    QCOMPARE(messages.lines.filter(QStringLiteral("Line fault")).size(), 1);
    QVERIFY2(messages.lines.filter(QStringLiteral("not answering")).isEmpty(), qPrintable(messages.lines.join(" | ")));

    // A scan goes on with its moves as they were meant (the next row, at the recipe speed).
    if (Phase(phase) == Phase::Scan) {
        QVERIFY(rig.cycleUntil([&] { return rig.commandsSince(mark).contains(QStringLiteral("$B600212.50%")); }, 20000));
        QVERIFY(c.scanState() != QLatin1String("Idle"));
        c.abandonScan();
        c.RunRecipe(false);
    }
    eventsStillSeen(rig);
}

void TestLinkFaults::echoOnlyWhilePolling()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    PlasmaController &c = rig.controller;
    QVERIFY(startScan(rig));
    Messages messages(c);
    QSignalSpy inStep(c.serial(), &SerialInterface::answersInStepChanged);
    const int echoMark = rig.traceSize();
    QVERIFY(rig.sim.control(QStringLiteral("echo on")));
    QVERIFY(rig.cycleUntil([&] { return !c.serial()->answersInStep(); }, 5000));
    rig.cycle();
    // From the first read without an answer of its own, no move: it would be decided on a stage
    // the program no longer sees.
    for (const QString &command : rig.commandsSince(echoMark))
        QVERIFY2(!command.startsWith(QLatin1String("$B6")) && !command.startsWith(QLatin1String("$B40")), qPrintable(command));
    // The tool's state is unknown: the tower is not green, the scan stopped, the plasma asked off.
    QCOMPARE(c.lightTower()->state(), LightState::Red);
    QCOMPARE(c.scanState(), QStringLiteral("Idle"));
    QCOMPARE(messages.lines.filter(QStringLiteral("Scan aborted: board not answering properly")).size(), 1);
    QVERIFY(!c.interlock()->permits(Interlock::Start::Recipe));
    const int mark = rig.traceSize();
    for (int i = 0; i < 5; ++i)
        rig.cycle();
    for (const QString &command : rig.commandsSince(mark))
        QVERIFY2(!command.startsWith(QLatin1String("$B6")) && command != QLatin1String("$8701%"), qPrintable(command));

    // Answers in step again: it says so, and the tool can be used once the stage is initialised.
    QVERIFY(rig.sim.control(QStringLiteral("answer")));
    QVERIFY(rig.cycleUntil([&] { return c.serial()->answersInStep(); }, 5000));
    QCOMPARE(inStep.count(), 2);
    QCOMPARE(inStep.last().at(0).toBool(), true);
    eventsStillSeen(rig);
}

void TestLinkFaults::echoOnlyAtStartUp()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    PlasmaController &c = rig.controller;
    QVERIFY(rig.sim.control(QStringLiteral("echo on")));
    LogCapture log;
    c.readControllerParameters(true);
    c.axes()->readStageParameters();
    QVERIFY(rig.settle());
    QVERIFY(rig.sim.control(QStringLiteral("answer")));

    // Every value was asked for twice and is listed as not read; none became 0 silently.
    QVERIFY(c.unreadValues().contains(QStringLiteral("maximum RF power")));
    QVERIFY(c.unreadSetpointBounds().contains(QStringLiteral("MFC 1 range")));
    QVERIFY(c.axes()->unreadParameters().contains(QStringLiteral("X Max Speed")));
    QCOMPARE(c.axes()->unreadParameters().size(), 16);
    QVERIFY(log.texts(QtCriticalMsg).contains(QStringLiteral("Could Not get max speed for X, last requestData: $DA107%")));
    QVERIFY(!log.all().join('\n').contains(QLatin1String("CTL Firmware Version: #")));
    // A bare echo is no answer to a read: the link is not taken as in step on it.
    QVERIFY(!log.all().join('\n').contains(QLatin1String("AUX Firmware Version: #")));
    QVERIFY(!c.serial()->answersInStep());

    // What needs them cannot start, and says why.
    QVERIFY(rig.cycleUntil([&] { return c.serial()->answersInStep(); }));
    c.axes()->startInitialisation();
    QVERIFY(rig.cycleUntil([&] { return c.axes()->stageInitialized; }));
    const auto motion = c.interlock()->refusal(Interlock::Start::StageTest);
    QVERIFY(motion && motion->startsWith(QLatin1String("not read from the board: X Max Pos")));
    const auto plasma = c.interlock()->refusal(Interlock::Start::PlasmaOnly);
    QVERIFY(plasma && plasma->contains(QLatin1String("maximum RF power")));
    const int mark = rig.traceSize();
    c.RunRecipe(true);
    QVERIFY(!rig.commandsSince(mark).contains(QStringLiteral("$8701%")));
    eventsStillSeen(rig);
}

void TestLinkFaults::garbledReadOutIsAskedAgain()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    PlasmaController &c = rig.controller;
    // Once: the second asking gets the value. Twice: the value is not read and nothing is stored.
    QVERIFY(rig.sim.control(QStringLiteral("garble $DA107")));
    QVERIFY(rig.sim.control(QStringLiteral("garble $220017")));
    QVERIFY(rig.sim.control(QStringLiteral("garble $220017")));
    QVERIFY(rig.sim.control(QStringLiteral("truncate $220009")));
    c.readControllerParameters(true);
    c.axes()->readStageParameters();
    QVERIFY(rig.settle());
    QCOMPARE(c.axes()->x()->maxSpeed(), 100.0);
    QVERIFY(c.axes()->unreadParameters().isEmpty());
    QCOMPARE(c.mfcList().size(), 4);                    // the MFC count, asked again after a cut answer
    QCOMPARE(c.unreadSetpointBounds(), QStringList{"maximum RF power"});
    QCOMPARE(c.pwr()->maxForwardWatts(), 0);            // never a garbled number
    QVERIFY(c.serial()->isOpen());
    QVERIFY(c.serial()->answersInStep());
}

void TestLinkFaults::lateAnswers_data()
{
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<bool>("linkKept");
    QTest::newRow("2900 ms: still within the board's time") << 2900 << true;
    QTest::newRow("3100 ms: the board is taken as gone") << 3100 << false;
}

void TestLinkFaults::lateAnswers()
{
    QFETCH(int, lateMs);
    QFETCH(bool, linkKept);
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    PlasmaController &c = rig.controller;
    Messages messages(c);
    QSignalSpy timeouts(c.serial(), &SerialInterface::readTimeoutError);
    QSignalSpy slow(c.serial(), &SerialInterface::answersSlowChanged);
    LogCapture log;
    QVERIFY(rig.sim.control(QStringLiteral("late %1").arg(lateMs)));
    rig.cycle();
    QVERIFY(rig.sim.control(QStringLiteral("answer")));
    QCOMPARE(c.isOpen(), linkKept);
    if (linkKept) {
        QCOMPARE(timeouts.count(), 0);
        QVERIFY(c.serial()->answersInStep());
        QVERIFY(messages.lines.isEmpty());
        // Kept, but the operator is told that the tool's state is now seen late, once.
        QCOMPARE(slow.count(), 1);
        QCOMPARE(log.texts(QtWarningMsg).filter(QStringLiteral("Board answering slowly: 2.9 s for $91%")).size(), 1);
        eventsStillSeen(rig);
        QVERIFY(!c.serial()->answersSlow());   // prompt again once the board is
        QCOMPARE(slow.count(), 2);
        return;
    }
    // The late answer is never taken for the next command's: the link is closed, and the one
    // message is the time-out (logged before any box could wait for the operator).
    QCOMPARE(timeouts.count(), 1);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Comms error: $91%")), 1);
    QCOMPARE(messages.lines, QStringList{"Interlock: board not answering"});
    const int mark = rig.traceSize();
    rig.cycle();
    QCOMPARE(rig.commandsSince(mark), QStringList());
}

void TestLinkFaults::simulatorKilled()
{
    auto rig = std::make_unique<ProcessRig>(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig->startUp());
    PlasmaController &c = rig->controller;
    QVERIFY(startScan(*rig));
    Messages messages(c);
    QSignalSpy timeouts(c.serial(), &SerialInterface::readTimeoutError);
    QVERIFY(rig->sim.control(QStringLiteral("quit")));
    QVERIFY(rig->cycleUntil([&] { return !c.isOpen(); }, 8000));
    QCOMPARE(timeouts.count(), 1);
    QCOMPARE(c.scanState(), QStringLiteral("Idle"));
    QCOMPARE(messages.lines.filter(QStringLiteral("board not answering")).size(), 1);
}

// A board that stops answering in the middle of a scan may still be listening: before the line is
// closed it is told to put the plasma out, to stop the stage and to leave joystick mode, and the
// log says so.
void TestLinkFaults::silentBoardIsToldToStop()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    PlasmaController &c = rig.controller;
    QVERIFY(startScan(rig));
    LogCapture log;
    QVERIFY(rig.sim.control(QStringLiteral("silent")));
    const int mark = rig.traceSize();
    QVERIFY(rig.cycleUntil([&] { return !c.isOpen(); }, 8000));
    const QStringList sent = rig.commandsSince(mark);
    QVERIFY2(sent.size() >= 3, qPrintable(sent.join(QLatin1Char(' '))));
    QCOMPARE(sent.mid(sent.size() - 3), (QStringList{"$8700%", "$B3%", "$BF%"}));
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Sent before closing the line: $8700% $B3% $BF%")), 1);
    const QStringList lines = log.texts(QtInfoMsg);
    const auto lineAt = [&](const QString &start) {
        return std::find_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(start); }) - lines.begin();
    };
    QVERIFY(lineAt(QStringLiteral("Comms error: ")) < lineAt(QStringLiteral("Sent before closing")));
}

// A board that answers a second or more late shows the doors seconds late: what runs is stopped
// as for a board out of step, and nothing starts until it answers promptly again.
void TestLinkFaults::slowBoardStopsAndHoldsBack()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    PlasmaController &c = rig.controller;
    QVERIFY(startScan(rig));
    Messages messages(c);
    const int mark = rig.traceSize();
    QVERIFY(rig.sim.control(QStringLiteral("late 1200")));
    QVERIFY(rig.cycleUntil([&] { return c.scanState() == QLatin1String("Idle"); }, 20000));
    const QStringList sent = rig.commandsSince(mark);
    QVERIFY2(sent.contains(QStringLiteral("$8700%")) && sent.contains(QStringLiteral("$B3%")), qPrintable(sent.join(' ')));
    QVERIFY2(!messages.lines.filter(QStringLiteral("board answering slowly")).isEmpty(), qPrintable(messages.lines.join('\n')));
    QCOMPARE(c.interlock()->refusal(Interlock::Start::PlasmaOnly),
             std::optional<QString>(QStringLiteral("board answering slowly (its state is seen late)")));

    // Prompt again: the slow board no longer holds anything back (the stage still wants its
    // initialisation after the stop).
    QVERIFY(rig.sim.control(QStringLiteral("answer")));
    QVERIFY(rig.cycleUntil([&] { return !c.serial()->answersSlow(); }, 20000));
    QCOMPARE(c.interlock()->refusal(Interlock::Start::PlasmaOnly), std::nullopt);
}

QTEST_MAIN(TestLinkFaults)
#include "tst_linkfaults.moc"
