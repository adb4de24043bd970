#include "CollisionPass.h"

#include "Interlock.h"
#include "PlasmaController.h"

#include "core/Format.h"
#include "core/Logger.h"
#include "core/StateTable.h"
#include "stage/AxesController.h"

namespace {
constexpr float PassSpeed = 10.0f;   // mm/s along Y
}

CollisionPass::CollisionPass(PlasmaController &controller, QObject *parent) : QObject(parent), m_controller(controller)
{
    m_idle = newState(&m_machine, "Idle");
    m_startup = newState(&m_machine, "Startup");
    m_goXY = newState(&m_machine, "GoXY");
    m_getZUp = newState(&m_machine, "GetZUp");
    m_scanY = newState(&m_machine, "ScanY");
    m_getZDown = newState(&m_machine, "GetZDown");
    m_shutdown = newState(&m_machine, "Shutdown");
    using C = CollisionPass;
    addTransitions<C, C::TransitionSignal>(this, {
        {m_idle, &C::toStartup, m_startup},
        {m_startup, &C::toGoXY, m_goXY},
        {m_goXY, &C::toGetZUp, m_getZUp},
        {m_getZUp, &C::toScanY, m_scanY},
        {m_scanY, &C::toGetZDown, m_getZDown},
        {m_getZDown, &C::toShutdown, m_shutdown},
        {m_shutdown, &C::toIdle, m_idle},
        // A pass can be ended from any state (a stop, a laser trip, the interlock), not only
        // after it has run through.
        {m_startup, &C::toIdle, m_idle},
        {m_goXY, &C::toIdle, m_idle},
        {m_getZUp, &C::toIdle, m_idle},
        {m_scanY, &C::toIdle, m_idle},
        {m_getZDown, &C::toIdle, m_idle},
    });
    m_machine.setInitialState(m_idle);
    startNow(m_machine);
}

void CollisionPass::start(const Path &path)
{
    if (!m_idle->active())
        return;
    m_path = path;
    emit toStartup(QPrivateSignal());
}

void CollisionPass::abandon() { emit toIdle(QPrivateSignal()); }

QString CollisionPass::state() const { return activeStateName(m_machine); }

bool CollisionPass::isRunning() const { return !m_idle->active(); }

void CollisionPass::moveZ(double height, const QString &logged)
{
    const Axis *z = m_controller.axes()->z();
    m_controller.axes()->moveAxis(2, static_cast<float>(z->maxSpeed()), static_cast<float>(height));
    Logger::info(logged.arg(fixed2(z->maxSpeed()), fixed2(height)));
}

void CollisionPass::step()
{
    AxesController &axes = *m_controller.axes();
    const bool ready = axes.isStageReady();
    if (m_startup->active()) {
        m_controller.interlock()->collisionPassStarting();
        m_controller.enableLaserSensor();
        Logger::info(QStringLiteral("-------------Collision Pass Start-Up--------------"));
        emit message(QStringLiteral("Collision Test Starting"));
        // The pass runs where the rows will: Z parked first, then the stage under the first row at
        // the rows' starting Y, so that the slow Y move covers what the scan will sweep (from
        // wherever the stage stood, it could be short, or no move at all).
        emit toGoXY(QPrivateSignal());
        moveZ(m_path.parkZ, QStringLiteral("Move Z Speed: %1 /sec to %2"));
    } else if (m_goXY->active()) {
        if (!ready)
            return;
        axes.moveAxis(0, static_cast<float>(axes.x()->maxSpeed()), static_cast<float>(m_path.x));
        axes.moveAxis(1, static_cast<float>(axes.y()->maxSpeed()), static_cast<float>(m_path.startY));
        Logger::info(QStringLiteral("Collision pass from X: ") + fixed2(m_path.x) + QStringLiteral(" Y: ")
                     + fixed2(m_path.startY));
        emit toGetZUp(QPrivateSignal());
    } else if (m_getZUp->active()) {
        if (!ready)
            return;
        moveZ(m_path.scanZ, QStringLiteral("Move Z at: %1/sec to: %2"));
        emit toScanY(QPrivateSignal());
    } else if (m_scanY->active()) {
        if (!ready)
            return;
        axes.moveAxis(1, PassSpeed, static_cast<float>(m_path.endY));
        Logger::info(QStringLiteral("Move Y at 10mm/sec ") + QStringLiteral("to: ") + fixed2(m_path.endY));
        emit toGetZDown(QPrivateSignal());
    } else if (m_getZDown->active()) {
        if (!ready)
            return;
        moveZ(m_path.parkZ, QStringLiteral("Move Z Speed: %1 /sec to %2"));
        emit toShutdown(QPrivateSignal());
    } else if (m_shutdown->active()) {
        if (!ready)
            return;
        emit message(QStringLiteral("Collision state machine done - passed"));
        m_controller.disableLaserSensor();
        emit passed();
        emit toIdle(QPrivateSignal());
    }
}
