// The process controller against the board simulator: start-up read-out, status and aborts,
// light tower, setpoints and recipe steps.
#include "support/LinkSettle.h"
#include "support/LogCapture.h"
#include "support/ProcessRig.h"

#include "link/SerialInterface.h"
#include "recipe/PlasmaRecipe.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

// These commands are compared as an ordered list, so moving one read in the controller fails the
// test. The first 21, up to "$8C%", are sent with or without a stage. The last three, "$DA540%" to
// "$DA542%", are the head geometry, and startupReadout cuts them off with mid(0, 21).
const QStringList readoutCommands{"$8F%", "$220009%", "$220011%", "$22002D%", "$22002E%", "$22002F%", "$220030%",
                                  "$220031%", "$220032%", "$220036%", "$220037%", "$220038%", "$220039%", "$22003A%",
                                  "$22003B%", "$22003D%", "$220017%", "$22003C%", "$89%", "$8700%", "$8C%",
                                  "$DA540%", "$DA541%", "$DA542%"};

// A "$91" answer with the given status word and the thirteen fields of a quiet tool.
QString statusAnswer(const QString &word, int fields = 13)
{
    QStringList parts{QStringLiteral("$91") + word};
    // Fifteen values are kept although a full answer has thirteen, so that mid(0, fields) can
    // build an answer that is too long as well as one that is too short. With 14 fields the first
    // spare "0" is added; with 12 the last of the thirteen is dropped.
    const QStringList values{"47.50", "298", "6", "0", "10.00", "5.00", "1.00", "0.50", "0.00", "0.00", "31.5", "0", "0",
                             "0", "0"};
    parts << values.mid(0, fields);
    return parts.join(QLatin1Char(';')) + QLatin1Char('#');
}

} // namespace

namespace {

// What the board says of its stage: 1 installed, 0 not, -1 no answer in time.
int stageInstalled(PlasmaController &controller)
{
    // The -1 survives if the callback has not run within 10000 ms. A timeout therefore matches
    // neither the expected 1 nor the expected 0, and cannot pass for an answer.
    int installed = -1;
    controller.readStageInstalled([&installed](bool yes) { installed = yes ? 1 : 0; });
    waitUntil([&installed] { return installed >= 0; }, 10000);
    return installed;
}

} // namespace

// Qt Test runs the private slots as separate tests, except lightTower_data, which only supplies
// the rows for lightTower. The class has no fields: each test builds its own rig or controller, so
// no test relies on what another left behind.
class TestPlasmaController : public QObject
{
    Q_OBJECT
private slots:
    void startupReadout();
    void startupReadoutFailures();
    void mfcCountAboveSixIsCut();
    void stageInstalledAndConnect();
    void statusFieldsNeedExactlyThirteen();
    void plasmaBitReportedOnce();
    void emergencyStopIsSeenAndReleased();
    void abortCodes();
    void missingStatusBitKeys();
    void lightTower_data();
    void lightTower();
    void setpointCommands();
    void aStopForWhatAnAnswerShowedGoesBeforeTheRestOfTheCycle();
    void loadingAStep();
    void stepWithoutTuner2();
    void scanBoxFromWafer();
    void laserTripClearsTheCollisionPass();
};

void TestPlasmaController::startupReadout()
{
    ProcessRig rig;
    LogCapture log;
    QSignalSpy mfcs(&rig.controller, &PlasmaController::mfcCountRead);
    QSignalSpy execution(&rig.controller, &PlasmaController::recipeExecutionStateChanged);
    // The mark is taken before the read-out, so the comparison below covers only what this call
    // makes the controller send.
    const int mark = rig.traceSize();
    rig.controller.readControllerParameters(true);
    // The read-out goes over the serial link, so the trace, the signals and the stored values are
    // checked only once the link has settled.
    QVERIFY(settle(*rig.controller.serial()));
    QCOMPARE(rig.commandsSince(mark), readoutCommands);

    QCOMPARE(mfcs.count(), 1);
    QCOMPARE(mfcs.first().at(0).toInt(), 4);
    QCOMPARE(rig.controller.mfcList().size(), 4);
    // findMFC() takes the MFC's number, counted from 1, while mfcList() is indexed from 0. With
    // four MFCs, findMFC(4) is the last one and is the same line as mfcList().at(3); findMFC(5)
    // finds nothing.
    QVERIFY(rig.controller.findMFC(4));
    QVERIFY(!rig.controller.findMFC(5));
    QCOMPARE(rig.controller.mfcList().at(0)->range(), 20.0);
    QCOMPARE(rig.controller.mfcList().at(3)->range(), 2.0);
    QCOMPARE(rig.controller.tuner2()->recipePosition(), 50.0);
    QCOMPARE(rig.controller.pwr()->maxForwardWatts(), 600);
    QCOMPARE(rig.controller.pwr()->recipeWatts(), 100);
    QVERIFY(rig.controller.tuner1()->autoTune());
    QCOMPARE(rig.controller.head()->slitLength(), 30.0);
    QCOMPARE(rig.controller.head()->safetyGap(), 1.0);
    QCOMPARE(execution.count(), 1);

    const QStringList info = log.texts(QtInfoMsg);
    const QStringList expected{"CTL Firmware Version: 21", "Number of MFC's: 4", "Loaded MFC 1 Range: 20.00",
                               "Loaded MFC 4 Range: 2.00", "Loaded MB Setpoint: 050.000 %",
                               "Loaded max RF Power Forward", "Loaded RF Setpoint: 100",
                               "Loaded Tuner Auto Setting: 01", "Execute Recipe : Disabled",
                               "Loaded current temperature: 25.0", "Plasma Head Slit Length: 30.00 (mm)",
                               "Plasma Head Slit Width: 2.00 (mm)", "Plasma safety gap: 1.00 (mm)"};
    // Starting at -1 makes one comparison check both presence and order. indexOf() gives -1 for a
    // missing line, which is never greater than the last position found, so even a missing first
    // line fails. Other messages may stand between the expected ones.
    int at = -1;
    for (const QString &line : expected) {
        const int found = info.indexOf(line);
        QVERIFY2(found > at, qPrintable(line));
        at = found;
    }
    // Ranges of MFC positions the board does not have are read but not applied.
    QVERIFY(!info.contains(QStringLiteral("Loaded MFC 5 Range: 1.00")));
    QVERIFY(!info.contains(QStringLiteral("Batch Logging active")));
    QVERIFY(log.texts(QtCriticalMsg).isEmpty());

    // Without a stage the head geometry is not read.
    const int again = rig.traceSize();
    rig.controller.readControllerParameters(false);
    QVERIFY(settle(*rig.controller.serial()));
    QCOMPARE(rig.commandsSince(again), readoutCommands.mid(0, 21));
}

void TestPlasmaController::startupReadoutFailures()
{
    ProcessRig rig;
    // With the echo on, the board's answers carry no value, so each read in the start-up sequence
    // fails while the link itself goes on working.
    QVERIFY(rig.sim.control(QStringLiteral("echo on")));
    LogCapture log;
    QSignalSpy mfcs(&rig.controller, &PlasmaController::mfcCountRead);
    rig.controller.readControllerParameters(true);
    QVERIFY(settle(*rig.controller.serial()));
    QCOMPARE(mfcs.count(), 0);
    // The count never arrived, so the list keeps its six entries instead of shrinking to four.
    // That is why complaints for MFC 5 and 6 are expected here.
    QCOMPARE(rig.controller.mfcList().size(), 6);
    const QStringList critical = log.texts(QtCriticalMsg);
    // Of the six range complaints only the first and the last are spelled out; the total of 23
    // below accounts for those in between.
    const QStringList expected{
        "Could Not set # of MFCs, last requestData: $220009%",
        "Could Not retrieve Batch Logging, last requestData sent: $220011%",
        "Could Not retrieve MFC 1 range, last requestData sent: $22002D%",
        "Could Not retrieve MFC 6 range, last requestData sent: $220032%",
        "Could Not retrieve MB tuner setpoint, last requestData sent: $22003D%",
        "Could Not retrieve temperature, last requestData sent: $8C%",
        "Could Not get Plasma head slit length, last requestData: $DA540%",
        "Could Not get Plasma head slit width, last requestData: $DA541%",
        "Could Not get Plasma head safety gap, last requestData: $DA542%"};
    for (const QString &line : expected)
        QVERIFY2(critical.contains(line), qPrintable(line + QStringLiteral("\n in:\n") + critical.join('\n')));
    // Every value is asked for twice and every one that still does not come is said, whether its
    // answer was too short or did not convert: the firmware, the count, batch logging, six ranges
    // and six stored flows (the count being unknown, six lines stay), the tuner setpoint, the
    // power limit and setpoint, auto-tune, the temperature and the head's three values.
    for (const QString &line : {QStringLiteral("Could Not retrieve max RF Power Forward, last requestData sent: $220017%"),
                                QStringLiteral("Could Not retrieve RF setpoint, last requestData sent: $22003C%"),
                                QStringLiteral("Could Not retrieve Auto/Manual setting, last requestData sent: $89%"),
                                QStringLiteral("Could Not get CTL Firmware Version, last requestData sent: $8F%")})
        QVERIFY2(critical.contains(line), qPrintable(line));
    // The sum is 1 firmware + 1 count + 1 batch logging + 6 ranges + 6 flows + 1 tuner setpoint +
    // 2 power values + 1 auto-tune + 1 temperature + 3 head values = 23. That is one for each of
    // the 24 read-out commands but "$8700%", which fetches no value.
    QCOMPARE(critical.filter(QStringLiteral("Could Not")).size(), 23);
    QCOMPARE(rig.controller.unreadValues().size(), 23);
    // The power limit bounds a setpoint, so when it is unread it has to be listed here as well as
    // among the unread values.
    QVERIFY(rig.controller.unreadSetpointBounds().contains(QStringLiteral("maximum RF power")));

    // A temperature that is not a number is asked for again; not a number twice, it is its own
    // complaint.
    QVERIFY(rig.sim.control(QStringLiteral("answer")));
    // One "garble" spoils one answer to "$8C%". The second request then gets a good answer, so
    // this read-out must end without any critical message.
    QVERIFY(rig.sim.control(QStringLiteral("garble $8C")));
    // The 23 complaints of the first read-out are dropped here; otherwise the check for an empty
    // critical log below could not hold.
    log.clear();
    rig.controller.readControllerParameters(false);
    QVERIFY(settle(*rig.controller.serial()));
    QVERIFY(log.texts(QtCriticalMsg).isEmpty());
    QVERIFY(rig.sim.control(QStringLiteral("garble $8C")));
    // The second "garble" spoils the repeat request too. Both tries are then used up and the
    // complaint is due.
    QVERIFY(rig.sim.control(QStringLiteral("garble $8C")));
    rig.controller.readControllerParameters(false);
    QVERIFY(settle(*rig.controller.serial()));
    QVERIFY(log.texts(QtCriticalMsg).contains(QStringLiteral("Could Not retrieve temperature, last requestData sent: $8C%")));
    // The list describes the latest read-out only. The 23 names from the echo run are gone, and
    // just the value that failed this time is left.
    QCOMPARE(rig.controller.unreadValues(), QStringList{"head temperature"});
}

void TestPlasmaController::mfcCountAboveSixIsCut()
{
    ProcessRig rig("MFC_COUNT=8\n");
    LogCapture log;
    QSignalSpy mfcs(&rig.controller, &PlasmaController::mfcCountRead);
    rig.controller.readControllerParameters(false);
    QVERIFY(settle(*rig.controller.serial()));
    // The signal carries the count after the cut, 6 and not the reported 8, so a receiver that
    // builds one row per MFC agrees with mfcList().
    QCOMPARE(mfcs.first().at(0).toInt(), 6);
    QCOMPARE(rig.controller.mfcList().size(), 6);
    QVERIFY(log.texts(QtWarningMsg).contains(QStringLiteral("Controller reports 8 MFCs, the tool has 6")));
}

void TestPlasmaController::stageInstalledAndConnect()
{
    {
        // The inner scope ends this rig before the one without a stage is built.
        ProcessRig rig;
        QCOMPARE(stageInstalled(rig.controller), 1);
        QVERIFY(rig.sim.control(QStringLiteral("echo on")));   // "$22000D#": too short, taken as installed
        QCOMPARE(stageInstalled(rig.controller), 1);
        const int mark = rig.traceSize();
        rig.controller.sendConnectNotice();
        rig.controller.setHandshake(true);
        rig.controller.setHandshake(false);
        rig.controller.stepTunerC1Left();
        rig.controller.stepTunerC1Right();
        rig.controller.setLampLevel(50);
        rig.controller.setMFCFlow(2, 5.5);
        // The arguments are formatted differently per command: lamp level 50 goes out with one
        // decimal as "50.0", while flow 5.5 for MFC 2 becomes the two-digit number "02" followed
        // by "5.50".
        QCOMPARE(rig.commandsSince(mark), (QStringList{"$90%", "$1E01%", "$1E00%", "$11000032%", "$11010032%",
                                                       "$C950.0%", "$82025.50%"}));
    }
    ProcessRig noStage("STAGE_INSTALLED=0\n");
    QCOMPARE(stageInstalled(noStage.controller), 0);
}

void TestPlasmaController::statusFieldsNeedExactlyThirteen()
{
    // Bits are counted from 0. The word 00FF sets bits 0 to 7, so it turns on the plasma bit 3 but
    // leaves the stop bit 8 and the abort bit 9 clear, and only the plasma can change in this
    // test.
    ConfigFile config("<PLASMA_STATUS_BIT>3\n<ESTOP_STATUS_BIT>8\n<ABORT_STATUS_BIT>9\n");
    PlasmaController controller;
    QSignalSpy plasma(&controller, &PlasmaController::plasmaStateChanged);
    QSignalSpy forward(controller.pwr(), &PWR::forwardWattsChanged);
    // Twelve and fourteen lie on either side of the only accepted count. In both cases the status
    // word is taken over while none of the fields is, not even those that arrived intact.
    for (int fields : {12, 14}) {
        controller.parseStatus(statusAnswer(QStringLiteral("00FF"), fields));
        QCOMPARE(controller.statusWord(), 0xFF);
        QCOMPARE(forward.count(), 0);
        QCOMPARE(controller.pwr()->forwardWatts(), 0);
        QCOMPARE(controller.mfcList().at(0)->actualFlow(), 0.0);
    }
    // Two answers with the same plasma bit have been parsed by now, and only the first of them was
    // a change.
    QCOMPARE(plasma.count(), 1);   // the bits were updated all the same
    controller.parseStatus(statusAnswer(QStringLiteral("00FF")));
    QCOMPARE(controller.pwr()->forwardWatts(), 298);
    QCOMPARE(controller.pwr()->reflectedWatts(), 6);
    QCOMPARE(controller.tuner2()->actualPosition(), 47.5);
    // The flows start at the fifth field, so MFC 2 takes the sixth, "5.00". The temperature is the
    // eleventh, "31.5".
    QCOMPARE(controller.findMFC(2)->actualFlow(), 5.0);
    QCOMPARE(controller.head()->temperature(), 31.5);

    // A word that is not hexadecimal stores 0 and leaves the bits alone.
    controller.parseStatus(statusAnswer(QStringLiteral("00ZZ")));
    QCOMPARE(controller.statusWord(), 0);
    // The plasma is still on from the 00FF answer before. plasmaOn() therefore must not be worked
    // out from statusWord(), which is 0 at this point; an unreadable word is no evidence that the
    // plasma went out.
    QVERIFY(controller.plasmaOn());
}

void TestPlasmaController::plasmaBitReportedOnce()
{
    ConfigFile config("<PLASMA_STATUS_BIT>3\n<ESTOP_STATUS_BIT>8\n<ABORT_STATUS_BIT>9\n");
    PlasmaController controller;
    LogCapture log;
    QSignalSpy plasma(&controller, &PlasmaController::plasmaStateChanged);
    controller.parseStatus(statusAnswer(QStringLiteral("0000")));
    QCOMPARE(plasma.count(), 0);
    QVERIFY(log.all().isEmpty());   // a first poll with every bit clear says nothing
    controller.parseStatus(statusAnswer(QStringLiteral("00FF")));
    controller.parseStatus(statusAnswer(QStringLiteral("00FF")));
    QCOMPARE(plasma.count(), 1);
    QCOMPARE(plasma.first().at(0).toBool(), true);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Plasma : on")), 1);
    controller.parseStatus(statusAnswer(QStringLiteral("0000")));
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Plasma : off")), 1);
    QVERIFY(!controller.plasmaOn());

    // Through the board: the plasma bit follows "$8701%".
    ProcessRig rig;
    QSignalSpy onBoard(&rig.controller, &PlasmaController::plasmaStateChanged);
    rig.controller.RunRecipe(true);
    // The comma expression sends a fresh poll at each retry and then yields plasmaOn(). The bit
    // reaches the controller through a status answer, so waiting without polling could run out the
    // 3000 ms. However many polls it takes, the signal must come once.
    QTRY_VERIFY_WITH_TIMEOUT((rig.controller.pollStatus(), rig.controller.plasmaOn()), 3000);
    QCOMPARE(onBoard.count(), 1);
}

void TestPlasmaController::emergencyStopIsSeenAndReleased()
{
    ProcessRig rig;
    LogCapture log;
    QSignalSpy released(&rig.controller, &PlasmaController::emergencyStopReleased);
    // This poll gives the controller a closed stop as its starting point. It must not log "Estop :
    // closed" itself, because the count of 1 further down belongs to the release.
    rig.controller.pollStatus();
    QVERIFY(settle(*rig.controller.serial()));
    QVERIFY(rig.sim.control(QStringLiteral("estop on")));
    const int mark = rig.traceSize();
    rig.controller.pollStatus();
    // The second poll sees the same open stop again and must add neither a message nor an alarm,
    // hence the exact counts of 1 below.
    rig.controller.pollStatus();
    QVERIFY(settle(*rig.controller.serial()));
    QVERIFY(rig.controller.estopOpen());
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Estop : open")), 1);
    QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("ESTOP ACTIVE")), 1);
    // The tower goes red as the stop is seen, not a cycle later.
    QVERIFY(rig.sim.trace().mid(mark).contains(QStringLiteral("RX $CB01%")));
    // The release signal marks the change from open to closed, so it must stay silent while the
    // stop is open and come once after the two polls that follow "estop off".
    QCOMPARE(released.count(), 0);
    QVERIFY(rig.sim.control(QStringLiteral("estop off")));
    rig.controller.pollStatus();
    rig.controller.pollStatus();
    QVERIFY(settle(*rig.controller.serial()));
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Estop : closed")), 1);
    QCOMPARE(released.count(), 1);
}

void TestPlasmaController::abortCodes()
{
    struct Case
    {
        const char *control;
        const char *logged;   // at critical level
        bool latched;
    };
    // Only the door code 11 latches and has to be acknowledged. Code 10 is reported with the
    // emergency stop's own text, and 15 and 0xFF both fall through to the message for codes
    // without an entry.
    const Case cases[] = {
        {"abort 11", "ABORT: DOOR OPENED, Please close the door and press Acknowledge to reinitialize", true},
        {"abort 10", "ESTOP ACTIVE", false},
        {"abort 0xFF", "Abort occurred, no corresponding abort code found.", false},
        {"abort 15", "Abort occurred, no corresponding abort code found.", false},
    };
    for (const Case &c : cases) {
        // Each case gets a new rig, since an abort or a door latch left over from the case before
        // would hide the change from inactive to active.
        ProcessRig rig;
        LogCapture log;
        QVERIFY(rig.sim.control(QLatin1String(c.control)));
        const int mark = rig.traceSize();
        rig.controller.pollStatus();
        QVERIFY(settle(*rig.controller.serial()));
        QVERIFY(rig.controller.abortActive());
        // The abort bit only says that there is an abort, so the controller asks for its code with
        // "$8B%". The list holds that one follow-up question and not the status poll that led to
        // it.
        QCOMPARE(rig.commandsSince(mark), QStringList{"$8B%"});
        QCOMPARE(log.count(QtCriticalMsg, QLatin1String(c.logged)), 1);
        QCOMPARE(rig.controller.doorAbortLatched(), c.latched);
        QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Abort : active")), 1);
        rig.controller.pollStatus();   // still active: nothing more
        QVERIFY(settle(*rig.controller.serial()));
        QCOMPARE(log.count(QtCriticalMsg, QLatin1String(c.logged)), 1);
        QCOMPARE(rig.controller.lightTower()->state(), LightState::Red);
    }

    // The abort bit with code 0 behind it names no abort.
    ConfigFile config(ProcessRig::StandardConfig);
    ProcessRig rig;
    LogCapture log;
    // The word is handed straight to the parser while the simulated board has no abort. The
    // controller sees the abort bit, asks for the code and gets 0, which must produce no critical
    // message.
    rig.controller.parseStatus(statusAnswer(QStringLiteral("0004")));
    QVERIFY(rig.controller.abortActive());
    QCOMPARE(log.texts(QtCriticalMsg), QStringList());
    // Mark 0 takes in the whole trace of this rig, so nothing else may have been sent since it was
    // built.
    QCOMPARE(rig.commandsSince(0), QStringList{"$8B%"});
}

void TestPlasmaController::missingStatusBitKeys()
{
    // Three kinds of entry are tried at once: plasma bit 0, which is a valid position and must not
    // be taken for a missing one; a stop entry that is not a number; and no abort entry at all.
    ConfigFile config("<PLASMA_STATUS_BIT>0\n<ESTOP_STATUS_BIT>one\n");
    PlasmaController controller;
    LogCapture log;
    controller.parseStatus(statusAnswer(QStringLiteral("0007")));
    // The word 0007 sets bits 0, 1 and 2. It is parsed twice to show that each unusable key is
    // reported once and not at every poll. The inputs without a bit stay at false.
    controller.parseStatus(statusAnswer(QStringLiteral("0007")));
    QVERIFY(controller.plasmaOn());
    QVERIFY(!controller.estopOpen());
    QVERIFY(!controller.abortActive());
    QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("Cannot find config file entry for: ESTOP_STATUS_BIT")), 1);
    QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("Cannot find config file entry for: ABORT_STATUS_BIT")), 1);
}

void TestPlasmaController::lightTower_data()
{
    // Each row but the first changes one side only, the board through "control" or the program
    // through "doing". A wrong tower command can then be traced to a single cause.
    QTest::addColumn<QString>("control");   // what the board is made to do (empty: nothing)
    QTest::addColumn<QString>("doing");     // what the program does: "", "plasma", "estop released",
                                            // "high alarm", "alarm", "no init", "no door bit"
    QTest::addColumn<QString>("command");   // the tower command each cycle
    QTest::newRow("ready, nothing waits") << "" << "" << "$CB03%";
    QTest::newRow("stage not initialised") << "" << "no init" << "$CB02%";
    QTest::newRow("doors open") << "door open" << "" << "$CB01%";
    QTest::newRow("emergency stop") << "estop on" << "" << "$CB01%";
    QTest::newRow("abort 13") << "abort 13" << "" << "$CB01%";
    QTest::newRow("door abort") << "abort 11" << "" << "$CB01%";
    QTest::newRow("laser trip") << "laser z" << "" << "$CB01%";
    QTest::newRow("axis error") << "error x 0x14" << "" << "$CB01%";
    QTest::newRow("board answering slowly") << "late 1100" << "" << "$CB01%";
    QTest::newRow("answers out of step") << "echo on" << "" << "$CB01%";
    // An input that cannot be read counts as a hazard and gives the same "$CB01%" as an open door,
    // not the command of a closed one.
    QTest::newRow("a safety input unknown") << "" << "no door bit" << "$CB01%";
    QTest::newRow("a run: the plasma on") << "" << "plasma" << "$CB02%";
    QTest::newRow("emergency stop released, Reset awaited") << "" << "estop released" << "$CB02%";
    // The priority decides the light: an unacknowledged high-priority alarm gives the hazard
    // command "$CB01%", any other one "$CB02%", as for a stage that is not initialised.
    QTest::newRow("a high-priority alarm unacknowledged") << "" << "high alarm" << "$CB01%";
    QTest::newRow("an alarm unacknowledged") << "" << "alarm" << "$CB02%";
}

void TestPlasmaController::lightTower()
{
    QFETCH(QString, control);
    QFETCH(QString, doing);
    QFETCH(QString, command);
    // The key is removed from a copy, so the shared standard configuration stays whole for the
    // other rows.
    const QByteArray config = doing == QLatin1String("no door bit")
                                  ? QByteArray(ProcessRig::StandardConfig).replace("<DOOR_STATUS_BIT>2\n", "")
                                  : ProcessRig::StandardConfig;
    ProcessRig rig(QByteArray(), config);
    // (Without the door bit nothing moves: the stage cannot be initialised.)
    if (doing != QLatin1String("no init") && doing != QLatin1String("no door bit")) {
        // The row "no init" reaches its state simply by skipping this step.
        QVERIFY(rig.startUp());
        rig.cycle();
    }
    Interlock::Attention attention;
    // The lambda holds a reference to the local and returns its current value. The assignments
    // further down therefore take effect at the next cycle without setting the callback again.
    rig.controller.interlock()->setAttention([&attention] { return attention; });
    if (doing == QLatin1String("plasma")) {
        rig.controller.RunRecipe(true);
    } else if (doing == QLatin1String("estop released")) {
        QVERIFY(rig.sim.control(QStringLiteral("estop on")));
        // The controller must see the stop open for one cycle. If it were switched on and off
        // between two cycles there would be no release to notice, and no Reset to wait for.
        rig.cycle();
        QVERIFY(rig.sim.control(QStringLiteral("estop off")));
    } else if (doing == QLatin1String("high alarm")) {
        // The first flag stands for a high-priority alarm and the second for an unacknowledged
        // one; the plain alarm below sets only the second.
        attention = {true, true};
    } else if (doing == QLatin1String("alarm")) {
        attention = {false, true};
    }
    if (!control.isEmpty())
        QVERIFY(rig.sim.control(control));
    // A few cycles for the hazard to be seen (answers out of step take three bad exchanges).
    for (int i = 0; i < 4; ++i)
        rig.cycle();
    // The mark comes after the settling cycles, so tower commands from the change-over are not
    // counted. From here three cycles must give exactly three commands, all the same, which also
    // rules out a flickering light.
    const int mark = rig.traceSize();
    for (int i = 0; i < 3; ++i)
        rig.cycle();
    const QStringList towers = rig.sim.trace().mid(mark).filter(QRegularExpression(QStringLiteral("^RX \\$CB0")));
    QCOMPARE(towers.size(), 3);   // every cycle
    QCOMPARE(towers, QStringList(3, QStringLiteral("RX ") + command));
}

void TestPlasmaController::setpointCommands()
{
    ProcessRig rig;
    const int mark = rig.traceSize();
    // The MFC number takes two digits and the flow is padded to five characters: MFC 4 at 7.25
    // gives "04" and "07.25", so "$410407.25%".
    rig.controller.findMFC(4)->setRecipeFlow(7.25);
    rig.controller.pwr()->setRecipeWatts(5);
    // The position is cut to a whole number and not rounded: 50.9 goes out as "0050". Watts are
    // padded to four digits in the same way, so 5 becomes "0005".
    rig.controller.tuner1()->setRecipePosition(50.9);
    rig.controller.tuner2()->setRecipePosition(70);   // nothing for the second capacitor
    rig.controller.tuner1()->setAutoTune(false);
    rig.controller.tuner2()->setAutoTune(true);        // not connected
    rig.controller.findMFC(1)->setRecipeFlowFromController(3);   // from the board: not sent back
    rig.controller.RunRecipe(true);
    // The link must settle before the plasma is switched off again, or "$8701%" would never be
    // sent, as the second half of this test shows.
    QVERIFY(settle(*rig.controller.serial()));
    rig.controller.RunRecipe(false);
    QCOMPARE(rig.commandsSince(mark),
             (QStringList{"$410407.25%", "$420005%", "$430050%", "$8600%", "$8701%", "$8700%"}));

    // Plasma on is decided on a fresh status, when its turn on the line comes: an off asked for
    // before then is the operator's last word, and the plasma never lights.
    const int again = rig.traceSize();
    // There is no settling between the two calls here, so the off arrives while the on is still
    // waiting for its turn.
    rig.controller.RunRecipe(true);
    rig.controller.RunRecipe(false);
    QCOMPARE(rig.commandsSince(again), QStringList{"$8700%"});
    QVERIFY(!rig.controller.plasmaLive());
}

void TestPlasmaController::aStopForWhatAnAnswerShowedGoesBeforeTheRestOfTheCycle()
{
    ProcessRig rig;
    rig.readOut();
    rig.controller.RunRecipe(true);
    QVERIFY(settle(*rig.controller.serial()));
    QVERIFY(rig.controller.plasmaLive());
    // The status comes slowly: the interlock stops the plasma on that answer, and its stop goes
    // out before the cycle's next read, not behind the rest of the cycle.
    QVERIFY(rig.sim.control(QStringLiteral("late 1100")));
    // The plasma is already on and the trace is marked here, so the first "$8700%" after the mark
    // can only be the stop asked for by the interlock.
    const int mark = rig.traceSize();
    rig.cycle();
    QVERIFY(rig.sim.control(QStringLiteral("late 0")));
    const QStringList sent = rig.sim.trace().mid(mark).filter(QRegularExpression(QStringLiteral("^RX ")));
    // At least three commands are needed to show that something of the cycle did follow the stop.
    // With only two, the order would prove nothing.
    QVERIFY2(sent.size() >= 3, qPrintable(sent.join(' ')));
    QCOMPARE(sent.first(), QStringLiteral("RX $91%"));
    // Index 1 means directly behind the status request. A stop that was never sent gives -1 and
    // fails too.
    QVERIFY2(sent.indexOf(QStringLiteral("RX $8700%")) == 1, qPrintable(sent.join(' ')));
}

void TestPlasmaController::loadingAStep()
{
    ProcessRig rig;
    // The four MFCs read here make the step's "MFC5" entry one without a line. It must lead
    // neither to a command nor to a warning.
    rig.controller.readControllerParameters(false);   // four MFCs
    rig.controller.axes()->readStageParameters();      // the bounds of the scan values
    QVERIFY(settle(*rig.controller.serial()));
    PlasmaRecipe *recipe = rig.controller.recipe();
    recipe->clearSteps();
    recipe->appendStep({{"MFC1", "10.00"}, {"MFC2", "0.00"}, {"MFC3", "5.00"}, {"MFC4", "1.5"}, {"MFC5", "9"},
                        {"PWR", "300"}, {"TUNER1", "45.5"}, {"TUNER2", "60"}, {"GAP", "2"}});
    LogCapture log;
    const int mark = rig.traceSize();
    rig.controller.loadRecipeStep(1);
    // Steps are numbered from 1. The flows go out first, then power, tuner position and auto-tune.
    // A flow of 0.00 is sent like any other, since leaving it out would keep the gas of the step
    // before running.
    QCOMPARE(rig.commandsSince(mark), (QStringList{"$410110.00%", "$410200.00%", "$410305.00%", "$410401.50%",
                                                   "$420300%", "$430045%", "$8601%"}));
    // The second tuner's value is stored but not sent, so the list above has no command for it.
    QCOMPARE(rig.controller.tuner2()->recipePosition(), 60.0);
    QVERIFY(rig.controller.tuner2()->autoTune());
    QCOMPARE(recipe->stepAt(1).value("GAP"), QVariant(2.0));
    QVERIFY(log.texts(QtWarningMsg).isEmpty());
}

void TestPlasmaController::stepWithoutTuner2()
{
    ProcessRig rig;
    // The 33 serves as a marker: the step loaded below has no TUNER2, and a missing entry must
    // leave this value alone and not reset it to 0.
    rig.controller.tuner2()->setRecipePosition(33);
    PlasmaRecipe *recipe = rig.controller.recipe();
    recipe->clearSteps();
    recipe->appendStep({{"MFC1", "1"}, {"TUNER1", "40"}});
    LogCapture log;
    const int mark = rig.traceSize();
    rig.controller.loadRecipeStep(1);
    const QStringList warnings = log.texts(QtWarningMsg);
    QVERIFY(warnings.contains(QStringLiteral("TUNER2 setpoint not found in recipe map.")));
    QVERIFY(warnings.contains(QStringLiteral("PWR setpoint not found in recipe map.")));
    QVERIFY(warnings.contains(QStringLiteral("MFC3 setpoint not found in recipe map.")));
    QVERIFY(!warnings.contains(QStringLiteral("TUNER1 setpoint not found in recipe map.")));
    QCOMPARE(rig.controller.tuner2()->recipePosition(), 33.0);
    // Only the two entries that are present give setpoint commands. "$8601%" follows even so,
    // because switching to auto-tune does not depend on an entry in the step.
    QCOMPARE(rig.commandsSince(mark), (QStringList{"$410101.00%", "$430040%", "$8601%"}));
}

void TestPlasmaController::scanBoxFromWafer()
{
    ProcessRig rig;
    rig.controller.axes()->readStageParameters();
    QVERIFY(settle(*rig.controller.serial()));
    QSignalSpy box(&rig.controller, &PlasmaController::scanBoxChanged);
    rig.controller.setWaferDiameter(rig.controller.waferSizes()[5]);
    QCOMPARE(rig.controller.waferSizeNames().at(5), QStringLiteral("300mm"));
    rig.controller.setScanBoxToWafer();
    PlasmaRecipe *recipe = rig.controller.recipe();
    // Half of the 300 mm diameter gives 150 on each side of the centre. The minimum is the
    // positive edge and the maximum the negative one, so code that uses the box must not assume
    // that min is less than max.
    QCOMPARE(recipe->xMin(1), 150.0);
    QCOMPARE(recipe->xMax(1), -150.0);
    QCOMPARE(recipe->yMin(1), 150.0);
    QCOMPARE(recipe->yMax(1), -150.0);
    // All four edges change, yet the signal comes once for the whole box.
    QCOMPARE(box.count(), 1);

    // Taught corners from the stage go to step 1 whatever step is current.
    recipe->appendStep({});
    // The test emits the stage's signal itself, so no axis has to move. The values are passed on
    // as they come, here with the minimum below the maximum.
    emit rig.controller.axes()->xLimitsChanged(-20, 40);
    QCOMPARE(recipe->xMin(1), -20.0);
    QCOMPARE(recipe->xMax(1), 40.0);
}

void TestPlasmaController::laserTripClearsTheCollisionPass()
{
    ProcessRig rig;
    QVERIFY(rig.startUp());
    // The capture starts after the start-up, so only messages from the laser trip onwards are
    // counted.
    LogCapture log;
    QVERIFY(rig.sim.control(QStringLiteral("laser z")));
    rig.cycle();
    rig.cycle();
    QVERIFY(log.count(QtInfoMsg, QStringLiteral("Laser Sensor Tripped")) >= 1);
    QVERIFY(!rig.controller.collisionPassed());
}

// The Q_OBJECT class is defined in this source file and not in a header, so the .moc include below
// has to stay: it supplies the meta-object through which Qt Test finds the slots.
QTEST_MAIN(TestPlasmaController)
#include "tst_plasmacontroller.moc"
