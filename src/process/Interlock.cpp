#include "Interlock.h"

#include "PlasmaController.h"
#include "core/Logger.h"
#include "link/SerialInterface.h"

#include <QStringList>

namespace {

using Start = Interlock::Start;

// What makes the tool's state unknown, or known too late to stop in time: a link gone, out of
// step or slow, a status bit not set up.
constexpr unsigned Unknown = Interlock::BoardLost | Interlock::BoardSlow | Interlock::ConfigInvalid;
// What stands until it is dealt with: a stop of the board's own (emergency stop, abort), a laser
// trip or a seized axis until the operator clears it, and the program's end.
constexpr unsigned Standing = Interlock::EmergencyStop | Interlock::Abort | Interlock::LaserTrip
                              | Interlock::StageFault | Interlock::Ending;
// What stops a moving stage, and what holds back a start that moves it.
constexpr unsigned Moving = Standing | Interlock::DoorsOpen | Interlock::AxisError | Interlock::MoveFailed
                            | Interlock::StageNotReady | Interlock::StageUnread | Unknown;
// What switches the plasma off, and what holds back switching it on.
constexpr unsigned Lighting = Standing | Interlock::DoorsOpen | Interlock::CollisionFailed | Interlock::BoundsUnread
                              | Unknown;
// What holds back the stage's initialisation (Reset): it is how a lost position, or an axis
// error, is recovered, but not while anything stands.
constexpr unsigned Initialising = Standing | Interlock::DoorsOpen | Unknown;
// Z back to its park height after a stop moves the substrate away from the head: a slow board, a
// laser trip or a seized axis (another one than Z, or Z does not move anyway) does not hold it back.
constexpr unsigned Retreating = Interlock::EmergencyStop | Interlock::DoorsOpen | Interlock::Abort
                                | Interlock::Ending | (Unknown & ~Interlock::BoardSlow);

} // namespace

// The sequences as running() reports them (bits of Interlock::Running, spelled out here so that
// the tables below read on their own).
namespace RunningBits {
constexpr unsigned Scan = 1u << 0, Collision = 1u << 1, Initialisation = 1u << 2, Homing = 1u << 3,
                   StageTest = 1u << 4, TeachBox = 1u << 5, Jogging = 1u << 6, Plasma = 1u << 7,
                   // The door sequence between the doors closing and the stage at its load position
                   // (waiting for Reset, the initialisation, the move to be sent): for the tower only.
                   DoorSequence = 1u << 8;
constexpr unsigned Stage = Scan | Collision | Initialisation | Homing | StageTest | TeachBox | Jogging;
} // namespace RunningBits

namespace {

// Which hazards hold a start back, and which sequences under way do.
struct StartRule
{
    Start start;
    unsigned heldBy;
    unsigned busyWith;
};

const StartRule StartRules[] = {
    {Start::Recipe, Moving, RunningBits::Stage},
    {Start::RunStage, Moving, RunningBits::Stage},
    {Start::PlasmaOnly, Lighting, RunningBits::Stage},
    {Start::AutoScan, Moving, RunningBits::Stage},
    {Start::CollisionPass, Moving, RunningBits::Stage & ~RunningBits::Scan},
    {Start::StageTest, Moving, RunningBits::Stage | RunningBits::Plasma},
    {Start::TeachBox, Moving, RunningBits::Stage | RunningBits::Plasma},
    {Start::LoadPosition, Moving, RunningBits::Stage | RunningBits::Plasma},
    {Start::LiftPins, Moving, RunningBits::Stage | RunningBits::Plasma},
    {Start::Jog, Moving, (RunningBits::Stage | RunningBits::Plasma) & ~(RunningBits::TeachBox | RunningBits::Jogging)},
    {Start::Initialise, Initialising, (RunningBits::Stage | RunningBits::Plasma) & ~RunningBits::Initialisation},
};

// Which hazards stop a sequence that runs: any that is present (level), and any that has just
// come (edge). The initialisation may start under a standing abort or laser trip (it is how the
// stage recovers), but one that comes while it runs stops it.
struct StopRule
{
    unsigned running;
    unsigned level;
    unsigned edge;
};

const StopRule StopRules[] = {
    {RunningBits::Scan, Moving, Moving},
    {RunningBits::Collision, Moving, Moving},
    {RunningBits::Homing, Moving, Moving},
    {RunningBits::StageTest, Moving, Moving},
    {RunningBits::TeachBox, Moving, Moving},
    {RunningBits::Jogging, Moving, Moving},
    {RunningBits::Initialisation, Initialising, Moving & ~Interlock::StageNotReady},
    {RunningBits::Plasma, Lighting, Lighting},
};

// The light tower: the first rule that holds gives the colour; green when none does. A rule holds
// when any of its hazards is present, any of its sequences runs, or its alarm condition or the
// board's own yellow bit is there.
enum class AlarmsWaiting { None, High, Any };

struct TowerRule
{
    LightState light;
    unsigned hazards;
    unsigned running;
    AlarmsWaiting alarms;
    bool boardYellow;
};

const TowerRule TowerRules[] = {
    // A hazard stands, or the tool's state is unknown; or a high-priority alarm nobody has seen.
    {LightState::Red,
     Interlock::EmergencyStop | Interlock::DoorsOpen | Interlock::Abort | Interlock::LaserTrip | Interlock::StageFault
         | Interlock::AxisError | Unknown,
     0, AlarmsWaiting::High, false},
    // Something runs, waits for the operator (Reset, an acknowledgement), or is not ready.
    {LightState::Yellow,
     Interlock::StageNotReady | Interlock::CollisionFailed | Interlock::MoveFailed | Interlock::StageUnread
         | Interlock::BoundsUnread,
     RunningBits::Stage | RunningBits::Plasma | RunningBits::DoorSequence, AlarmsWaiting::Any, true},
};

const StartRule &ruleFor(Start start)
{
    for (const StartRule &rule : StartRules) {
        if (rule.start == start)
            return rule;
    }
    return StartRules[0];
}

} // namespace

Interlock::Interlock(PlasmaController &controller, QObject *parent) : QObject(parent), m_controller(controller) {}

unsigned Interlock::hazards() const
{
    const AxesController &axes = *m_controller.axes();
    unsigned present = 0;
    if (m_controller.estopOpen())
        present |= EmergencyStop;
    if (axes.doorState || m_controller.doorAbortLatched())
        present |= DoorsOpen;
    if (m_controller.abortActive())
        present |= Abort;
    if (laserTrippedAxes())
        present |= LaserTrip;
    if (!m_seized.isEmpty())
        present |= StageFault;
    if (!axes.axisErrorText().isEmpty())
        present |= AxisError;
    // An axis halted short is judged with the controller's status read after the halt, so that an
    // abort or an emergency stop that halted it is what is named; a stall or an overrun at once.
    if (const auto &failure = axes.moveFailure()) {
        if (failure->kind != MoveWatch::Kind::Interrupted || m_controller.statusNewerThanStage())
            present |= MoveFailed;
    }
    if (m_ending)
        present |= Ending;
    if (m_collisionFailed)
        present |= CollisionFailed;
    if (m_motionLocked || !axes.stageInitialized)
        present |= StageNotReady;
    if (m_linkLost || !m_controller.isOpen() || !m_controller.serial()->answersInStep())
        present |= BoardLost;
    if (m_controller.serial()->answersSlow())
        present |= BoardSlow;
    if (!axes.unreadParameters().isEmpty() || !m_controller.unreadHeadGeometry().isEmpty())
        present |= StageUnread;
    if (!m_controller.unreadSetpointBounds().isEmpty())
        present |= BoundsUnread;
    if (!unsetStatusBits().isEmpty())
        present |= ConfigInvalid;
    return present;
}

LightState Interlock::tower() const
{
    const unsigned present = hazards();
    const unsigned now = running();
    const Attention attention = m_attention ? m_attention() : Attention{};
    for (const TowerRule &rule : TowerRules) {
        const bool alarms = (rule.alarms == AlarmsWaiting::High && attention.highUnacknowledged)
                            || (rule.alarms == AlarmsWaiting::Any && attention.anyUnacknowledged);
        if ((present & rule.hazards) || (now & rule.running) || alarms || (rule.boardYellow && m_controller.statusYellow()))
            return rule.light;
    }
    return LightState::Green;
}

void Interlock::lockUntilReset(const QString &why)
{
    if (m_motionLocked)
        return;   // the first reason stands: the Reset awaited is for that one
    m_motionLocked = true;
    m_lockedFor = why;
}

unsigned Interlock::laserTrippedAxes() const
{
    // A stage reading from before the operator cleared the trip says nothing of it any more.
    const AxesController &axes = *m_controller.axes();
    const unsigned reported = axes.statusReadings() > m_clearedAtReading ? axes.laserTrippedAxes() : 0u;
    return reported | m_laserLatched;
}

void Interlock::latchFaults()
{
    const QString before = latchedFault();
    m_laserLatched = laserTrippedAxes();
    const auto &failure = m_controller.axes()->moveFailure();
    if (failure && failure->kind == MoveWatch::Kind::Stalled && m_seized.isEmpty())
        m_seized = m_controller.axes()->moveFailureText();
    const QString after = latchedFault();
    if (after != before)
        emit latchedFaultChanged(after);
}

QString Interlock::latchedFault() const
{
    QStringList faults;
    if (m_laserLatched) {
        QStringList axes;
        for (int a = 0; a < 3; ++a) {
            if (m_laserLatched & (1u << a))
                axes << QString(QLatin1Char("XYZ"[a]));
        }
        faults << QStringLiteral("laser sensor tripped on ") + axes.join(QLatin1Char('/'));
    }
    if (!m_seized.isEmpty())
        faults << m_seized;
    return faults.join(QStringLiteral("; "));
}

bool Interlock::clearLatchedFault()
{
    const QString fault = latchedFault();
    if (fault.isEmpty()) {
        announce(QStringLiteral("Nothing to clear: no laser trip or seized axis stands"));
        return false;
    }
    if (const unsigned now = running() & RunningBits::Stage) {
        announce(QStringLiteral("Not cleared: ") + runningText(now));
        return false;
    }
    // The board's own trip is reset with the sensor disarmed; a trip that is still there (the
    // beam still blocked) comes back with the next stage reading.
    if (m_laserLatched)
        m_controller.disableLaserSensor();
    m_laserLatched = 0;
    m_clearedAtReading = m_controller.axes()->statusReadings();
    m_seized.clear();
    m_announced &= ~(LaserTrip | StageFault);
    announce(QStringLiteral("Fault cleared by the operator: ") + fault);
    emit latchedFaultChanged(QString());
    return true;
}

QStringList Interlock::unsetStatusBits() const
{
    QStringList unset;
    for (const QString &key : Configuration::statusBitKeys()) {
        if (!m_controller.configuration().statusBit(key))
            unset << key;
    }
    return unset;
}

QString Interlock::resetNeededFor() const
{
    if (m_motionLocked)
        return m_lockedFor;
    if (m_controller.axes()->positionLost())
        return QStringLiteral("stage position lost");
    return QString();
}

unsigned Interlock::running() const
{
    const AxesController &axes = *m_controller.axes();
    unsigned now = 0;
    if (m_controller.scanState() != QLatin1String("Idle"))
        now |= RunningBits::Scan;
    if (m_controller.collisionState() != QLatin1String("Idle"))
        now |= RunningBits::Collision;
    if (axes.isInitialising())
        now |= RunningBits::Initialisation;
    if (axes.isHoming())
        now |= RunningBits::Homing;
    if (axes.isStageTestRunning())
        now |= RunningBits::StageTest;
    if (axes.isTwoSpotRunning())
        now |= RunningBits::TeachBox;
    if (axes.isJogging())
        now |= RunningBits::Jogging;
    if (m_controller.plasmaLive())
        now |= RunningBits::Plasma;
    if (m_controller.doorOpenState() != QLatin1String("Idle"))
        now |= RunningBits::DoorSequence;
    return now;
}

bool Interlock::stageSequenceRunning() const
{
    return running() & RunningBits::Stage & ~RunningBits::Jogging;
}

QString Interlock::reasonText(unsigned present) const
{
    if (present & EmergencyStop)
        return QStringLiteral("emergency stop");
    if (present & DoorsOpen)
        return QStringLiteral("doors open");
    if (present & Abort) {
        const int code = m_controller.lastAbortCode();
        return code > 0 ? QStringLiteral("abort %1 (%2)").arg(code).arg(m_controller.abortMessages()->message(code))
                        : QStringLiteral("abort active");
    }
    if (present & Ending)
        return m_endReason.isEmpty() ? QStringLiteral("the program is ending") : m_endReason;
    if (present & LaserTrip) {
        QStringList axes;
        for (int a = 0; a < 3; ++a) {
            if (laserTrippedAxes() & (1u << a))
                axes << QString(QLatin1Char("XYZ"[a]));
        }
        return QStringLiteral("laser sensor tripped on %1 (check the substrate, then Clear Fault)")
            .arg(axes.join(QLatin1Char('/')));
    }
    if (present & MoveFailed)
        return m_controller.axes()->moveFailureText();
    if (present & StageFault)
        return m_seized + QStringLiteral(" (check the axis, then Clear Fault)");
    if (present & AxisError)
        return m_controller.axes()->axisErrorText();
    if (present & ConfigInvalid)
        return QStringLiteral("status bits not set up in default.cfg: ") + unsetStatusBits().join(QStringLiteral(", "));
    if (present & BoardLost)
        return m_linkLost || !m_controller.isOpen() ? QStringLiteral("board not answering")
                                                     : QStringLiteral("board not answering properly");
    if (present & BoardSlow)
        return QStringLiteral("board answering slowly (its state is seen late)");
    if (present & StageUnread)
        return QStringLiteral("not read from the board: ")
               + (m_controller.axes()->unreadParameters() + m_controller.unreadHeadGeometry()).join(QStringLiteral(", "));
    if (present & BoundsUnread)
        return QStringLiteral("not read from the board: ") + m_controller.unreadSetpointBounds().join(QStringLiteral(", "));
    if (present & CollisionFailed)
        return QStringLiteral("the collision pass failed (a passed pass at Start, or Reset, clears it)");
    if (present & StageNotReady)
        return m_motionLocked ? QStringLiteral("stage stopped by the interlock (%1), initialise it again (Reset)").arg(m_lockedFor)
                              : QStringLiteral("stage not initialised");
    return QString();
}

QString Interlock::hazardName(unsigned present) const
{
    // Short, for what a Reset is awaited after; the reasons' own texts say what to do.
    if (present & EmergencyStop)
        return QStringLiteral("the emergency stop");
    if (present & DoorsOpen)
        return QStringLiteral("the doors opened");
    if (present & Abort)
        return m_controller.lastAbortCode() > 0 ? QStringLiteral("abort %1").arg(m_controller.lastAbortCode())
                                                : QStringLiteral("an abort");
    if (present & LaserTrip)
        return QStringLiteral("the laser trip");
    if (present & BoardLost)
        return QStringLiteral("the board not answering");
    return reasonText(present);
}

QString Interlock::runningText(unsigned now) const
{
    if (now & RunningBits::Scan)
        return QStringLiteral("a scan is running");
    if (now & RunningBits::Collision)
        return QStringLiteral("the collision pass is running");
    if (now & RunningBits::Initialisation)
        return QStringLiteral("the stage is initialising");
    if (now & RunningBits::Homing)
        return QStringLiteral("the stage is homing");
    if (now & RunningBits::StageTest)
        return QStringLiteral("the stage test is running");
    if (now & RunningBits::TeachBox)
        return QStringLiteral("the scan box is being taught");
    if (now & RunningBits::Jogging)
        return QStringLiteral("the stage is being jogged");
    if (now & RunningBits::Plasma)
        return QStringLiteral("the plasma is on");
    return QString();
}

QString Interlock::stoppedText(unsigned now)
{
    if (now & RunningBits::Homing)
        return QStringLiteral("Homing stopped: ");
    if (now & RunningBits::StageTest)
        return QStringLiteral("Stage test stopped: ");
    if (now & RunningBits::TeachBox)
        return QStringLiteral("Teaching the scan box stopped: ");
    if (now & RunningBits::Jogging)
        return QStringLiteral("Jogging stopped: ");
    return QStringLiteral("Initialisation stopped: ");
}

std::optional<QString> Interlock::refusal(Start start) const
{
    const StartRule &rule = ruleFor(start);
    if (const unsigned present = hazards() & rule.heldBy)
        return reasonText(present);
    if (const unsigned busy = running() & rule.busyWith)
        return runningText(busy);
    return std::nullopt;
}

bool Interlock::permits(Start start)
{
    const auto reason = refusal(start);
    if (!reason)
        return true;
    const QString text = QStringLiteral("Not started: ") + *reason;
    announce(text);
    emit refused(text);
    return false;
}

std::optional<QString> Interlock::motionRefusal(AxesController::Motion kind) const
{
    using Motion = AxesController::Motion;
    if (kind == Motion::Jog)
        return refusal(Start::Jog);
    if (kind == Motion::Pins)
        return refusal(Start::LiftPins);
    const unsigned mask = kind == Motion::Retreat ? Retreating : kind == Motion::Initialise ? Initialising : Moving;
    if (const unsigned present = hazards() & mask)
        return reasonText(present);
    return std::nullopt;
}

std::optional<QString> Interlock::plasmaRefusal() const
{
    // After a stop for a hazard the plasma stays off, like the stage, until the stage has been
    // initialised again.
    if (const unsigned present = hazards() & (Lighting | (m_motionLocked ? StageNotReady : 0u)))
        return reasonText(present);
    return std::nullopt;
}

void Interlock::announce(const QString &text, bool critical)
{
    if (critical)
        Logger::critical(text);
    else
        Logger::warning(text);
    emit message(text);
}

void Interlock::evaluate()
{
    if (m_stopping)
        return;
    latchFaults();
    const unsigned present = hazards();
    const unsigned now = running();

    // A laser trip during the collision pass is what the pass is there to find.
    if ((now & RunningBits::Collision) && (present & LaserTrip)) {
        for (int a = 0; a < 3; ++a) {
            if (laserTrippedAxes() & (1u << a)) {
                failCollisionPass(a);
                break;
            }
        }
        m_announced = hazards();
        return;
    }

    const unsigned fresh = present & ~m_announced;
    // A stop of the board's own, a trip, a link that went away or out of step: whatever the board
    // did meanwhile, the stage is initialised again before anything moves or lights (Reset).
    if (const unsigned stopping = fresh & (EmergencyStop | Abort | LaserTrip | BoardLost))
        lockUntilReset(hazardName(stopping));
    else if ((fresh & DoorsOpen) && m_controller.doorAbortLatched())
        lockUntilReset(hazardName(DoorsOpen));
    if (fresh & MoveFailed)
        emit moveFailed(m_controller.axes()->moveFailureText());
    unsigned stopped = 0;
    for (const StopRule &rule : StopRules) {
        if ((now & rule.running) && ((present & rule.level) || (fresh & rule.edge)))
            stopped |= rule.running;
    }
    // Nothing lights while a Reset is awaited: a plasma found on then (a board that kept it on
    // while the line was lost, say) is switched off.
    if ((now & RunningBits::Plasma) && m_motionLocked && (present & StageNotReady))
        stopped |= RunningBits::Plasma;
    if (stopped) {
        stopFor(present & ~SequenceRunning, now, reasonText(present & ~SequenceRunning));
    } else {
        // Nothing to stop: a new hazard is still worth one line, since it holds back every start.
        // (A closed link is said when it closes; here only answers gone out of step.)
        const unsigned worthTelling = EmergencyStop | DoorsOpen | Abort | LaserTrip | StageFault | AxisError | MoveFailed
                                      | (m_controller.isOpen() && !m_linkLost ? BoardLost : 0u);
        if (fresh & worthTelling)
            announce(QStringLiteral("Interlock: ") + reasonText(fresh & worthTelling));
        // A move of no sequence (Z back to its park height after a stop) that went wrong: the
        // stage is stopped all the same.
        if (fresh & MoveFailed)
            m_controller.axes()->stopAllAxes();
    }
    m_announced = present;
}

void Interlock::stopFor(unsigned present, unsigned now, const QString &reason)
{
    m_stopping = true;
    AxesController &axes = *m_controller.axes();
    const bool stageMoving = now & (RunningBits::Stage & ~RunningBits::Initialisation);

    // The machines first, so that none of them steps again; then plasma off and the stage stopped.
    m_controller.abandonScan();
    m_controller.abandonCollisionPass();
    axes.abandonHoming();
    axes.abandonTeaching();
    axes.abandonStageTest();
    if (now & RunningBits::Initialisation)
        axes.abandonInitialisation();
    if (now & RunningBits::Plasma)
        m_controller.RunRecipe(false);
    if (now & RunningBits::Stage)
        axes.stopAllAxes();
    if (now & RunningBits::Collision)
        m_controller.disableLaserSensor();
    if (now & RunningBits::Scan)
        axes.n2PurgeOff();
    if (axes.joystickEnabled)
        axes.disableJoystick();
    if (stageMoving)
        lockUntilReset(reason);

    QString text;
    if (now & RunningBits::Scan)
        text = QStringLiteral("Scan aborted: ") + reason;
    else if (now & RunningBits::Collision)
        text = QStringLiteral("Collision pass aborted: ") + reason;
    else if (now & RunningBits::Stage)
        text = stoppedText(now) + reason;
    else
        text = QStringLiteral("Plasma switched off: ") + reason;
    announce(text, true);
    if (now & (RunningBits::Scan | RunningBits::Collision))
        m_controller.endScanRun(false, reason);

    // Doors opened under a moving stage: the door sequence re-initialises the stage once they are
    // closed, then sends it home. (The board's door abort brings the door sequence in by itself.)
    if ((present & DoorsOpen) && stageMoving && axes.doorState && !m_controller.doorAbortLatched())
        m_controller.doorsOpenedUnderMotion();
    m_stopping = false;
}

void Interlock::failCollisionPass(int axis)
{
    m_stopping = true;
    AxesController &axes = *m_controller.axes();
    const unsigned now = running();
    m_controller.abandonCollisionPass();
    m_controller.abandonScan();
    if (now & RunningBits::Plasma)
        m_controller.RunRecipe(false);
    axes.stopAllAxes();
    m_controller.disableLaserSensor();
    axes.moveAxis(2, static_cast<float>(axes.z()->maxSpeed()), static_cast<float>(m_controller.scan()->parkZ()),
                  AxesController::Motion::Retreat);
    m_collisionFailed = true;
    m_controller.setCollisionPassed(false);
    const QString text = QStringLiteral("Collision detected on %1: scan not started").arg(QLatin1Char("XYZ"[axis]));
    announce(text, true);
    m_controller.endScanRun(false, text);
    m_stopping = false;
}

void Interlock::linkLost()
{
    if (m_linkLost || m_ending)
        return;
    m_linkLost = true;
    lockUntilReset(hazardName(BoardLost));
    if (const unsigned now = running())
        stopFor(BoardLost, now, reasonText(BoardLost));
    else
        announce(QStringLiteral("Interlock: ") + reasonText(BoardLost));
    m_announced |= BoardLost;
}

void Interlock::operatorStop()
{
    AxesController &axes = *m_controller.axes();
    const unsigned now = running();
    // Plasma off and the stage stopped at once; the scan then finishes its own stop on its next
    // step (purge off, Z parked).
    m_controller.RunRecipe(false);
    if (now & RunningBits::Scan)
        axes.stopAllAxes();
    m_controller.stopScan();
    if (now & RunningBits::Collision) {
        m_controller.abandonCollisionPass();
        axes.stopAllAxes();
        m_controller.disableLaserSensor();
        axes.moveAxis(2, static_cast<float>(axes.z()->maxSpeed()), static_cast<float>(m_controller.scan()->parkZ()),
                      AxesController::Motion::Retreat);
        announce(QStringLiteral("Collision pass stopped by the operator"));
        m_controller.endScanRun(false, QStringLiteral("stopped by the operator"));
    }
    if (now & RunningBits::StageTest)
        axes.stopStageTest();
    if (now & RunningBits::TeachBox)
        axes.stopTeaching();
    if (now & RunningBits::Homing)
        axes.stopHoming();
    if (now & RunningBits::Initialisation)
        axes.abandonInitialisation();
    if ((now & (RunningBits::Jogging | RunningBits::Initialisation)) && !(now & (RunningBits::StageTest | RunningBits::Homing)))
        axes.stopAllAxes();
    // The scan says "Scanning Manually Stopped" as it stops; everything else is said here.
    if (!(now & RunningBits::Scan) && !(now & RunningBits::Collision))
        announce(QStringLiteral("Stopped by the operator"));
}

void Interlock::linkRestored()
{
    if (!m_linkLost)
        return;
    m_linkLost = false;
    m_announced &= ~BoardLost;
}

void Interlock::stageReinitialised()
{
    m_motionLocked = false;
    m_lockedFor.clear();
    m_collisionFailed = false;
}

void Interlock::sequenceMoveHeldBack(const QString &reason)
{
    // Already stopping (the hazard that held the move back is being acted on), or nothing runs
    // any more: nothing to add.
    if (m_stopping)
        return;
    const unsigned now = running();
    if (now & RunningBits::Stage & ~RunningBits::Jogging) {
        emit moveFailed(reason);
        stopFor(0, now, reason);
    }
}

void Interlock::programEnding(const QString &reason)
{
    if (m_ending)
        return;
    m_ending = true;
    m_endReason = reason;
    if (const unsigned now = running())
        stopFor(Ending, now, reasonText(Ending));
    m_announced |= Ending;
}
