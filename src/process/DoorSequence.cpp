#include "DoorSequence.h"

#include "Interlock.h"
#include "PlasmaController.h"

#include "core/Logger.h"
#include "core/StateTable.h"
#include "stage/AxesController.h"

DoorSequence::DoorSequence(PlasmaController &controller, QObject *parent) : QObject(parent), m_controller(controller)
{
    m_idle = newState(&m_machine, "Idle");
    m_doorOpened = newState(&m_machine, "DoorOpenedNonProcess");
    m_closed = newState(&m_machine, "Closed");
    m_waitInitialised = newState(&m_machine, "WaitInitialized");
    m_load = newState(&m_machine, "Load");
    using D = DoorSequence;
    addTransitions<D, D::TransitionSignal>(this, {
        {m_idle, &D::toDoorOpened, m_doorOpened},
        {m_closed, &D::toDoorOpened, m_doorOpened},
        {m_waitInitialised, &D::toDoorOpened, m_doorOpened},
        {m_load, &D::toDoorOpened, m_doorOpened},
        {m_idle, &D::toClosed, m_closed},
        {m_doorOpened, &D::toClosed, m_closed},
        {m_closed, &D::toWaitInitialised, m_waitInitialised},
        {m_waitInitialised, &D::toLoad, m_load},
        {m_load, &D::toIdle, m_idle},
    });
    m_machine.setInitialState(m_idle);
    startNow(m_machine);
}

void DoorSequence::openedUnderMotion()
{
    emit toDoorOpened(QPrivateSignal());
    emit stoppedTheStage();
}

void DoorSequence::abandon() { emit toIdle(QPrivateSignal()); }

bool DoorSequence::awaitingReset() const { return m_closed->active(); }

QString DoorSequence::state() const { return activeStateName(m_machine); }

bool DoorSequence::resetStarted()
{
    if (!m_closed->active())
        return false;
    m_resetAsked = false;
    emit toWaitInitialised(QPrivateSignal());
    return true;
}

void DoorSequence::step()
{
    AxesController &axes = *m_controller.axes();
    const bool doorAbort = m_controller.doorAbortLatched();
    if (doorAbort)
        emit toClosed(QPrivateSignal());
    else if (axes.doorState && m_controller.isStageSequenceActive())
        openedUnderMotion();

    if (m_doorOpened->active()) {
        // Said by the door alarm (the banner and the list): nothing here holds the program.
        m_resetAsked = false;
        emit toClosed(QPrivateSignal());
        axes.forgetJoystickMode();
    } else if (m_closed->active()) {
        // The doors closed do not move the stage: the operator's Reset does. After the board's
        // door abort the doors count as closed only on a stage reading taken after the abort, and
        // only once the board's abort has gone.
        if (axes.doorState || m_controller.abortActive()
            || (doorAbort && axes.statusReadings() == m_controller.doorAbortReading()))
            return;
        if (m_resetAsked)
            return;
        m_resetAsked = true;
        Logger::info(QStringLiteral("Doors closed: waiting for Reset to initialise the stage"));
        emit closedAwaitingReset();
    } else if (m_waitInitialised->active()) {
        // Initialised by the Reset (not as the stage stood before it, nor while it runs).
        if (axes.stageInitialized && !axes.isInitialising() && !m_controller.interlock()->motionLocked())
            emit toLoad(QPrivateSignal());
    } else if (m_load->active()) {
        axes.startHoming();
        emit toIdle(QPrivateSignal());
    }
}
