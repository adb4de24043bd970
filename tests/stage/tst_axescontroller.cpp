// The axes controller against the board simulator over a real pseudo-terminal, and its status
// parsing on crafted answers.
#include "support/LinkSettle.h"
#include "support/BoardSim.h"
#include "support/ConfigFile.h"
#include "support/LogCapture.h"

#include "core/Configuration.h"
#include "link/SerialInterface.h"
#include "stage/AxesController.h"
#include "stage/Initialisation.h"
#include "stage/StageProtocol.h"
#include "stage/StageTest.h"
#include "stage/TeachBox.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// These entries say which bit of the status word's low byte reports what: doors bit 2, vacuum bit
// 0, N2 purge bit 1. A low byte of 05 (binary 101) therefore means doors and vacuum set and purge
// clear, which the parsing tests rely on.
const QByteArray standardConfig = "<DOOR_STATUS_BIT>2\n<VAC_STATUS_BIT>0\n<N2_PURGE_STATUS_BIT>1\n";

// Board, link and axes controller, stepped like the main window's poll cycle.
struct StageRig
{
    // The order of these members matters, because they are constructed from top to bottom and
    // destroyed in reverse. The simulator's arguments call config.profile(), so config must exist
    // before sim, and axes goes away before the link it was given a pointer to.
    ConfigFile config;
    BoardSim sim;
    SerialInterface link;
    AxesController axes;

    // An empty profile starts the simulator without arguments, so it runs on its own default
    // values. Otherwise the text goes through config.profile() and its result follows --profile on
    // the command line.
    explicit StageRig(const QByteArray &profile = QByteArray(), const QByteArray &cfg = standardConfig)
        : config(cfg),
          sim(profile.isEmpty() ? QStringList() : QStringList{QStringLiteral("--profile"), config.profile(profile)})
    {
        SerialSettings settings;
        settings.name = sim.device();
        link.configure(settings);
        link.openPort();
        axes.setSerialInterface(&link);
        // Waits for the link to go quiet after opening, so that traffic from the opening is not
        // mixed with what a test sends next.
        sim.waitFor([this] { return !link.isBusy(); });
    }

    // The sequences step first, on the status read in the cycle before, and then a new status is
    // polled and waited for. A change on the board is thus parsed in one cycle and acted on in the
    // next, which is why some tests run two cycles after pressing the button.
    void cycle()
    {
        axes.stepSequences();
        axes.pollAxisStatus();
        settle(link);
    }

    // The condition is tested before each cycle, so one that already holds runs no cycle at all.
    // It is called again at the end, so one that comes true in the last cycle before the timeout
    // still counts; the callable must bear being called repeatedly.
    bool cycleUntil(const std::function<bool()> &done, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < timeoutMs) {
            cycle();
            QTest::qWait(50);
        }
        return done();
    }

    // Starting sends the machine on its way, but it advances only in the cycles run here. The
    // result is false if the stage is not initialised within the default ten seconds.
    bool initialise()
    {
        axes.startInitialisation();
        return cycleUntil([this] { return axes.stageInitialized; });
    }

    // Commands the board received from entry `from` of the trace on, status polls left out.
    QStringList commandsSince(int from) const
    {
        // The start index is normally a traceSize() taken just before the calls under test.
        // Received lines begin with "RX ", and mid(3) cuts that off, so "RX $BD%" is returned as
        // "$BD%"; the board's own answers are skipped.
        QStringList commands;
        const QStringList trace = sim.trace();
        for (int i = from; i < trace.size(); ++i) {
            if (trace.at(i).startsWith(QLatin1String("RX ")) && trace.at(i) != QLatin1String("RX $C0%"))
                commands << trace.at(i).mid(3);
        }
        return commands;
    }
    int traceSize() const { return sim.trace().size(); }
};

// Each axis argument is itself "state;error;position", so the answer has 2 + 3 * 3 = 11 fields.
// The two status bytes come last in the parameters but first in the text: with C0 and 05 the
// answer begins "$C0C0;05;".
QString status(const QString &x, const QString &y, const QString &z, const QString &f0 = "00",
               const QString &f1 = "00")
{
    return QStringLiteral("$C0%1;%2;%3;%4;%5#").arg(f0, f1, x, y, z);
}

} // namespace

// Tests that need real traffic build their own StageRig, and those about parsing or state alone
// use a bare AxesController fed with crafted answers, so no state passes from one test to the
// next. Qt Test runs the private slots in the order declared and calls a slot ending in _data to
// fill the rows of the test it is named after.
class TestAxesController : public QObject
{
    Q_OBJECT
private slots:
    void commandsSendTheirTexts();
    void badAxisNumbersSendNothing();
    void parameterReadout();
    void parameterFailures();
    void statusParsing();
    void statusWithWrongFieldCountChangesNothing();
    void statusWordFieldsThatAreNotBytesReadZero_data();
    void statusWordFieldsThatAreNotBytesReadZero();
    void missingStatusBitKeyIsReportedOnce();
    void initialisationWaitsForEqualValidStates();
    void readyOnlyOnAStatusReadAfterTheLastMove();
    void aGuardedCommandIsDecidedWhenItsTurnComes();
    void homingRunSendsItsEightCommandsWhenReady();
    void homingAbortedDuringHomeXY();
    void homingStartedWhileInitialising();
    void twoSpotTeachingInEitherOrder_data();
    void twoSpotTeachingInEitherOrder();
    void twoSpotWaitsWithoutJoystickMode();
    void teachingEndsWhenNoSpotIsTaken();
    void stageTestAlternatesAndCounts();
};

void TestAxesController::commandsSendTheirTexts()
{
    StageRig rig;
    LogCapture log;
    // Taken after the rig is built, so whatever the opening of the link sent stays out of the
    // comparison at the end.
    const int mark = rig.traceSize();
    rig.axes.moveAxis(1, 25, 150);
    QVERIFY(log.texts(QtDebugMsg).contains(QStringLiteral("Move 1 to: 150.00 at speed: 25.00")));
    // The pin positions are set by hand instead of being read from the board. Different values for
    // exposed and buried show in the trace which of the two each pin command used.
    rig.axes.zPinsExposedPosition = 12.5;
    rig.axes.zPinsBuriedPosition = 3;
    QSignalSpy pins(&rig.axes, &AxesController::pinsStateChanged);
    rig.axes.enableStagePins();
    rig.axes.disableStagePins();
    QCOMPARE(pins.count(), 2);
    QCOMPARE(pins.at(0).at(0).toBool(), true);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Stage Pins : enabled")), 1);
    rig.axes.gameControllerMove(4, 25);
    rig.axes.gameControllerMove(0, -45);
    rig.axes.enableJoystick();
    QVERIFY(rig.axes.joystickEnabled);
    rig.axes.disableJoystick();
    QVERIFY(!rig.axes.joystickEnabled);
    rig.axes.initializeAxes();
    // One moveAxis call gives two commands, speed before position. Moves are written with two
    // decimals but pin positions in their shortest form, 12.5 and 3. Stick 4 ends up on axis 2 and
    // stick 0 on axis 0, and initializeAxes sends one command for each of the axes 0 to 2.
    QCOMPARE(rig.commandsSince(mark), (QStringList{"$B40125.00%", "$B601150.00%", "$B60212.5%", "$B6023%",
                                                   "$AB0225%", "$AB00-45%", "$BD%", "$BF%", "$B500%", "$B501%",
                                                   "$B502%"}));
}

void TestAxesController::badAxisNumbersSendNothing()
{
    StageRig rig;
    LogCapture log;
    const int mark = rig.traceSize();
    rig.axes.setAxisSpeed(3, 10);
    rig.axes.setAxisSpeed(-1, 10);
    rig.axes.movAxisAbsolute(7, 10);
    rig.axes.moveAxis(3, 10, 10);
    rig.axes.gameControllerMove(2, 50);   // not a stick that jogs
    rig.axes.stopAllAxes();
    // The stop is the one valid call here. Finding it alone in the trace shows both that the link
    // was working and that none of the five calls before it sent anything, not even the speed half
    // of moveAxis.
    QCOMPARE(rig.commandsSince(mark), QStringList{"$B3%"});
    const QStringList critical = log.texts(QtCriticalMsg);
    QVERIFY(critical.contains(QStringLiteral("Bad axis command number sent to setAxisSpeed: 3")));
    QVERIFY(critical.contains(QStringLiteral("Bad axis command number sent to setAxisSpeed: -1")));
    QVERIFY(critical.contains(QStringLiteral("Bad axis command number sent to movAxisAbsolute: 7")));
    // Five rejected calls give six critical lines, so a single call can report more than once.
    QCOMPARE(critical.size(), 6);
}

void TestAxesController::parameterReadout()
{
    StageRig rig;
    LogCapture log;
    QSignalSpy idle(&rig.axes, &AxesController::scanEndRequested);
    const int mark = rig.traceSize();
    rig.axes.readStageParameters();
    // The reads are queued on the link and answered later; the values and log lines below exist
    // only once it has settled.
    QVERIFY(settle(rig.link));
    // The firmware version is asked for first, then sixteen parameters. The order is part of the
    // expectation, so adding or moving a read means changing this list, and the count of sixteen
    // in parameterFailures() with it.
    QCOMPARE(rig.commandsSince(mark),
             (QStringList{"$A1%", "$DA106%", "$DA206%", "$DA306%", "$DA107%", "$DA207%", "$DA307%", "$DA510%",
                          "$DA520%", "$DA530%", "$DA511%", "$DA521%", "$DA543%", "$DA544%", "$DA512%", "$DA522%",
                          "$DA532%"}));
    const QStringList info = log.texts(QtInfoMsg);
    for (const char *line : {"AUX Firmware Version: 14", "X Max Pos: 300.00", "Y Max Pos: 250.00", "Z Max Speed: 25.00",
                             "Xp to Base: 200.00", "Yp to Base: 100.00", "Zp to Base: 80.00",
                             "Xs to Plasma Head: 120.00", "Z Pins Buried Position: 30.00 (mm)",
                             "Z Pins Exposed Position: 45.00 (mm)", "Z Load Position: 30.00"})
        QVERIFY2(info.contains(QLatin1String(line)), line);
    QVERIFY(log.texts(QtCriticalMsg).isEmpty());
    // The log lines above show what was reported; these checks show that the same answers were
    // also stored, in the axes and in the controller's own offsets.
    QCOMPARE(rig.axes.x()->maxPosition(), 300.0);
    QCOMPARE(rig.axes.y()->maxSpeed(), 100.0);
    QCOMPARE(rig.axes.zRelativeToBase, 80.0);
    QCOMPARE(rig.axes.yRelativeToPlasmaHead, 60.0);
    QCOMPARE(rig.axes.zPinsBuriedPosition, 30.0);
    QCOMPARE(rig.axes.x()->loadPosition(), 10.0);
    QCOMPARE(idle.count(), 1);   // the machines are set idle at the end
}

void TestAxesController::parameterFailures()
{
    StageRig rig;
    // A good readout comes first, so that there are known values for the failing ones to leave
    // alone. The log capture starts after it and sees the failures only.
    rig.axes.readStageParameters();
    QVERIFY(settle(rig.link));
    LogCapture log;

    // Bare echoes: every read is asked for twice, fails and is reported with the command and
    // listed as not read; values stay.
    QVERIFY(rig.sim.control(QStringLiteral("echo on")));
    rig.axes.readStageParameters();
    QVERIFY(settle(rig.link));
    const QStringList critical = log.texts(QtCriticalMsg).filter(QStringLiteral("Could Not"));
    // Sixteen is the seventeen commands of a full readout less the firmware version query, which
    // is not counted among the parameters. Each one is reported once, although it was asked for
    // twice.
    QCOMPARE(critical.size(), 16);
    QCOMPARE(critical.first(), QStringLiteral("Could Not get max position for X, last requestData: $DA106%"));
    QVERIFY(critical.contains(QStringLiteral("Could Not get Y relative to Plasma head, last requestData: $DA521%")));
    QCOMPARE(rig.axes.unreadParameters().size(), 16);
    QCOMPARE(rig.axes.x()->maxPosition(), 300.0);
    QCOMPARE(rig.axes.xRelativeToBase, 200.0);

    // A value that does not parse is asked for again; garbled twice, it is reported and not read,
    // and keeps its value: an offset never becomes 0 behind the operator's back.
    QVERIFY(rig.sim.control(QStringLiteral("answer")));
    QVERIFY(rig.sim.control(QStringLiteral("garble $DA510")));
    QVERIFY(rig.sim.control(QStringLiteral("garble $DA510")));
    // One garbled answer spoils the first try and leaves the second whole, while the two set for
    // $DA510 use up both tries. The test thus has one parameter that recovers and one that fails
    // in the same readout.
    QVERIFY(rig.sim.control(QStringLiteral("garble $DA106")));
    log.clear();
    rig.axes.readStageParameters();
    QVERIFY(settle(rig.link));
    QCOMPARE(rig.axes.xRelativeToBase, 200.0);
    QCOMPARE(rig.axes.x()->maxPosition(), 300.0);   // its second answer was whole
    QCOMPARE(log.texts(QtCriticalMsg).filter(QStringLiteral("Could Not")),
             QStringList{"Could Not get X relative to Base, last requestData: $DA510%"});
    // The list describes the latest readout alone: it held sixteen names after the echoes and now
    // holds one. It uses the name from the readout's log line, "Xp to Base", not the wording of
    // the error message.
    QCOMPARE(rig.axes.unreadParameters(), QStringList{"Xp to Base"});
}

void TestAxesController::statusParsing()
{
    ConfigFile config(standardConfig);
    AxesController axes;
    LogCapture log;
    QSignalSpy door(&axes, &AxesController::doorStateChanged);
    QSignalSpy ui(&axes, &AxesController::positionsRead);

    // First poll, all valid at 0.0: no position line.
    axes.parseAxisStatus(status("1F;00;0.00", "1F;00;0.00", "1F;00;0.00"));
    // The state field is hexadecimal, so 1F is 31. All three axes show the same state and it is
    // above 15, which is what makes the stage ready here.
    QCOMPARE(axes.x()->currentState(), 31);
    QVERIFY(axes.isStageReady());
    QVERIFY(!log.all().join('\n').contains(QLatin1String("Stage Xpos")));
    QCOMPARE(ui.count(), 0);

    // Joystick button and bits: C0 and 05 give C005, bits 0 (vacuum) and 2 (doors).
    axes.parseAxisStatus(status("1F;00;0.00", "1F;00;0.00", "1F;00;0.00", "C0", "05"));
    QCOMPARE(axes.ledStates, 0xC005);
    QVERIFY(axes.joystickButtonPressed);
    QVERIFY(axes.doorState);
    QVERIFY(axes.vacState);
    QVERIFY(!axes.n2State);
    // Two statuses have been parsed but one signal came: the first status, with the doors closed,
    // did not count as a change.
    QCOMPARE(door.count(), 1);
    axes.parseAxisStatus(status("1F;00;0.00", "1F;00;0.00", "1F;00;0.00", "C0", "05"));
    // The same status was parsed twice, so a count of one shows that the doors and vacuum are
    // logged when they change and not at every poll.
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Doors : open")), 1);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Vac : enabled")), 1);
    QVERIFY(log.texts(QtDebugMsg).contains(QStringLiteral("Axis CTL LEDstates:1100000000000101")));

    // A position change is logged once, with all three positions.
    axes.parseAxisStatus(status("21;00;12.50", "1F;00;0.00", "1F;00;7.25"));
    axes.parseAxisStatus(status("21;00;12.50", "1F;00;0.00", "1F;00;7.25"));
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Stage Xpos: 12.50 Ypos: 0.00 Zpos: 7.25")), 1);
    // X is now at 33 (hex 21) while Y and Z are at 31. Each state is above 15, but they differ,
    // and that alone is enough to make the stage not ready.
    QVERIFY(!axes.axesStatesEqual);
    QVERIFY(!axes.isStageReady());
    // These statuses leave the two status bytes at their default 00, so bit 2 drops from set to
    // clear and the doors are logged as closed once.
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Doors : closed")), 1);

    // Z falling to 15 makes the stage uninitialised and tells the views, with no position change.
    axes.stageInitialized = true;
    axes.parseAxisStatus(status("21;00;12.50", "1F;00;0.00", "1F;00;7.25"));   // seen as initialised
    // The earlier position changes also raised this signal; clearing the spy leaves just the one
    // caused by Z's state falling from 31 to 15.
    ui.clear();
    axes.parseAxisStatus(status("21;00;12.50", "1F;00;0.00", "0F;00;7.25"));
    QVERIFY(!axes.stageInitialized);
    QCOMPARE(ui.count(), 1);

    // Fields that do not convert become 0, with the axis's complaint.
    axes.parseAxisStatus(status("zz;00;1.00", "1F;0x;0.00", "1F;00;abc"));
    // The bad fields are spread over the axes: state of X, error of Y and position of Z. With the
    // right number of fields the answer is still taken, and each bad field is dealt with on its
    // own.
    QCOMPARE(axes.x()->currentState(), 0);
    QCOMPARE(axes.z()->currentPosition(), 0.0);
    const QStringList critical = log.texts(QtCriticalMsg);
    QVERIFY(critical.contains(QStringLiteral("Axis::setCurrentState() invalid hex conversion.  Data = zz")));
    QVERIFY(critical.contains(QStringLiteral("Axis::setCurrentError() invalid hex conversion.  Data = 0x")));
    QVERIFY(critical.contains(QStringLiteral("Axis::setCurrentPosition() invalid double conversion.  Data = abc")));
}

void TestAxesController::statusWithWrongFieldCountChangesNothing()
{
    ConfigFile config(standardConfig);
    AxesController axes;
    // Gives every checked value something other than its default, so that a wrong answer which
    // reset the controller would show in the loop below.
    axes.parseAxisStatus(status("1F;00;5.00", "1F;00;6.00", "1F;00;7.00", "C0", "04"));
    QVERIFY(axes.joystickButtonPressed);
    LogCapture log;
    // Eleven fields are expected, so the loop tries one too few, one too many and an empty answer.
    // The states and positions in the first two differ from those in hand, so even a partly
    // applied answer would be noticed.
    for (const QString &response : {QStringLiteral("$C000;00;10;00;1.00;10;00;2.00;10;00#"),          // 10 fields
                                    QStringLiteral("$C000;00;10;00;1.00;10;00;2.00;10;00;3.00;1#"),   // 12
                                    QString()}) {
        axes.parseAxisStatus(response);
        QVERIFY(axes.joystickButtonPressed);
        QVERIFY(axes.doorState);
        QCOMPARE(axes.x()->currentState(), 31);
        QCOMPARE(axes.z()->currentPosition(), 7.0);
        QCOMPARE(axes.ledStates, 0xC004);
    }
    // The parser ignores such an answer without a word. Asking again and reporting belong to the
    // poll, which is tested next.
    QVERIFY(log.all().isEmpty());

    // Through the poll, an answer cut short is asked for again; cut short twice, it is reported.
    StageRig rig;
    // One truncation is set for each try. With a single one the second answer would be whole and
    // nothing would be reported.
    QVERIFY(rig.sim.control(QStringLiteral("truncate $C0")));
    QVERIFY(rig.sim.control(QStringLiteral("truncate $C0")));
    LogCapture pollLog;
    rig.axes.pollAxisStatus();   // no '#' comes: the link gives up after a short gap
    QVERIFY(settle(rig.link));
    // The whole log text is compared, so this also says that the response reported after the
    // second failure is an empty one.
    QVERIFY(pollLog.texts(QtCriticalMsg).contains(QStringLiteral("Bad axis status response = ")));
    QVERIFY(rig.axes.stage());
}

void TestAxesController::statusWordFieldsThatAreNotBytesReadZero_data()
{
    QTest::addColumn<QString>("high");
    QTest::addColumn<QString>("low");
    QTest::addColumn<int>("ledStates");
    QTest::newRow("bytes") << "FF" << "04" << 0xFF04;
    // This fits in an int by itself, but would overflow once moved up by eight bits to become the
    // high byte. The range has to be checked before the two bytes are joined.
    QTest::newRow("high as long as an int") << "7FFFFFFF" << "04" << 0x0004;
    QTest::newRow("high beyond a byte") << "44444400" << "04" << 0x0004;
    // The first value beyond a byte: FF is 255 and still accepted, 100 is 256 and reads as zero.
    QTest::newRow("high 256") << "100" << "04" << 0x0004;
    QTest::newRow("high negative") << "-1" << "04" << 0x0004;
    // A bad field clears its own half only, so the good high byte C0 survives as 0xC000. The rows
    // above show the same for a good low byte.
    QTest::newRow("low beyond a byte") << "C0" << "7FFFFFFF" << 0xC000;
    QTest::newRow("low negative") << "01" << "-80000000" << 0x0100;
    QTest::newRow("neither converts") << "zz" << "0x" << 0;
}

// A garbled status word (noise on the line) gives 0 for the field it is in, like a field that
// does not convert: never a number no status word can be.
void TestAxesController::statusWordFieldsThatAreNotBytesReadZero()
{
    QFETCH(QString, high);
    QFETCH(QString, low);
    QFETCH(int, ledStates);
    ConfigFile config(standardConfig);
    AxesController axes;
    axes.parseAxisStatus(status("1F;00;0.00", "1F;00;0.00", "1F;00;0.00", high, low));
    QCOMPARE(axes.ledStates, ledStates);
    // The door bit is worked out from the word after the bad field was zeroed: the rows with low
    // byte 04 open the doors, and those whose low byte reads as zero leave them closed.
    QCOMPARE(axes.doorState, (ledStates & 0x4) != 0);
    QCOMPARE(axes.x()->currentState(), 31);
}

void TestAxesController::missingStatusBitKeyIsReportedOnce()
{
    // Two ways for an entry to be unusable: the vacuum bit is there but is not a number, and the
    // purge bit is absent. Both are reported with the same message.
    ConfigFile config("<DOOR_STATUS_BIT>2\n<VAC_STATUS_BIT>zero\n");
    AxesController axes;
    LogCapture log;
    // 07 sets bits 0, 1 and 2, so the door is seen as open. Vacuum and purge must stay false: an
    // entry that cannot be read must not fall back to bit 0, which is set here.
    axes.parseAxisStatus(status("1F;00;0.00", "1F;00;0.00", "1F;00;0.00", "00", "07"));
    axes.parseAxisStatus(status("1F;00;0.00", "1F;00;0.00", "1F;00;0.00", "00", "07"));
    QVERIFY(axes.doorState);
    QVERIFY(!axes.vacState);
    QVERIFY(!axes.n2State);
    // Two statuses were parsed, so a count of one shows that a bad entry is reported once and not
    // again at every poll.
    QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("Cannot find config file entry for: VAC_STATUS_BIT")), 1);
    QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("Cannot find config file entry for: N2_PURGE_STATUS_BIT")), 1);
}

void TestAxesController::readyOnlyOnAStatusReadAfterTheLastMove()
{
    // A status taken before a move says nothing of it: however ready it showed the stage, the
    // stage is ready again only on a status read after the move went out.
    AxesController axes;
    const QString atRest = status("1F;00;0.00", "1F;00;0.00", "1F;00;30.00");
    axes.parseAxisStatus(atRest);
    QVERIFY(axes.isStageReady());
    // Z was at 30.00 and is sent to 77.3. The call alone takes the readiness away, before any
    // status has shown the axis moving.
    axes.moveAxis(2, 25, 77.3f);
    QVERIFY(!axes.isStageReady());
    axes.enableStagePins();
    QVERIFY(!axes.isStageReady());
    axes.parseAxisStatus(QStringLiteral("$C0garbled#"));   // not a status: still nothing known
    QVERIFY(!axes.isStageReady());
    // At rest, but where it was: a halted axis is not an arrived one.
    axes.parseAxisStatus(atRest);
    QVERIFY(!axes.isStageReady());
    axes.parseAxisStatus(status("1F;00;0.00", "1F;00;0.00", "1F;00;77.30"));
    QVERIFY(axes.isStageReady());
}

void TestAxesController::aGuardedCommandIsDecidedWhenItsTurnComes()
{
    StageRig rig;
    // The guard holds a reference to this variable, so it answers with the value at the moment it
    // is called. That lets the test change the hazard between asking for a move and its turn on
    // the link.
    std::optional<QString> hazard;
    rig.axes.setMotionGuard([&hazard](AxesController::Motion) { return hazard; });
    // A status in hand that is no longer fresh when each command is asked for.
    const auto staleStatus = [&rig] {
        // Reads one good status and then lets it age ten milliseconds past the limit, so that the
        // next guarded command cannot be decided on it and has to read the status again.
        rig.axes.pollAxisStatus();
        QVERIFY(settle(rig.link));
        QTest::qWait(AxesController::FreshStatusMs + 10);
    };
    // What went out since mark: the first command, then the rest without the status reads.
    const auto sentSince = [&rig](int mark) {
        // The first entry is kept whatever it is, so the status read that must come ahead of a
        // move stays visible. Later status reads are dropped, since their number is not what is
        // tested.
        QStringList sent;
        const QStringList trace = rig.sim.trace();
        for (int i = mark; i < trace.size(); ++i) {
            if (trace.at(i).startsWith(QLatin1String("RX ")) && (sent.isEmpty() || trace.at(i) != QLatin1String("RX $C0%")))
                sent << trace.at(i).mid(3);
        }
        return sent;
    };
    using namespace StageProtocol;

    // The status is read again first; each move goes out at its turn, ahead of what was queued
    // after it.
    staleStatus();
    int mark = rig.traceSize();
    rig.axes.moveAxis(0, 25, 100);
    rig.axes.moveAxis(1, 25, 120);
    rig.axes.vacuumOn();
    QVERIFY(settle(rig.link));
    QCOMPARE(sentSince(mark), (QStringList{axisStatus(), setAxisSpeed(0, 25), moveAxisAbsolute(0, 100),
                                           setAxisSpeed(1, 25), moveAxisAbsolute(1, 120), vacuum(true)}));

    // Weighed on the guard as it is at its turn: a hazard that came meanwhile holds it back.
    staleStatus();
    LogCapture log;
    QSignalSpy held(&rig.axes, &AxesController::moveHeldBack);
    mark = rig.traceSize();
    rig.axes.moveAxis(0, 25, 50);
    // The hazard appears after moveAxis has returned but before the link is given time to work. A
    // check made when the move was asked for would have let it through.
    hazard = QStringLiteral("doors open");
    QVERIFY(settle(rig.link));
    // The speed command is held back together with its move; just the status read goes out. The
    // pair counts as one move held back, and the log names the command with the position.
    QCOMPARE(sentSince(mark), QStringList{axisStatus()});
    QCOMPARE(held.count(), 1);
    QCOMPARE(held.first().first().toString(), QStringLiteral("Move not sent: doors open"));
    QVERIFY(log.texts(QtWarningMsg).contains(
        QStringLiteral("Stage command not sent (doors open): ") + moveAxisAbsolute(0, 50)));

    // Asked for before a stop: nothing of it goes out after the stop, nor before it.
    hazard.reset();
    // With the hazard gone, the guard would allow both moves, so it is the stop alone that keeps
    // them from going out.
    staleStatus();
    mark = rig.traceSize();
    rig.axes.moveAxis(0, 25, 60);
    rig.axes.enableStagePins();
    rig.axes.stopAllAxes();
    QVERIFY(settle(rig.link));
    QCOMPARE(sentSince(mark), (QStringList{axisStatus(), stopAllAxes()}));
    // Still the one from before: moves dropped by a stop are not announced as held back.
    QCOMPARE(held.count(), 1);
}

void TestAxesController::initialisationWaitsForEqualValidStates()
{
    ConfigFile config(standardConfig);
    AxesController axes;   // no link: the steps send nothing, the states come from crafted answers
    QSignalSpy done(&axes, &AxesController::initialisationDone);
    QSignalSpy started(&axes, &AxesController::initialisationStarted);
    axes.startInitialisation();
    // The sequence is stepped directly, as there is no poll cycle here. The first step leaves
    // Startup and announces the start, and the machine then waits for the axis states.
    axes.initialisation()->step();
    QCOMPARE(started.count(), 1);
    QVERIFY(axes.isStageBusy());

    // States 16, 17 and 16 are each above 15 but not equal, so however often it is stepped the
    // machine must go on waiting.
    axes.parseAxisStatus(status("10;00;0.00", "11;00;0.00", "10;00;0.00"));
    for (int i = 0; i < 5; ++i)
        axes.initialisation()->step();
    axes.startInitialisation();   // ignored while waiting
    axes.initialisation()->step();
    QCOMPARE(started.count(), 1);
    QCOMPARE(done.count(), 0);

    // Hex 10 is 16, the lowest state above 15, now the same on all axes. Finishing takes two
    // steps, one to see the axes ready and one to announce it, and the signal belongs to the
    // second.
    axes.parseAxisStatus(status("10;00;0.00", "10;00;0.00", "10;00;0.00"));
    axes.initialisation()->step();   // WaitForDone sees ready
    QCOMPARE(done.count(), 0);
    axes.initialisation()->step();   // Initialized
    QCOMPARE(done.count(), 1);
    QVERIFY(axes.stageInitialized);
    QVERIFY(!axes.isStageBusy());
}

void TestAxesController::homingRunSendsItsEightCommandsWhenReady()
{
    // Distinct values make the commands readable: parking Z uses speed 20 and position 5, and the
    // load position is X 10, Y 200. They reach the controller only through readStageParameters()
    // below, so homing must not start before that.
    StageRig rig("Z_MAX_SPEED=20\nPINS_BURIED=5\nX_MAX_SPEED=100\nX_LOAD=10\nY_MAX_SPEED=100\nY_LOAD=200\n");
    rig.axes.readStageParameters();
    QVERIFY(settle(rig.link));
    QVERIFY(rig.initialise());
    LogCapture log;
    QSignalSpy started(&rig.axes, &AxesController::homingStarted);
    QSignalSpy done(&rig.axes, &AxesController::homingDone);
    const int mark = rig.traceSize();
    rig.axes.startHoming();
    QVERIFY(rig.cycleUntil([&] { return done.count() == 1; }, 15000));

    // Four pairs of speed and position: Z is parked first, then X and Y go to the load position,
    // then Z is sent to 5 again. X and Y must not move before Z is out of the way.
    QCOMPARE(rig.commandsSince(mark), (QStringList{"$B40220.00%", "$B6025.00%", "$B400100.00%", "$B60010.00%",
                                                   "$B401100.00%", "$B601200.00%", "$B40220.00%", "$B6025.00%"}));
    QCOMPARE(started.count(), 1);
    QVERIFY(!rig.axes.isStageBusy());
    QCOMPARE(rig.axes.y()->currentPosition(), 200.0);

    // Every move pair after the first starts only after a status answer showing a ready stage.
    const QStringList trace = rig.sim.trace().mid(mark);
    QString lastStatus;
    int pairs = 0;
    for (const QString &line : trace) {
        // Keeps the latest status the board had sent before each move pair, without the "TX " in
        // front. That is the last one the controller can have received when it decided to go on.
        if (line.startsWith(QLatin1String("TX $C0")))
            lastStatus = line.mid(3);
        if (line.startsWith(QLatin1String("RX $B40")) && ++pairs > 1) {
            // Cutting off "$C0" and the closing '#' leaves the eleven fields, with the axis states
            // at 2, 5 and 8. For "00;00;1F;00;5.00;1F;..." field 2 is 31, which passes.
            const QStringList f = lastStatus.mid(3).chopped(1).split(QLatin1Char(';'));
            QVERIFY2(f.value(2) == f.value(5) && f.value(5) == f.value(8) && f.value(2).toInt(nullptr, 16) > 15,
                     qPrintable(lastStatus));
        }
    }
    // Makes sure that the loop did find the moves; without it, a trace with no pairs would pass
    // unchecked.
    QCOMPARE(pairs, 4);
    for (const char *line : {"Homing Start", "Move Z at: 20.00 /sec to: 5.00", "Homing Z Parked", "Homing X & Y",
                             "Move X Speed: 100.00 /sec Move Y Speed: 100.00 /sec", "X to: 10.00 Y to: 200.00",
                             "X & Y Homed", "Homing Z", "Z to 5.00", "Z Homed"})
        QVERIFY2(log.count(QtInfoMsg, QLatin1String(line)) == 1, line);
}

void TestAxesController::homingAbortedDuringHomeXY()
{
    StageRig rig("Z_MAX_SPEED=20\nPINS_BURIED=5\n");
    rig.axes.readStageParameters();
    QVERIFY(settle(rig.link));
    QVERIFY(rig.initialise());
    LogCapture log;
    QSignalSpy done(&rig.axes, &AxesController::homingDone);
    // Load Pos. switched off right as the machine enters HomeXY.
    connect(&rig.axes, &AxesController::stageMessage, this, [&](const QString &text) {
        // The signal comes while the machine is still inside its step, so the abort arrives in the
        // middle of a transition and not neatly between two cycles.
        if (text == QLatin1String("Z - Parked"))
            rig.axes.stopHoming();
    });
    const int mark = rig.traceSize();
    rig.axes.startHoming();
    QVERIFY(rig.cycleUntil([&] { return done.count() == 1; }));
    // One cycle more after the end, so that a late command or a second homingDone would show up in
    // the checks below.
    rig.cycle();
    // The first pair is homing's own parking of Z. The abort then stops all axes and parks Z
    // again, and no $B400 or $B401 follows: X and Y were never sent on their way.
    QCOMPARE(rig.commandsSince(mark), (QStringList{"$B40220.00%", "$B6025.00%", "$B3%", "$B40220.00%", "$B6025.00%"}));
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Operator Abort Homing")), 1);
    QCOMPARE(done.count(), 1);
    QVERIFY(!rig.axes.isStageBusy());

    // Shutdown from Idle also stops and parks.
    const int again = rig.traceSize();
    rig.axes.stopHoming();
    rig.cycle();
    QCOMPARE(rig.commandsSince(again), (QStringList{"$B3%", "$B40220.00%", "$B6025.00%"}));
}

void TestAxesController::homingStartedWhileInitialising()
{
    StageRig rig;
    rig.axes.readStageParameters();
    QVERIFY(settle(rig.link));
    QSignalSpy initDone(&rig.axes, &AxesController::initialisationDone);
    QSignalSpy homingStarted(&rig.axes, &AxesController::homingStarted);
    QSignalSpy homingDone(&rig.axes, &AxesController::homingDone);
    rig.axes.startInitialisation();
    rig.cycle();                                 // Startup: the initialisation commands
    rig.axes.startHoming();       // homing waits in its Startup
    QVERIFY(rig.cycleUntil([&] { return homingStarted.count() == 1; }));
    // In the cycle the axes became ready, the ISM saw it first and homing then stopped the ISM.
    QVERIFY(rig.cycleUntil([&] { return homingDone.count() == 1; }, 15000));
    // Initialisation needs one step to see the axes ready and another to announce it. Homing stops
    // it between the two, so neither the signal nor stageInitialized ever comes.
    QCOMPARE(initDone.count(), 0);
    QVERIFY(!rig.axes.stageInitialized);
    QVERIFY(!rig.axes.isStageBusy());
}

void TestAxesController::twoSpotTeachingInEitherOrder_data()
{
    QTest::addColumn<QPointF>("first");
    QTest::addColumn<QPointF>("second");
    // The corners are the same in both rows, so both must give the same limits; only the order in
    // which they are taught differs.
    QTest::newRow("near corner first") << QPointF(50, 30) << QPointF(150, 80);
    QTest::newRow("far corner first") << QPointF(150, 80) << QPointF(50, 30);
}

void TestAxesController::twoSpotTeachingInEitherOrder()
{
    QFETCH(QPointF, first);
    QFETCH(QPointF, second);
    StageRig rig;
    rig.axes.readStageParameters();
    QVERIFY(settle(rig.link));
    QVERIFY(rig.initialise());
    QSignalSpy xLimits(&rig.axes, &AxesController::xLimitsChanged);
    QSignalSpy yLimits(&rig.axes, &AxesController::yLimitsChanged);
    QSignalSpy done(&rig.axes, &AxesController::teachingDone);
    const int mark = rig.traceSize();
    rig.axes.startTwoSpotTeaching();
    rig.cycle();
    QVERIFY(rig.axes.joystickEnabled);

    const auto teach = [&](QPointF corner) {
        // Guarded moves stand in for the operator driving the stage by joystick. The corners are
        // whole numbers, so the positions read back can be compared exactly.
        rig.axes.moveAxis(0, 100, corner.x());
        rig.axes.moveAxis(1, 100, corner.y());
        QVERIFY(rig.cycleUntil([&] { return rig.axes.isStageReady() && rig.axes.y()->currentPosition() == corner.y()
                                            && rig.axes.x()->currentPosition() == corner.x(); }));
        QVERIFY(rig.sim.control(QStringLiteral("button on")));
        // The first cycle polls the pressed button, the second steps the teaching on it. The
        // release gets two cycles as well, so the button has been seen up before the next corner
        // is taught.
        rig.cycle();
        rig.cycle();
        QVERIFY(rig.sim.control(QStringLiteral("button off")));
        rig.cycle();
        rig.cycle();
    };
    teach(first);
    // One corner does not make a box, so no limits may go out yet.
    QCOMPARE(xLimits.count(), 0);
    teach(second);
    QVERIFY(rig.cycleUntil([&] { return done.count() == 1; }));

    // Base offsets X 200, Y 100: the corners are 150/70 and 50/20 in the recipe's frame.
    QCOMPARE(xLimits.count(), 1);
    // Each limit is the base offset less the stage position: X gives 200 - 50 = 150 and 200 - 150
    // = 50, Y gives 100 - 30 = 70 and 100 - 80 = 20. The subtraction turns the order round, and
    // the smaller value is sent first whichever corner was taught first.
    QCOMPARE(xLimits.first(), (QVariantList{50.0, 150.0}));
    QCOMPARE(yLimits.first(), (QVariantList{20.0, 70.0}));
    QVERIFY(!rig.axes.joystickEnabled);
    QVERIFY(!rig.axes.isTwoSpotRunning());
    const QStringList commands = rig.commandsSince(mark);
    // Joystick mode brackets the whole run: it is switched on before anything else and off as the
    // last command, so the board's joystick is not left live.
    QCOMPARE(commands.first(), QStringLiteral("$BD%"));
    QCOMPARE(commands.last(), QStringLiteral("$BF%"));
}

void TestAxesController::teachingEndsWhenNoSpotIsTaken()
{
    // Nobody takes a spot: teaching does not wait for ever with the board's joystick live.
    StageRig rig;
    rig.axes.readStageParameters();
    QVERIFY(settle(rig.link));
    QVERIFY(rig.initialise());
    // Shortened to 400 ms so that the test need not wait out the usual limit.
    rig.axes.teachBox()->setSpotTimeout(400);
    QSignalSpy status(&rig.axes, &AxesController::stageMessage);
    const int mark = rig.traceSize();
    rig.axes.startTwoSpotTeaching();
    rig.cycle();
    QVERIFY(rig.axes.joystickEnabled);
    QTest::qWait(200);
    rig.cycle();
    // About half the time has gone by, and teaching must still be waiting; this tells a timeout
    // from teaching that ends at once.
    QVERIFY(rig.axes.isTwoSpotRunning());
    QVERIFY(rig.cycleUntil([&] { return !rig.axes.isTwoSpotRunning(); }, 3000));
    QVERIFY(!rig.axes.joystickEnabled);
    // Nothing but joystick on and off: giving up moves no axis and sends no stop.
    QCOMPARE(rig.commandsSince(mark), (QStringList{"$BD%", "$BF%"}));
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Teaching the scan box stopped: no spot taken within 0.4 s"));
}

void TestAxesController::twoSpotWaitsWithoutJoystickMode()
{
    StageRig rig;
    rig.axes.readStageParameters();
    QVERIFY(settle(rig.link));
    QVERIFY(rig.initialise());
    QSignalSpy xLimits(&rig.axes, &AxesController::xLimitsChanged);
    rig.axes.startTwoSpotTeaching();
    rig.cycle();
    // Drops the controller's joystick flag while teaching goes on. From here a pressed button must
    // not be taken as a spot.
    rig.axes.forgetJoystickMode();   // as the door-open handling does
    QVERIFY(rig.sim.control(QStringLiteral("button on")));
    // Two cycles are enough to take a spot in twoSpotTeachingInEitherOrder(), so four leave ample
    // room for a wrong one to be taken.
    for (int i = 0; i < 4; ++i)
        rig.cycle();
    QVERIFY(rig.axes.joystickButtonPressed);
    QVERIFY(rig.axes.isTwoSpotRunning());
    // Still the default point (0, 0): the button was seen as pressed, yet no position was stored.
    QCOMPARE(rig.axes.teachBox()->firstSpot(), QPointF());
    rig.axes.abandonTeaching();
    QVERIFY(!rig.axes.isTwoSpotRunning());
}

void TestAxesController::stageTestAlternatesAndCounts()
{
    // Short travels at high speed keep each move brief. The ranges differ from axis to axis, so a
    // target belonging to the wrong axis would show in the commands.
    StageRig rig("X_MAX_POS=30\nY_MAX_POS=20\nZ_MAX_POS=10\nX_MAX_SPEED=100\nY_MAX_SPEED=100\nZ_MAX_SPEED=50\n");
    rig.axes.readStageParameters();
    QVERIFY(settle(rig.link));
    QVERIFY(rig.initialise());
    LogCapture log;
    const int mark = rig.traceSize();
    rig.axes.startStageTest();
    QVERIFY(rig.cycleUntil([&] { return rig.axes.stageTest()->moves(0) == 3; }, 20000));
    rig.axes.stopStageTest();
    rig.cycle();
    QVERIFY(!rig.axes.isStageTestRunning());

    const QStringList commands = rig.commandsSince(mark);
    QStringList xMoves, zMoves;
    // A speed command is read together with the position that follows it, so the loop stops one
    // short of the end to keep at(i + 1) within the list.
    for (int i = 0; i + 1 < commands.size(); ++i) {
        if (commands.at(i).startsWith(QLatin1String("$B400")))
            xMoves << commands.at(i) + commands.at(i + 1);
        if (commands.at(i).startsWith(QLatin1String("$B402")))
            zMoves << commands.at(i + 1);
    }
    // X goes to its maximum of 30, back to 0 and out again, with the speed sent anew each time.
    // Exactly three moves are expected, as the test is stopped when the counter for axis 0 reaches
    // three.
    QCOMPARE(xMoves, (QStringList{"$B400100.00%$B60030.00%", "$B400100.00%$B6000.00%", "$B400100.00%$B60030.00%"}));
    // Each axis alternates at its own pace, and Z has the shortest way. How many moves it fits in
    // depends on timing, so there is a lower bound and then a check of the first five.
    QVERIFY(zMoves.size() >= 5);
    QCOMPARE(zMoves.mid(0, 5), (QStringList{"$B60210.00%", "$B6020.00%", "$B60210.00%", "$B6020.00%", "$B60210.00%"}));
    // Stopping the test also stops the axes, and no move may follow that stop.
    QCOMPARE(commands.last(), QStringLiteral("$B3%"));

    const QStringList info = log.texts(QtInfoMsg);
    QVERIFY(info.indexOf(QStringLiteral("X movements: 0")) < info.indexOf(QStringLiteral("X movements: 1")));
    QVERIFY(info.indexOf(QStringLiteral("Stage Test - Max X")) < info.indexOf(QStringLiteral("X movements: 0")));
    QVERIFY(info.contains(QStringLiteral("Z movements: 0")));
    QVERIFY(info.contains(QStringLiteral("Stage Test Shutting Down")));
    QCOMPARE(info.first(), QStringLiteral("Stage Test Started"));
}

// Supplies main() with an application object and runs the class above. The generated .moc is
// included after it because the class has Q_OBJECT and is declared in a source file rather than a
// header.
QTEST_MAIN(TestAxesController)
#include "tst_axescontroller.moc"
