#include "FastStageReading.h"

#include "Interlock.h"
#include "PlasmaController.h"
#include "link/SerialInterface.h"

#include <QtGlobal>

FastStageReading::FastStageReading(PlasmaController &controller, int periodMs)
    : m_controller(controller),
      m_everyTicks(periodMs <= 0 ? 0 : qMax(1, (periodMs + TickMs / 2) / TickMs))
{
}

void FastStageReading::tick()
{
    if (!enabled() || ++m_ticks < m_everyTicks)
        return;
    m_ticks = 0;
    if (!m_controller.isOpen() || m_controller.serial()->isBusy() || !m_controller.interlock()->stageSequenceRunning())
        return;
    m_controller.axes()->pollAxisStatus();
    // The reading may have stopped the sequence (a door, a trip): only what still runs steps.
    if (m_controller.interlock()->stageSequenceRunning())
        m_controller.stepStageSequences();
}
