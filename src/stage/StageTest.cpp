/*
 * Drives the stage through a repeating cycle of four legs, one leg at most per step(). start(),
 * stop() and abandon() only emit transition signals; the commands to the axes go out from step(),
 * which looks at the active state, does its work and emits the signal to the next one. Each leg
 * moves X or Y and then Z, and the counters in m_moves run from one Startup to the next.
 */
#include "StageTest.h"

#include "AxesController.h"

#include "core/Logger.h"
#include "core/StateTable.h"

StageTest::StageTest(AxesController &axes)
    : StageSequence(axes),
      m_running(newState(&m_machine, "Running")),
      m_startup(newState(m_running, "Startup")),
      m_maxX(newState(m_running, "MaxX")),
      m_maxY(newState(m_running, "MaxY")),
      m_minX(newState(m_running, "MinX")),
      m_minY(newState(m_running, "MinY")),
      m_shutdown(newState(&m_machine, "Shutdown"))
{
    m_running->setInitialState(m_startup);
    using S = StageTest;
    // The transitions from m_running hold in every leg, so stop and abandon need no entry for
    // each. Idle has only toStartup: a stop while idle does nothing, and neither does a start
    // while running.
    addTransitions<S, S::TransitionSignal>(this, {
        {m_idle, &S::toStartup, m_running},
        {m_startup, &S::toMaxX, m_maxX},
        {m_minY, &S::toMaxX, m_maxX},
        {m_maxX, &S::toMaxY, m_maxY},
        {m_maxY, &S::toMinX, m_minX},
        {m_minX, &S::toMinY, m_minY},
        {m_running, &S::toIdle, m_idle},
        {m_shutdown, &S::toIdle, m_idle},
        {m_running, &S::toShutdown, m_shutdown},
    });
    begin();
}

void StageTest::start() { emit toStartup(QPrivateSignal()); }
void StageTest::stop() { emit toShutdown(QPrivateSignal()); }
void StageTest::abandon() { emit toIdle(QPrivateSignal()); }

void StageTest::move(int axis, const char *label, double position)
{
    static const char *const counted[] = {"X movements: ", "Y movements: ", "Z movements: "};
    Logger::info(QLatin1String(label));
    // Logged before the increment, so the line gives the moves sent earlier: the first move of an
    // axis logs 0.
    Logger::info(QLatin1String(counted[axis]) + QString::number(m_moves[axis]));
    m_axes.moveAxis(axis, static_cast<float>(m_axes.axis(axis)->maxSpeed()), static_cast<float>(position));
    ++m_moves[axis];
}

void StageTest::step()
{
    struct Leg
    {
        QState *state;
        int axis;
        bool toMax;
        const char *label;
        bool zUp;
        TransitionSignal next;
    };
    // Z goes up with the X legs and down with the Y legs, so each leg changes its height.
    const Leg legs[] = {
        {m_maxX, 0, true, "Stage Test - Max X", true, &StageTest::toMaxY},
        {m_maxY, 1, true, "Stage Test - Max Y", false, &StageTest::toMinX},
        {m_minX, 0, false, "Stage Test - Min X", true, &StageTest::toMinY},
        {m_minY, 1, false, "Stage Test - Min Y", false, &StageTest::toMaxX},
    };

    if (m_startup->active()) {
        m_axes.abandonTeaching();
        m_axes.abandonHoming();
        m_axes.endScan();
        m_moves[0] = m_moves[1] = m_moves[2] = 0;
        emit started();
        emit toMaxX(QPrivateSignal());
        Logger::info(QStringLiteral("Stage Test Started"));
        return;
    }
    if (m_shutdown->active()) {
        Logger::info(QStringLiteral("Stage Test Shutting Down"));
        m_axes.stopAllAxes();
        // Idle comes before done(), and abandon() takes the same transition without done().
        emit toIdle(QPrivateSignal());
        emit done();
        return;
    }
    for (const Leg &leg : legs) {
        if (!leg.state->active())
            continue;
        // The state stays as it is, so the same leg is tried again at the next step.
        if (!m_axes.isStageReady())
            return;
        const Axis *moved = m_axes.axis(leg.axis);
        move(leg.axis, leg.label, leg.toMax ? moved->maxPosition() : 0.0);
        const Axis *z = m_axes.z();
        move(2, leg.zUp ? "Stage Test - Max Z" : "Stage Test - Min Z", leg.zUp ? z->maxPosition() : 0.0);
        emit(this->*leg.next)(QPrivateSignal());
        // The signal may already have made the next leg active; going on with the loop could send
        // its moves in this same step.
        return;
    }
}
