#pragma once

#include "Axis.h"
#include "MoveWatch.h"
#include "Stage.h"
#include "core/Configuration.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class Homing;
class Initialisation;
class SerialInterface;
class StageTest;
class TeachBox;

// The X/Y/Z stage that carries the substrate: its parameters from the board, its status from the
// poll every 500 ms, the stage commands, and the stage's own sequences (each its own class, see
// StageSequence), stepped from the poll cycle: initialisation, homing to the load position,
// teaching the scan box and the stage test.
class AxesController : public QObject
{
    Q_OBJECT
public:
    explicit AxesController(QObject *parent = nullptr);
    ~AxesController() override;

    void setSerialInterface(SerialInterface *link) { m_serial = link; }

    // What a stage command does, for the guard that may hold it back.
    enum class Motion {
        Move,         // a machine's or an operator's move
        Retreat,      // Z back to its park height after a stop: away from the head
        Jog,          // a game-controller deflection (a stop, 0 %, always goes out)
        Pins,         // Z to the lift-pin heights
        Initialise,   // the axes' initialisation
    };
    // Asked before every such command; a reason means the command is not sent (and is logged).
    using MotionGuard = std::function<std::optional<QString>(Motion)>;
    void setMotionGuard(MotionGuard guard) { m_motionGuard = std::move(guard); }

    // Commands: each is queued on the link; a read takes its answer in when it comes.
    void sendStageConnect();
    void readAuxFirmwareVersion();
    void stopAllAxes();
    void initializeAxes();
    void setAxisSpeed(int axis, float speed);
    void movAxisAbsolute(int axis, float position);
    // Decided when its turn on the line comes (see guarded); a Move held back says so with
    // moveHeldBack.
    void moveAxis(int axis, float speed, float position, Motion kind = Motion::Move);
    void enableStagePins();
    void disableStagePins();
    void enableJoystick();
    void disableJoystick();
    // The stage's status read; then (if given) runs once it has been taken in (or not come).
    void pollAxisStatus(std::function<void()> then = {});
    void n2PurgeOn();
    void n2PurgeOff();
    void vacuumOn();
    void vacuumOff();
    // The stage's parameters, read one after another; then (if given) runs once all have come.
    void readStageParameters(std::function<void()> then = {});
    // The stage parameters the read-out could not read (after asking twice), by their labels.
    QStringList unreadParameters() const { return m_unread; }

    void parseAxisStatus(const QString &response);
    // How many complete status answers have been taken in: a reading newer than an event is one
    // taken after this count moved on.
    int statusReadings() const { return m_statusReadings; }
    // The link's answer count (SerialInterface::answersTaken) when the last complete status was
    // taken in: whether another reading is newer than this one.
    quint64 readingAnswer() const { return m_readingAnswer; }

    bool isStageReady() const;
    bool isStageBusy() const;
    void setMachinesIdle();
    // A move is decided on the stage's latest status: one older than this is read again first
    // (in practice: once per step of a machine, since the poll cycle's own reading is older).
    static constexpr int FreshStatusMs = 15;
    // The status in hand was read within FreshStatusMs (or none was read yet, as before the first
    // poll).
    bool statusFresh() const;
    // decide runs when its turn on the line comes, on a fresh status: read again first when the one
    // in hand is older than FreshStatusMs then; fresh is false when that read got no status of
    // the board's own. What decide sends goes out at its place, ahead of what was queued later.
    void withFreshStatus(std::function<void(bool fresh)> decide);
    // What went wrong with the moves under way, as the latest reading shows (see MoveWatch):
    // interrupted short of a target, stalled, overdue. Nothing while they go well or have arrived.
    const std::optional<MoveWatch::Failure> &moveFailure() const { return m_watch.failure(); }
    // That failure as the operator reads it, positions as the window shows them.
    QString moveFailureText() const;
    // A position of axis as the window shows it: X and Y from the base point with the direction
    // reversed (as the recipe's scan box), Z above the base.
    double shownPosition(int axis, double stagePosition) const;
    // An error word other than the laser sensor's on some axis, as the operator reads it
    // ("X reports error 0x0004"); empty when there is none.
    QString axisErrorText() const;
    // The axes whose error word is the laser sensor's trip (bit 0 X, 1 Y, 2 Z).
    unsigned laserTrippedAxes() const;
    // The last game-controller deflection sent was not 0 on some axis.
    bool isJogging() const;

    // One step of each stage sequence, from the poll cycle: initialisation, stage test, homing,
    // teaching (while it runs), in that order.
    void stepSequences();
    // A command of kind, decided on the stage as it is when its turn on the line comes (see
    // withFreshStatus). Then send runs, unless the guard holds kind back (or, for anything but a
    // retreat, no fresh status came): what was not sent is logged and held gets the reason. Asked
    // for before the axes were stopped (stopAllAxes), it is dropped: logged, and dropped runs.
    void guarded(Motion kind, const QString &what, std::function<void()> send,
                 std::function<void(const QString &reason)> held = {}, std::function<void()> dropped = {});
    // Asks whoever scans to end the scan (a stage sequence takes the stage).
    void endScan() { emit scanEndRequested(); }

    // What an engineer starts and stops by hand: teaching the scan box with the joystick button,
    // and the stage test. Both machines stay idle until then.
    void startTwoSpotTeaching();
    void startStageTest();
    void stopStageTest();
    // The stage's initialisation (the Reset) and its homing (to the load position), started and
    // stopped by those who ask for them: the engineer tab, the interlock, the door and scan
    // sequences.
    void startInitialisation();
    void startHoming();
    void stopHoming();
    void stopTeaching();
    // Each machine ended at once where it stands (the interlock has stopped the axes already).
    void abandonInitialisation();
    void abandonHoming();
    void abandonTeaching();
    void abandonStageTest();
    // The board has left joystick mode by itself (the doors opened): the program's flag follows,
    // nothing is sent.
    void forgetJoystickMode();
    bool isTwoSpotRunning() const;
    bool isStageTestRunning() const;
    bool isInitialising() const;
    // The stage was initialised, and an axis no longer reports a valid position (none is being
    // initialised).
    bool positionLost() const { return m_wasInitialized && !stageInitialized && !isInitialising(); }
    bool isHoming() const;
    // Which state each machine is in, by name ("Idle", "WaitParkZ", ...): for the views and tests.
    QString initialisationState() const;
    QString homingState() const;
    QString stageTestState() const;

    Axis *x() const { return m_x; }
    Axis *y() const { return m_y; }
    Axis *z() const { return m_z; }
    Axis *axis(int number) const;
    Stage *stage() const { return m_stage; }
    Initialisation *initialisation() const { return m_initialisation; }
    Homing *homing() const { return m_homing; }
    TeachBox *teachBox() const { return m_teachBox; }
    StageTest *stageTest() const { return m_stageTest; }

    double zPinsBuriedPosition = 0;
    double zPinsExposedPosition = 0;
    QStringList statusFields;
    int ledStates = 0;
    bool axesStatesEqual = false;
    bool joystickEnabled = false;
    bool joystickButtonPressed = false;
    bool doorState = false;
    bool n2State = false;
    bool vacState = false;
    bool stageInitialized = false;
    double xRelativeToBase = 0;
    double yRelativeToBase = 0;
    double zRelativeToBase = 0;
    double xRelativeToPlasmaHead = 0;
    double yRelativeToPlasmaHead = 0;

signals:
    void stageMessage(QString status1);
    void positionsRead();
    void initialisationStarted();
    void initialisationDone();
    void homingStarted();
    void homingDone();
    void teachingStarted();
    void teachingDone();
    void scanEndRequested();
    void pinsStateChanged(bool state);
    void doorStateChanged(bool state);
    void n2StateChanged(bool state);
    void vacStateChanged(bool state);
    void xLimitsChanged(double xmin, double xmax);
    void yLimitsChanged(double ymin, double ymax);
    void joystickEnabledStateChange(bool state);
    // A complete stage status answer has just been taken in.
    void stageStatusRead();
    // A sequence's move was held back by the guard: the sequence cannot go on as if it had moved.
    void moveHeldBack(const QString &reason);
    // The homing, two-spot and stage-test machines came back to Idle, however they ended (done,
    // stopped, or stopped by the interlock): for the buttons that show them.
    void homingIdle();
    void twoSpotIdle();
    void stageTestIdle();

public slots:
    void gameControllerMove(int axis, int pct);

private:
    void sendCommand(const QString &command);
    // A command that sets an axis moving (a move, an initialisation, the lift pins).
    void sendMotion(const QString &command);
    // A read: asked once more when no answer of its own came, and taken only if check passes;
    // take gets the answer (empty when none of its own came).
    void read(const QString &command, std::function<bool(const QString &)> check, std::function<void(const QString &)> take);
    // Why kind may not be sent now; fresh: whether the status it was decided on is fresh.
    std::optional<QString> holdReason(Motion kind, bool fresh) const;
    // Runs work once the reads queued before it have been answered.
    void afterReads(std::function<void()> work);
    void sendAbsoluteMove(int axis, float position);
    void updateStatusBits();
    void reportAxisPositions();

    SerialInterface *m_serial = nullptr;
    Configuration m_config;
    Axis *m_x;
    Axis *m_y;
    Axis *m_z;
    Stage *m_stage;
    Initialisation *m_initialisation;
    Homing *m_homing;
    TeachBox *m_teachBox;
    StageTest *m_stageTest;

    // What was last logged, so that only changes are logged.
    int m_loggedLedStates = 0;
    bool m_loggedDoor = false;
    bool m_loggedVac = false;
    bool m_loggedN2 = false;
    double m_loggedPosition[3] = {0, 0, 0};
    bool m_seenInitialized = false;
    bool m_wasInitialized = false;   // stageInitialized has been true
    int m_statusReadings = 0;
    quint64 m_readingAnswer = 0;

    MotionGuard m_motionGuard;
    QElapsedTimer m_clock;
    qint64 m_lastStatusMs = -1;   // on m_clock: the last complete status answer
    bool m_motionSinceStatus = false;   // a move was sent after the last status answer
    MoveWatch m_watch;
    int m_jogPct[3] = {0, 0, 0};
    QString m_lastHeldBack;
    int m_stops = 0;   // stopAllAxes so far: a command decided later was asked for after the last   // a fresh status reading queued: the count before it
    QStringList m_unread;
};
