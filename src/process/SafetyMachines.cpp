// The collision pass before a scan and the handling of doors opened while the stage moves.
#include "PlasmaController.h"

#include "core/Format.h"
#include "core/Logger.h"
#include "core/StateTable.h"

using P = PlasmaController;

void PlasmaController::buildCollisionMachine()
{
    m_csmIdle = newState(&m_collisionSM, "Idle");
    m_csmStartup = newState(&m_collisionSM, "Startup");
    m_csmGoXY = newState(&m_collisionSM, "GoXY");
    m_csmGetZUp = newState(&m_collisionSM, "GetZUp");
    m_csmScanY = newState(&m_collisionSM, "ScanY");
    m_csmGetZDown = newState(&m_collisionSM, "GetZDown");
    m_csmShutdown = newState(&m_collisionSM, "Shutdown");
    addTransitions<P, P::TransitionSignal>(this, {
        {m_csmIdle, &P::CSM_TransitionStartup, m_csmStartup},
        {m_csmStartup, &P::CSM_TransitionGoXY, m_csmGoXY},
        {m_csmGoXY, &P::CSM_TransitionGetZUp, m_csmGetZUp},
        {m_csmGetZUp, &P::CSM_TransitionScanY, m_csmScanY},
        {m_csmScanY, &P::CSM_TransitionGetZDown, m_csmGetZDown},
        {m_csmGetZDown, &P::CSM_TransitionShutdown, m_csmShutdown},
        {m_csmShutdown, &P::CSM_TransitionIdle, m_csmIdle},
        // A pass can be ended from any state (a stop, a laser trip, the interlock), not only
        // after it has run through.
        {m_csmStartup, &P::CSM_TransitionIdle, m_csmIdle},
        {m_csmGoXY, &P::CSM_TransitionIdle, m_csmIdle},
        {m_csmGetZUp, &P::CSM_TransitionIdle, m_csmIdle},
        {m_csmScanY, &P::CSM_TransitionIdle, m_csmIdle},
        {m_csmGetZDown, &P::CSM_TransitionIdle, m_csmIdle},
    });
    m_collisionSM.setInitialState(m_csmIdle);
    startNow(m_collisionSM);
}

bool PlasmaController::isStageSequenceActive() const
{
    return m_axes.isStageBusy() || !m_ssmIdle->active() || !m_csmIdle->active();
}

void PlasmaController::runCollisionStateMachine()
{
    const bool ready = m_axes.isStageReady();
    Axis *z = m_axes.z();
    if (m_csmStartup->active()) {
        m_interlock.collisionPassStarting();
        enableLaserSensor();
        Logger::info(QStringLiteral("-------------Collision Pass Start-Up--------------"));
        emit collisionPassMessage(QStringLiteral("Collision Test Starting"));
        // The pass runs where the rows will: Z parked first, then the stage under the first row at
        // the rows' starting Y, so that the slow Y move covers what the scan will sweep (from
        // wherever the stage stood, it could be short, or no move at all).
        emit CSM_TransitionGoXY(QPrivateSignal());
        m_axes.moveAxis(2, static_cast<float>(z->maxSpeed()), static_cast<float>(m_parkZ));
        Logger::info(QStringLiteral("Move Z Speed: ") + fixed2(z->maxSpeed()) + QStringLiteral(" /sec ") + QStringLiteral("to ")
                     + fixed2(m_parkZ));
    } else if (m_csmGoXY->active()) {
        if (!ready)
            return;
        m_axes.moveAxis(0, static_cast<float>(m_axes.x()->maxSpeed()), static_cast<float>(m_currentX));
        m_axes.moveAxis(1, static_cast<float>(m_axes.y()->maxSpeed()), static_cast<float>(m_startY));
        Logger::info(QStringLiteral("Collision pass from X: ") + fixed2(m_currentX) + QStringLiteral(" Y: ") + fixed2(m_startY));
        emit CSM_TransitionGetZUp(QPrivateSignal());
    } else if (m_csmGetZUp->active()) {
        if (!ready)
            return;
        m_axes.moveAxis(2, static_cast<float>(z->maxSpeed()), static_cast<float>(m_scanZ));
        Logger::info(QStringLiteral("Move Z at: ") + fixed2(z->maxSpeed()) + QStringLiteral("/sec ") + QStringLiteral("to: ")
                     + fixed2(m_scanZ));
        emit CSM_TransitionScanY(QPrivateSignal());
    } else if (m_csmScanY->active()) {
        if (!ready)
            return;
        m_axes.moveAxis(1, 10.0f, static_cast<float>(m_endY));
        Logger::info(QStringLiteral("Move Y at 10mm/sec ") + QStringLiteral("to: ") + fixed2(m_endY));
        emit CSM_TransitionGetZDown(QPrivateSignal());
    } else if (m_csmGetZDown->active()) {
        if (!ready)
            return;
        m_axes.moveAxis(2, static_cast<float>(z->maxSpeed()), static_cast<float>(m_parkZ));
        Logger::info(QStringLiteral("Move Z Speed: ") + fixed2(z->maxSpeed()) + QStringLiteral(" /sec ") + QStringLiteral("to ")
                     + fixed2(m_parkZ));
        emit CSM_TransitionShutdown(QPrivateSignal());
    } else if (m_csmShutdown->active()) {
        if (!ready)
            return;
        emit collisionPassMessage(QStringLiteral("Collision state machine done - passed"));
        disableLaserSensor();
        m_collisionPassed = true;
        // The plasma that Start asked for comes on now, after the pass; so does the site's
        // RUN_RECIPE_AFTER_COLLISION for a scan started without it.
        if (m_runRecipeAfterCollision || m_plasmaAfterPass) {
            m_plasmaAfterPass = false;
            RunRecipe(true);
        } else {
            emit SSM_TransitionStartup(QPrivateSignal());
        }
        emit CSM_TransitionIdle(QPrivateSignal());
    }
}

void PlasmaController::runDoorOpenStateMachine() { m_doors.step(); }

bool PlasmaController::operatorReset()
{
    // The door abort ends with the operator's Reset, once the doors are closed (on a reading taken
    // after the abort) and the board's abort has gone.
    if (m_doorAbortLatched && !m_axes.doorState && !m_abortActive && m_axes.statusReadings() != m_doorAbortReading) {
        m_doorAbortLatched = false;
        Logger::info(QStringLiteral("Door abort reset by the operator"));
    }
    if (!m_interlock.permits(Interlock::Start::Initialise))
        return false;
    const bool afterDoors = m_doors.awaitingReset();
    if (afterDoors) {
        Logger::info(QStringLiteral("Stage position lost : doors opened"));
        m_axes.setMachinesIdle();
    }
    m_axes.startInitialisation();
    if (afterDoors)
        m_doors.resetStarted();
    return true;
}
