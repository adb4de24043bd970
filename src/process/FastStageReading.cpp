#include "FastStageReading.h"

#include "Interlock.h"
#include "PlasmaController.h"

#include <QtGlobal>

#include <memory>

FastStageReading::FastStageReading(PlasmaController &controller, int periodMs)
    : m_controller(controller),
      m_everyTicks(periodMs <= 0 ? 0 : qMax(1, (periodMs + TickMs / 2) / TickMs))
{
}

void FastStageReading::tick(const std::function<void()> &done)
{
    if (!enabled() || ++m_ticks < m_everyTicks || !m_controller.isOpen()
        || !m_controller.interlock()->stageSequenceRunning()) {
        done();
        return;
    }
    m_ticks = 0;
    m_controller.axes()->pollAxisStatus([this, alive = std::weak_ptr<const bool>(m_alive), done] {
        if (alive.expired())
            return;   // its owner has gone
        // The reading may have stopped the sequence (a door, a trip): only what still runs steps.
        if (m_controller.interlock()->stageSequenceRunning())
            m_controller.stepStageSequences(done);
        else
            done();
    });
}
