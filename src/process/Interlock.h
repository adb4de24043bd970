#pragma once

#include "devices/LightTower.h"
#include "stage/AxesController.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class PlasmaController;

// Whether the tool may move or light: one question, answered here from the latest status of the
// board (doors, aborts, emergency stop, laser errors, the stage's initialisation) and the
// sequences that run.
//
// - Every start goes through permits(): a start that a present hazard forbids sends nothing and
//   the operator is told why in one line ("Not started: doors open").
// - Every stage move and every "plasma on" goes through motionRefusal() and plasmaRefusal(): the
//   backstop that holds a command back whoever sends it.
// - evaluate() runs after every status answer. When a hazard stops what runs, everything stops
//   in that same cycle: the machines go to Idle for good, the plasma is switched off, the stage is
//   stopped, and no move leaves again until the stage has been re-initialised. A laser trip during
//   the collision pass fails the pass instead (the stage stopped, Z back to its park height).
// - A move that went wrong is a hazard like the others, for every sequence at once: halted short
//   of its target, stalled, overdue (the stage's MoveWatch), an axis's error word, or a move the
//   guard held back.
// - A laser trip and a seized axis stand until the operator clears them (clearLatchedFault);
//   nothing the program does on its own clears them, an initialisation included.
// - A hazard that clears never restarts anything by itself: after an emergency stop, an abort,
//   a laser trip, a lost or out-of-step link, the board's door abort, or any hazard that stopped
//   a moving stage, nothing moves or lights until the operator's Reset has initialised the stage
//   again.
// - The light tower tells the same story (tower()): red while a hazard stands or a high-priority
//   alarm waits for acknowledgement, yellow while something runs, waits or is not ready, green
//   only when the tool is ready and nothing waits.
//
// The machines keep their own steps; this is the layer above them that vetoes a step or ends a
// sequence. Which hazard holds back which start, and which stops which running sequence, are the
// two tables in Interlock.cpp.
class Interlock : public QObject
{
    Q_OBJECT
public:
    // What an operator or a sequence starts.
    enum class Start {
        Recipe,         // Start: the plasma and the scan
        RunStage,       // the scan without switching the plasma on
        PlasmaOnly,     // RF On
        AutoScan,       // the scan that follows the plasma coming on
        CollisionPass,  // handed over by the scan
        StageTest,
        TeachBox,
        LoadPosition,
        LiftPins,
        Jog,
        Initialise,     // Reset, the start-up initialisation
    };

    // What holds a start back or stops what runs; a set of these is a bit mask.
    enum Hazard : unsigned {
        EmergencyStop = 1u << 0,
        DoorsOpen = 1u << 1,
        Abort = 1u << 2,
        LaserTrip = 1u << 3,
        CollisionFailed = 1u << 4,
        StageNotReady = 1u << 5,    // not initialised, or stopped by a hazard and not re-initialised
        BoardLost = 1u << 6,        // the link is gone, or the board's answers are out of step
        SequenceRunning = 1u << 7,  // for a start: another sequence is under way
        StageUnread = 1u << 8,      // stage parameters or the head's slit not read at start-up
        BoundsUnread = 1u << 9,     // the setpoints' bounds (MFC ranges, maximum power) not read
        ConfigInvalid = 1u << 10,   // a status bit default.cfg does not give: its state is unknown
        BoardSlow = 1u << 11,       // the board answers a second or more late: its state is seen late
        StageFault = 1u << 12,      // an axis seized: it stands until the operator clears it
        AxisError = 1u << 13,       // an axis reports an error word (other than the laser's)
        MoveFailed = 1u << 14,      // a move under way stopped short, stalled or ran out of time
        Ending = 1u << 15,          // the program is ending: nothing starts or moves any more
    };

    explicit Interlock(PlasmaController &controller, QObject *parent = nullptr);

    // What the alarm record holds that the light tower shows (see setAttention).
    struct Attention
    {
        bool highUnacknowledged = false;   // a high-priority alarm nobody has acknowledged
        bool anyUnacknowledged = false;    // any alarm or event nobody has acknowledged
    };
    // Where the tower learns of the alarms (the record is kept above this layer).
    void setAttention(std::function<Attention()> attention) { m_attention = std::move(attention); }
    // The light tower's state now, by the rule table in Interlock.cpp.
    LightState tower() const;

    // Why start may not happen now; nothing when it may.
    std::optional<QString> refusal(Start start) const;
    // As refusal(); a refusal is logged and announced as "Not started: <reason>".
    bool permits(Start start);
    // A start that its caller held back for a reason of the interlock's (the plasma's, the
    // automatic scan's): said where the interlock says its own refusals.
    void sayHeldBack(const QString &text) { emit message(text); }

    // The guard of the stage's commands (see AxesController::setMotionGuard).
    std::optional<QString> motionRefusal(AxesController::Motion kind) const;
    // Why "$8701%" may not go out now.
    std::optional<QString> plasmaRefusal() const;

    // After every status answer: stops what a hazard forbids, in the same cycle.
    void evaluate();
    // The link closed: nothing more can be sent; every machine stops where it is.
    void linkLost();
    // The port is open again: the board is listened to again, and nothing moves or lights until
    // the operator's Reset, whatever the board did meanwhile.
    void linkRestored();
    // The Stop button: every sequence stops and the plasma goes off.
    void operatorStop();
    // The stage was initialised again: moves may go out again.
    void stageReinitialised();
    // The program is ending: what runs stops (a run is recorded as ended for `reason`), and
    // nothing starts, moves or lights after this.
    void programEnding(const QString &reason = QStringLiteral("program closed"));
    bool ending() const { return m_ending; }

    // A laser trip or a seized axis stands until the operator, having checked the substrate or
    // the axis, clears it (Clear Fault): never by the program on its own, never by an
    // initialisation. The text of what stands, empty when nothing does.
    QString latchedFault() const;
    // The axes whose laser trip stands (bit 0 X): reported by the latest reading, or latched.
    unsigned laserTrippedAxes() const;
    // What a seized axis did, while that stands; empty otherwise.
    QString seizedAxis() const { return m_seized; }
    // A move of a running sequence was held back (the guard said no, or the board gave no fresh
    // status): what runs stops, with that reason.
    void sequenceMoveHeldBack(const QString &reason);

    // The operator's Clear Fault: false (and a line saying why) when nothing stands or a sequence
    // runs. A laser trip is reset on the board too ("$BA00%").
    bool clearLatchedFault();
    // A new collision pass begins: the last one's failure no longer holds the plasma back.
    void collisionPassStarting() { m_collisionFailed = false; }

    unsigned hazards() const;
    bool motionLocked() const { return m_motionLocked; }
    // Nothing may move or light until the operator's Reset: why (empty when nothing waits for it).
    // An initialised stage that no longer knows where an axis is (the board halted a move of no
    // sequence, lift pins under opened doors, say) waits for Reset as well.
    QString resetNeededFor() const;
    bool collisionFailed() const { return m_collisionFailed; }
    // The reason for the most urgent hazard of a set, as the operator reads it.
    QString reasonText(unsigned hazards) const;
    // A sequence that moves the stage is under way (scan, collision pass, initialisation,
    // homing, stage test, teaching); jogging by hand is not one.
    bool stageSequenceRunning() const;

signals:
    // One line for the operator's status area (also logged).
    void message(const QString &text);
    // A fault came to stand until cleared, or was cleared (empty): for the Clear Fault button.
    void latchedFaultChanged(const QString &fault);
    // A move went wrong (halted short, stalled, overdue, held back), as the operator reads it.
    void moveFailed(const QString &text);
    // A start refused by permits(): the "Not started: <reason>" line.
    void refused(const QString &text);

private:
    // The sequences under way, as a bit mask (see Interlock.cpp).
    unsigned running() const;
    QString runningText(unsigned running) const;
    QString hazardName(unsigned hazards) const;
    static QString stoppedText(unsigned running);
    void stopFor(unsigned hazards, unsigned running, const QString &reason);
    void failCollisionPass(int axis);
    void announce(const QString &text, bool critical = false);
    QStringList unsetStatusBits() const;
    // Takes in what the latest readings show that must stand until cleared.
    void latchFaults();
    // Nothing moves or lights again until the stage has been initialised again (Reset).
    void lockUntilReset(const QString &why);

    PlasmaController &m_controller;
    bool m_motionLocked = false;
    QString m_lockedFor;           // what the Reset awaited follows
    QString m_endReason;           // why the program ends, as a run ended by it is recorded
    std::function<Attention()> m_attention;
    bool m_collisionFailed = false;
    bool m_linkLost = false;
    bool m_stopping = false;
    bool m_ending = false;
    unsigned m_announced = 0;   // hazards already reported while nothing ran
    unsigned m_laserLatched = 0;   // axes (bit 0 X) whose laser trip stands until cleared
    int m_clearedAtReading = -1;   // the stage reading current when the operator last cleared it
    QString m_seized;              // what a seized axis did, until cleared
};
