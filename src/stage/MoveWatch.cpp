#include "MoveWatch.h"

#include "core/Format.h"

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

QString axisName(int axis)
{
    return QString(QLatin1Char("XYZ"[qBound(0, axis, 2)]));
}

} // namespace

QString MoveWatch::Failure::text(const std::function<double(int, double)> &shown) const
{
    const QString at = axis >= 0 ? fixed2(shown(axis, position)) : QString();
    const QString to = axis >= 0 ? fixed2(shown(axis, target)) : QString();
    switch (kind) {
    case Kind::Interrupted:
        return QStringLiteral("Move interrupted: %1 stopped at %2, target %3").arg(axisName(axis), at, to);
    case Kind::Stalled:
        return QStringLiteral("%1 stalled at %2, target %3: it has not moved for %4 s")
            .arg(axisName(axis), at, to)
            .arg(seconds, 0, 'f', 1);
    case Kind::Overdue:
        if (axis < 0)
            return QStringLiteral("the axes did not report initialised within %1 s").arg(seconds, 0, 'f', 0);
        return QStringLiteral("%1 did not reach %2 in time (%3 s given)").arg(axisName(axis), to).arg(seconds, 0, 'f', 1);
    }
    return QString();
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
    t.shortAtRest = 0;
    m_arrived = false;
    m_failure.reset();
}

void MoveWatch::initialisationSent(qint64 nowMs)
{
    for (Target &t : m_targets)
        t.active = false;
    m_initialising = true;
    m_initialisationDueMs = nowMs + InitialisationMs;
    m_arrived = false;
    m_failure.reset();
}

void MoveWatch::clear()
{
    for (Target &t : m_targets)
        t.active = false;
    m_initialising = false;
    m_arrived = true;
    m_failure.reset();
}

qint64 MoveWatch::stallWindowMs(const Target &target) const
{
    if (target.speed <= 0)
        return std::numeric_limits<qint64>::max();   // never ends: the overdue check has it
    return qMax(StallMs, qint64(ExpectedAdvanceMm / target.speed * 1000.0));
}

bool MoveWatch::axisAtRest(const Reading &reading, int axis) const
{
    return reading.atRest || (m_restState && reading.state[axis] == *m_restState);
}

void MoveWatch::take(const Reading &reading, qint64 nowMs)
{
    if (reading.atRest)
        m_restState = reading.state[0];
    if (m_failure || m_arrived)
        return;

    bool allThere = true;
    for (int a = 0; a < 3; ++a) {
        Target &t = m_targets[a];
        if (!t.active)
            continue;
        const double position = reading.position[a];
        if (std::abs(position - t.target) <= ArrivalToleranceMm) {
            t.shortAtRest = 0;
            continue;
        }
        allThere = false;
        const bool advanced = std::abs(position - t.lastProgress) > ProgressMm;
        if (advanced) {
            t.lastProgress = position;
            t.lastProgressMs = nowMs;
        }
        if (axisAtRest(reading, a)) {
            // Halted short. One reading may have come just before the axis set off, or as it
            // came to rest; two in a row, the second where the first left it, cannot.
            t.shortAtRest = advanced ? 1 : t.shortAtRest + 1;
            if (t.shortAtRest >= 2) {
                m_failure = Failure{Kind::Interrupted, a, position, t.target, 0};
                return;
            }
        } else {
            t.shortAtRest = 0;
            if (nowMs - t.lastProgressMs >= stallWindowMs(t)) {
                m_failure = Failure{Kind::Stalled, a, position, t.target, (nowMs - t.lastProgressMs) / 1000.0};
                return;
            }
        }
    }

    if (reading.atRest && allThere) {
        // Every axis at rest where it was sent: done.
        clear();
        return;
    }

    for (int a = 0; a < 3; ++a) {
        const Target &t = m_targets[a];
        if (t.active && nowMs > t.dueMs) {
            m_failure = Failure{Kind::Overdue, a, reading.position[a], t.target, (t.dueMs - t.sentMs) / 1000.0};
            return;
        }
    }
    if (m_initialising && nowMs > m_initialisationDueMs)
        m_failure = Failure{Kind::Overdue, -1, 0, 0, InitialisationMs / 1000.0};
}
