#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Whether the moves sent to the stage have arrived, judged on every stage status reading. A move
// is done only when the stage is at rest and every axis it moved is at its target: an axis the
// board halted short of its target (an abort, an emergency stop, a fault of its own) has not
// arrived, whatever its state word says. What can go wrong with a move under way:
//
// - interrupted: the stage at rest, on two readings in a row, with an axis short of its target;
// - stalled: an axis short of its target that has not advanced for StallMs while the stage
//   reports motion (a seized axis reports moving and gets nowhere); longer for a move so slow
//   that it advances less than two hundredths of a millimetre in that time;
// - overdue: not arrived within the move's time: its distance at its speed, half as long again
//   and OverdueMarginMs more (a move at no speed never ends: it gets the margin only). The
//   stage's initialisation is given InitialisationMs.
//
// A failure stands until clear() (the stage stopped) or the next move.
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
        double position[3] = {0, 0, 0};
    };

    enum class Kind { Interrupted, Stalled, Overdue };
    struct Failure
    {
        Kind kind;
        int axis;       // -1: the initialisation as a whole
        QString text;   // as the operator reads it: "Move interrupted: Y stopped at 60.50, target 142.00"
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
    bool underWay() const;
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
    };

    static QString axisName(int axis);
    qint64 stallWindowMs(const Target &target) const;

    Target m_targets[3];
    bool m_initialising = false;
    qint64 m_initialisationDueMs = 0;
    int m_shortAtRest = 0;   // readings in a row at rest with an axis short of its target
    bool m_arrived = true;
    std::optional<Failure> m_failure;
};
