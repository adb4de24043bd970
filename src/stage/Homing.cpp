/*
 * Drives the stage to its load position with a state machine advanced by step(). Each call does
 * the work of at most one state: a move state sends its move and passes on, a wait state returns
 * until the stage is ready. start(), stop() and abandon() only emit signals that switch states;
 * the commands to the axes come from step().
 */
#include "Homing.h"

#include "AxesController.h"

#include "core/Format.h"
#include "core/Logger.h"
#include "core/StateTable.h"

Homing::Homing(AxesController &axes)
    : StageSequence(axes),
      m_running(newState(&m_machine, "Running")),
      m_startup(newState(m_running, "Startup")),
      m_waitParkZ(newState(m_running, "WaitParkZ")),
      m_homeXY(newState(m_running, "HomeXY")),
      m_waitHomeXY(newState(m_running, "WaitHomeXY")),
      m_homeZ(newState(m_running, "HomeZ")),
      m_waitHomeZ(newState(m_running, "WaitHomeZ")),
      m_shutdown(newState(&m_machine, "Shutdown"))
{
    // Running has child states, so it needs an initial one; without it the machine stops with an
    // error on entry.
    m_running->setInitialState(m_startup);
    using H = Homing;
    // Transitions on Running hold in each of its child states, so stop and abandon are listed
    // once. A signal with no transition from the current state is ignored: start() during a run
    // does nothing. stop() is also taken from Idle, and then stops the axes and parks Z with no
    // homing under way.
    addTransitions<H, H::TransitionSignal>(this, {
        {m_idle, &H::toStartup, m_running},
        {m_startup, &H::toWaitParkZ, m_waitParkZ},
        {m_waitParkZ, &H::toHomeXY, m_homeXY},
        {m_homeXY, &H::toWaitHomeXY, m_waitHomeXY},
        {m_waitHomeXY, &H::toHomeZ, m_homeZ},
        {m_homeZ, &H::toWaitHomeZ, m_waitHomeZ},
        {m_running, &H::toIdle, m_idle},
        {m_shutdown, &H::toIdle, m_idle},
        {m_running, &H::toShutdown, m_shutdown},
        {m_idle, &H::toShutdown, m_shutdown},
    });
    begin();
}

void Homing::start() { emit toStartup(QPrivateSignal()); }
void Homing::stop() { emit toShutdown(QPrivateSignal()); }
// Sends nothing to the axes and emits no done(), so a caller must not wait for it.
void Homing::abandon() { emit toIdle(QPrivateSignal()); }

void Homing::step()
{
    const Axis *x = m_axes.x(), *y = m_axes.y(), *z = m_axes.z();
    const float zSpeed = static_cast<float>(z->maxSpeed());
    const double park = m_axes.zPinsBuriedPosition;
    if (m_startup->active()) {
        if (!m_axes.isStageReady())
            return;
        m_axes.abandonInitialisation();
        emit started();
        emit message(QStringLiteral("Homing Startup - Parking Z"));
        m_axes.moveAxis(2, zSpeed, static_cast<float>(park));
        Logger::info(QStringLiteral("Homing Start"));
        Logger::info(QStringLiteral("Move Z at: ") + fixed2(z->maxSpeed()) + QStringLiteral(" /sec ")
                     + QStringLiteral("to: ") + fixed2(park));
        emit toWaitParkZ(QPrivateSignal());
    } else if (m_waitParkZ->active()) {
        if (!m_axes.isStageReady())
            return;
        emit toHomeXY(QPrivateSignal());
        Logger::info(QStringLiteral("Homing Z Parked"));
        emit message(QStringLiteral("Z - Parked"));
    } else if (m_homeXY->active()) {
        emit message(QStringLiteral("Homing X & Y"));
        Logger::info(QStringLiteral("Homing X & Y"));
        Logger::info(QStringLiteral("Move X Speed: ") + fixed2(x->maxSpeed()) + QStringLiteral(" /sec ")
                     + QStringLiteral("Move Y Speed: ") + fixed2(y->maxSpeed()) + QStringLiteral(" /sec"));
        // X and Y are sent together and share one wait. Their speeds and load positions are 0
        // until set on the axes.
        m_axes.moveAxis(0, static_cast<float>(x->maxSpeed()), static_cast<float>(x->loadPosition()));
        m_axes.moveAxis(1, static_cast<float>(y->maxSpeed()), static_cast<float>(y->loadPosition()));
        Logger::info(QStringLiteral("X to: ") + fixed2(x->loadPosition()) + QStringLiteral(" Y to: ")
                     + fixed2(y->loadPosition()));
        emit toWaitHomeXY(QPrivateSignal());
    } else if (m_waitHomeXY->active()) {
        if (!m_axes.isStageReady())
            return;
        emit toHomeZ(QPrivateSignal());
        Logger::info(QStringLiteral("X & Y Homed"));
        emit message(QStringLiteral("X & Y Homed"));
    } else if (m_homeZ->active()) {
        emit message(QStringLiteral("Homing Z"));
        Logger::info(QStringLiteral("Homing Z"));
        m_axes.moveAxis(2, zSpeed, static_cast<float>(park));
        Logger::info(QStringLiteral("Z to ") + fixed2(park));
        emit toWaitHomeZ(QPrivateSignal());
    } else if (m_waitHomeZ->active()) {
        if (!m_axes.isStageReady())
            return;
        emit message(QStringLiteral("Z Homed"));
        emit message(QStringLiteral("Homing Complete"));
        // Emitted while still in WaitHomeZ: a start() from a directly connected slot finds no
        // transition and is lost.
        emit done();
        Logger::info(QStringLiteral("Z Homed"));
        emit toIdle(QPrivateSignal());
    } else if (m_shutdown->active()) {
        emit message(QStringLiteral("Operator Abort Homing"));
        Logger::info(QStringLiteral("Operator Abort Homing"));
        // The stop comes before the retreat, which it would otherwise halt too. Nothing waits for
        // Z here: done() tells that the abort was handled, not that Z has arrived.
        m_axes.stopAllAxes();
        m_axes.moveAxis(2, zSpeed, static_cast<float>(park), AxesController::Motion::Retreat);
        emit toIdle(QPrivateSignal());
        emit done();
    }
}
