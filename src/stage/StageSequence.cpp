/*
 * Runs the state machine that a stage sequence builds on: begin() starts it in Idle, and from then
 * on any other state counts as running.
 */
#include "StageSequence.h"

#include "AxesController.h"

#include "core/StateTable.h"

StageSequence::StageSequence(AxesController &axes)
    : QObject(&axes), m_axes(axes), m_idle(newState(&m_machine, "Idle"))
{
}

void StageSequence::begin()
{
    m_machine.setInitialState(m_idle);
    startNow(m_machine);
    connect(m_idle, &QState::entered, this, &StageSequence::idle);
}

QString StageSequence::state() const { return activeStateName(m_machine); }

bool StageSequence::isRunning() const { return !m_idle->active(); }
