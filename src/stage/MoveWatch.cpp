#include "MoveWatch.h"

#include "app/Format.h"

#include <cmath>
#include <limits>

namespace {

// The board reports positions in hundredths of a millimetre: a change smaller than this is none.
constexpr double ProgressMm = 0.005;
// The least advance a moving axis is expected to show within its stall window.
constexpr double ExpectedAdvanceMm = 0.02;

double hundredths(double value)
{
    return std::round(value * 100.0) / 100.0;
}

} // namespace

QString MoveWatch::axisName(int axis)
{
    return QString(QLatin1Char("XYZ"[qBound(0, axis, 2)]));
}

void MoveWatch::moveSent(int axis, double from, double target, double speed, qint64 nowMs)
{
    if (axis < 0 || axis > 2)
        return;
    // The time this move may take: its distance at its speed, half as long again, and a margin
    // for the reading that sees it done.
    const double distance = std::abs(target - from);
    const double seconds = speed > 0 ? distance / speed : 0;
    Target &t = m_targets[axis];
    t.active = true;
    t.target = hundredths(target);   // what the board is told
    t.speed = speed;
    t.sentMs = nowMs;
    t.dueMs = nowMs + qint64(seconds * 1500) + OverdueMarginMs;
    t.lastProgress = from;
    t.lastProgressMs = nowMs;
    m_arrived = false;
    m_shortAtRest = 0;
    m_failure.reset();
}

void MoveWatch::initialisationSent(qint64 nowMs)
{
    for (Target &t : m_targets)
        t.active = false;
    m_initialising = true;
    m_initialisationDueMs = nowMs + InitialisationMs;
    m_arrived = false;
    m_shortAtRest = 0;
    m_failure.reset();
}

void MoveWatch::clear()
{
    for (Target &t : m_targets)
        t.active = false;
    m_initialising = false;
    m_shortAtRest = 0;
    m_arrived = true;
    m_failure.reset();
}

bool MoveWatch::underWay() const
{
    return !m_arrived;
}

qint64 MoveWatch::stallWindowMs(const Target &target) const
{
    if (target.speed <= 0)
        return std::numeric_limits<qint64>::max();   // never ends: the overdue check has it
    return qMax(StallMs, qint64(ExpectedAdvanceMm / target.speed * 1000.0));
}

void MoveWatch::take(const Reading &reading, qint64 nowMs)
{
    if (m_failure || m_arrived)
        return;

    int shortAxis = -1;   // the first axis not at its target
    for (int a = 0; a < 3; ++a) {
        Target &t = m_targets[a];
        if (!t.active)
            continue;
        const double position = reading.position[a];
        if (std::abs(position - t.target) <= ArrivalToleranceMm)
            continue;
        if (std::abs(position - t.lastProgress) > ProgressMm) {
            t.lastProgress = position;
            t.lastProgressMs = nowMs;
        }
        if (shortAxis < 0)
            shortAxis = a;
    }

    if (reading.atRest && shortAxis < 0) {
        // Every axis at rest where it was sent: done.
        clear();
        return;
    }

    if (reading.atRest && shortAxis >= 0 && !m_initialising) {
        // Halted short. One reading may have come just before the axis set off; two cannot.
        if (++m_shortAtRest >= 2) {
            const Target &t = m_targets[shortAxis];
            m_failure = Failure{Kind::Interrupted, shortAxis,
                                QStringLiteral("Move interrupted: %1 stopped at %2, target %3")
                                    .arg(axisName(shortAxis), fixed2(reading.position[shortAxis]), fixed2(t.target))};
        }
        return;
    }
    m_shortAtRest = 0;

    for (int a = 0; a < 3 && !reading.atRest; ++a) {
        const Target &t = m_targets[a];
        if (!t.active || std::abs(reading.position[a] - t.target) <= ArrivalToleranceMm)
            continue;
        if (nowMs - t.lastProgressMs >= stallWindowMs(t)) {
            m_failure = Failure{Kind::Stalled, a,
                                QStringLiteral("%1 stalled at %2, target %3: it has not moved for %4 s")
                                    .arg(axisName(a), fixed2(reading.position[a]), fixed2(t.target))
                                    .arg((nowMs - t.lastProgressMs) / 1000.0, 0, 'f', 1)};
            return;
        }
    }

    for (int a = 0; a < 3; ++a) {
        const Target &t = m_targets[a];
        if (t.active && nowMs > t.dueMs) {
            m_failure = Failure{Kind::Overdue, a,
                                QStringLiteral("%1 did not reach %2 in time (%3 s given)")
                                    .arg(axisName(a), fixed2(t.target))
                                    .arg((t.dueMs - t.sentMs) / 1000.0, 0, 'f', 1)};
            return;
        }
    }
    if (m_initialising && nowMs > m_initialisationDueMs)
        m_failure = Failure{Kind::Overdue, -1,
                            QStringLiteral("the axes did not report initialised within %1 s").arg(InitialisationMs / 1000)};
}
