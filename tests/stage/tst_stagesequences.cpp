// The stage's sequences against a board whose answers the test writes (a scripted board in place
// of the serial line): a stage that takes as long as the test says to arrive, or halts short.
#include "support/ConfigFile.h"
#include "support/LinkSettle.h"
#include "support/ScriptedBoard.h"

#include "link/SerialInterface.h"
#include "stage/AxesController.h"
#include "stage/Axis.h"

#include <QSignalSpy>
#include <QtTest>

#include <array>
#include <cmath>

namespace {

// Three axes that go where the moves send them: each move takes `readingsToArrive` status
// readings on its way (reported moving, half-way), then the axis stands at its target, or, with
// `haltShort`, at rest half-way there (as after an abort of the board's own). An axis's
// initialisation ("$B50a%") takes it to 0 in `initialisingReadings[a]` readings.
class StageScript
{
public:
    int readingsToArrive = 0;
    bool haltShort = false;
    std::array<int, 3> initialisingReadings{0, 0, 0};

    QByteArray answer(const QByteArray &command)
    {
        if (command == "$C0%")
            return status();
        if (command == "$B3%") {
            for (Move &move : m_moves)
                move.target = move.position, move.left = 0;
            return {};
        }
        if (command.startsWith("$B50") && command.size() == 6) {
            const auto axis = static_cast<size_t>(command.at(4) - '0');
            Move &move = m_moves.at(axis);
            move.from = move.position;
            move.target = 0;
            move.left = initialisingReadings.at(axis);
            return {};
        }
        if (command.startsWith("$B60") && command.size() > 5) {
            Move &move = m_moves.at(static_cast<size_t>(command.at(4) - '0'));
            move.from = move.position;
            move.target = command.mid(5).chopped(1).toDouble();
            move.left = readingsToArrive;
        }
        return {};   // a setpoint or a move: its echo
    }

private:
    struct Move
    {
        double from = 0, position = 0, target = 0;
        int left = 0;
    };

    QByteArray status()
    {
        std::array<bool, 3> moving{};
        for (size_t a = 0; a < m_moves.size(); ++a) {
            Move &move = m_moves[a];
            if (move.left > 0) {
                --move.left;
                moving[a] = true;
                move.position = (move.from + move.target) / 2;
            } else {
                move.position = haltShort && move.target != move.from ? (move.from + move.target) / 2 : move.target;
            }
        }
        // Each axis's state: 08 on its way, 10 at rest.
        QByteArray text = "$C000;00";
        for (size_t a = 0; a < m_moves.size(); ++a)
            text += ';' + QByteArray(moving[a] ? "08" : "10") + ";00;" + QByteArray::number(m_moves[a].position, 'f', 2);
        return text + '#';
    }

    std::array<Move, 3> m_moves;
};

// The link over the scripted board, the axes on it (every move weighed by a guard that lets it
// go, as the program's interlock does when all is well), stepped as the poll cycle steps them.
struct ScriptedStage
{
    ConfigFile config{"<DOOR_STATUS_BIT>2\n<VAC_STATUS_BIT>0\n<N2_PURGE_STATUS_BIT>1\n"};
    StageScript stage;
    ScriptedBoard board;
    SerialInterface link;
    AxesController axes;

    ScriptedStage()
    {
        board.setScript([this](const QByteArray &command) { return stage.answer(command); });
        link.openOver(&board);
        axes.setSerialInterface(&link);
        axes.setMotionGuard([](AxesController::Motion) { return std::optional<QString>(); });
        axes.x()->setMaxSpeed(100);
        axes.x()->setLoadPosition(10);
        axes.y()->setMaxSpeed(100);
        axes.y()->setLoadPosition(200);
        axes.z()->setMaxSpeed(20);
        axes.zPinsBuriedPosition = 5;
    }

    void cycle()
    {
        axes.stepSequences();
        axes.pollAxisStatus();
        QVERIFY(settle(link, 5000));
    }

    // Homing started (after a first status) and stepped until its moves of X and Y are sent:
    // Z's speed and park, X's and Y's speeds and moves.
    bool homingUntilXAndYAreSent()
    {
        cycle();
        const int mark = board.received().size();
        axes.startHoming();
        return cycleUntil([&] { return board.receivedSince(mark).size() == 6; });
    }

    void cycles(int count)
    {
        for (int i = 0; i < count; ++i)
            cycle();
    }

    // Poll cycles until done, at most `cycles` of them.
    bool cycleUntil(const std::function<bool()> &done, int cycles = 60)
    {
        for (int i = 0; i < cycles && !done(); ++i)
            cycle();
        return done();
    }
};

} // namespace

class TestStageSequences : public QObject
{
    Q_OBJECT
private slots:
    void homingGoesOnOnlyOnceEachMoveHasArrived_data();
    void homingGoesOnOnlyOnceEachMoveHasArrived();
    void homingStaysPutWhenAMoveHaltsShort();
    void homingStoppedOnTheWayParksZ();
    void initialisationEndsOnlyOnceEveryAxisIsReady();
    void initialisationHeldBackSendsNothing();
};

void TestStageSequences::homingGoesOnOnlyOnceEachMoveHasArrived_data()
{
    QTest::addColumn<int>("readingsToArrive");
    QTest::newRow("at once") << 0;
    QTest::newRow("one reading on the way") << 1;
    QTest::newRow("four readings on the way") << 4;
}

void TestStageSequences::homingGoesOnOnlyOnceEachMoveHasArrived()
{
    // However long the stage takes, the same eight commands, and no move before the status shows
    // the last one arrived.
    QFETCH(int, readingsToArrive);
    ScriptedStage rig;
    rig.stage.readingsToArrive = readingsToArrive;
    rig.cycle();
    QSignalSpy done(&rig.axes, &AxesController::homingDone);
    const int mark = rig.board.received().size();
    rig.axes.startHoming();
    QVERIFY(rig.cycleUntil([&] { return done.count() == 1; }));

    QCOMPARE(rig.board.receivedSince(mark), (QStringList{"$B40220.00%", "$B6025.00%", "$B400100.00%", "$B60010.00%",
                                                         "$B401100.00%", "$B601200.00%", "$B40220.00%", "$B6025.00%"}));
    // Each step's first command after the first step's follows readingsToArrive + 1 status
    // readings at least: one per reading on the way, and the one at rest.
    const QStringList received = rig.board.received().mid(mark);
    int readsSinceMove = -1;
    int steps = 0;
    QString previous;
    for (const QString &command : received) {
        if (command.startsWith(QLatin1String("$B60"))) {
            readsSinceMove = 0;
        } else if (command == QLatin1String("$C0%")) {
            if (readsSinceMove >= 0)
                ++readsSinceMove;
        } else if (command.startsWith(QLatin1String("$B40")) && readsSinceMove >= 0
                   && !previous.startsWith(QLatin1String("$B60"))) {
            ++steps;
            QVERIFY2(readsSinceMove >= readingsToArrive + 1, qPrintable(received.join(' ')));
        }
        previous = command;
    }
    QCOMPARE(steps, 2);
    QVERIFY(!rig.axes.isStageBusy());
    QCOMPARE(rig.axes.y()->currentPosition(), 200.0);
}

void TestStageSequences::homingStaysPutWhenAMoveHaltsShort()
{
    // Z parked, X and Y sent to their load positions, and the board halts them half-way: the stage
    // is at rest but not where it was sent. Homing sends nothing more, and the failure says where
    // the axes stand.
    ScriptedStage rig;
    rig.stage.readingsToArrive = 2;
    QSignalSpy done(&rig.axes, &AxesController::homingDone);
    const int mark = rig.board.received().size();
    QVERIFY(rig.homingUntilXAndYAreSent());
    rig.stage.haltShort = true;
    QVERIFY(rig.cycleUntil([&] { return rig.axes.moveFailure().has_value(); }));
    rig.cycles(5);
    QCOMPARE(rig.board.receivedSince(mark).size(), 6);
    QCOMPARE(done.count(), 0);
    QCOMPARE(rig.axes.moveFailure()->kind, MoveWatch::Kind::Interrupted);
    // (As the window shows positions: X from the base point, reversed.)
    QCOMPARE(rig.axes.moveFailureText(), QStringLiteral("Move interrupted: X stopped at -5.00, target -10.00"));
}

void TestStageSequences::homingStoppedOnTheWayParksZ()
{
    // Stopped while X and Y are on their way: the axes stop first, then Z goes back to its park
    // height; nothing of the homing's own follows.
    ScriptedStage rig;
    rig.stage.readingsToArrive = 3;
    QSignalSpy done(&rig.axes, &AxesController::homingDone);
    const int mark = rig.board.received().size();
    QVERIFY(rig.homingUntilXAndYAreSent());
    rig.cycle();
    rig.axes.stopHoming();
    QVERIFY(rig.cycleUntil([&] { return done.count() == 1; }));
    rig.cycles(5);
    QCOMPARE(rig.board.receivedSince(mark), (QStringList{"$B40220.00%", "$B6025.00%", "$B400100.00%", "$B60010.00%",
                                                         "$B401100.00%", "$B601200.00%", "$B3%", "$B40220.00%", "$B6025.00%"}));
    QVERIFY(!rig.axes.isStageBusy());
}

void TestStageSequences::initialisationEndsOnlyOnceEveryAxisIsReady()
{
    // X and Y are ready at once, Z three readings later: the stage is not initialised while one
    // axis still reports another state.
    ScriptedStage rig;
    rig.stage.initialisingReadings = {0, 0, 3};
    rig.cycle();
    QSignalSpy done(&rig.axes, &AxesController::initialisationDone);
    const int mark = rig.board.received().size();
    rig.axes.startInitialisation();
    int readingsBeforeDone = 0;
    QVERIFY(rig.cycleUntil([&] {
        if (done.isEmpty() && rig.board.received().mid(mark).contains(QStringLiteral("$B502%")))
            ++readingsBeforeDone;
        return done.count() == 1;
    }));
    QCOMPARE(rig.board.receivedSince(mark), (QStringList{"$B3%", "$C700%", "$B500%", "$B501%", "$B502%"}));
    QVERIFY(rig.axes.stageInitialized);
    QVERIFY2(readingsBeforeDone >= 3, qPrintable(QString::number(readingsBeforeDone)));
    QCOMPARE(rig.axes.z()->currentPosition(), 0.0);
}

void TestStageSequences::initialisationHeldBackSendsNothing()
{
    // The guard holds the initialisation back (doors open): nothing of it reaches the board, the
    // machine goes back to idle, and the stage stays uninitialised.
    ScriptedStage rig;
    rig.axes.setMotionGuard([](AxesController::Motion kind) {
        return kind == AxesController::Motion::Initialise ? std::optional<QString>(QStringLiteral("doors open"))
                                                          : std::optional<QString>();
    });
    rig.cycle();
    const int mark = rig.board.received().size();
    rig.axes.startInitialisation();
    QVERIFY(rig.cycleUntil([&] { return !rig.axes.isInitialising(); }, 10));
    rig.cycles(3);
    QCOMPARE(rig.board.receivedSince(mark), QStringList());
    QVERIFY(!rig.axes.stageInitialized);
}

QTEST_GUILESS_MAIN(TestStageSequences)
#include "tst_stagesequences.moc"
