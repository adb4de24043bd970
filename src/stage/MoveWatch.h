#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// Whether the moves sent to the stage have arrived, judged on every stage status reading. A move
// is done only when the stage is at rest and every axis it moved is at its target: an axis the
// board halted short of its target (an abort, an emergency stop, a fault of its own) has not
// arrived, whatever its state word says. What can go wrong with a move under way:
//
// - interrupted: an axis at rest short of its target, on two readings in a row that find it in
//   the same place (whatever the other axes do);
// - stalled: an axis short of its target that reports motion and has not advanced for StallMs (a
//   seized axis reports moving and gets nowhere); longer for a move so slow that it advances
//   less than two hundredths of a millimetre in that time;
// - overdue: not arrived within the move's time: its distance at its speed, half as long again
//   and OverdueMarginMs more (a move at no speed never ends: it gets the margin only). The
//   stage's initialisation is given InitialisationMs.
//
// An axis is at rest when its state word is the one the three axes showed together when the
// stage was last at rest (the board gives a moving axis a state of its own); until the stage has
// been seen at rest, only the three together can say so. A failure stands until clear() (the
// stage stopped) or the next move.
class MoveWatch
{
public:
    static constexpr double ArrivalToleranceMm = 0.05;
    static constexpr qint64 StallMs = 750;
    static constexpr qint64 OverdueMarginMs = 5000;
    static constexpr qint64 InitialisationMs = 120000;

    // One stage status reading as the watch needs it.
    struct Reading
    {
        bool atRest = false;   // the three axes report the same valid state
        int state[3] = {0, 0, 0};
        double position[3] = {0, 0, 0};
    };

    enum class Kind { Interrupted, Stalled, Overdue };
    struct Failure
    {
        Kind kind;
        int axis;          // -1: the initialisation as a whole
        double position;   // where the axis stood, in the board's coordinates
        double target;
        double seconds;    // stalled: how long it stood; overdue: the time it was given
        // As the operator reads it, the positions in the frame given ("Move interrupted: Y stopped
        // at 60.50, target 142.00").
        QString text(const std::function<double(int axis, double position)> &shown) const;
    };

    // A move of axis (0 X, 1 Y, 2 Z) from where it stands now to target at speed (mm/s).
    void moveSent(int axis, double from, double target, double speed, qint64 nowMs);
    // The three axes told to initialise: they end wherever the board puts them.
    void initialisationSent(qint64 nowMs);
    // The stage stopped: nothing is under way any more.
    void clear();

    // Takes one reading, taken at nowMs.
    void take(const Reading &reading, qint64 nowMs);

    // Something sent has not arrived yet (or has failed).
    bool underWay() const { return !m_arrived; }
    // Everything sent has arrived, as far as the last reading shows (true when nothing was sent).
    bool arrived() const { return m_arrived; }
    const std::optional<Failure> &failure() const { return m_failure; }

private:
    struct Target
    {
        bool active = false;
        double target = 0;
        double speed = 0;
        qint64 sentMs = 0;
        qint64 dueMs = 0;
        double lastProgress = 0;   // the position at the last advance
        qint64 lastProgressMs = 0;
        int shortAtRest = 0;       // readings in a row at rest short of the target
    };

    qint64 stallWindowMs(const Target &target) const;
    bool axisAtRest(const Reading &reading, int axis) const;

    Target m_targets[3];
    bool m_initialising = false;
    qint64 m_initialisationDueMs = 0;
    std::optional<int> m_restState;   // the state word of an axis at rest, once seen
    bool m_arrived = true;
    std::optional<Failure> m_failure;
};
