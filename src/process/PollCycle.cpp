#include "PollCycle.h"

#include "PlasmaController.h"

PollCycle::PollCycle(PlasmaController &controller, int fastReadMs) : m_controller(controller), m_fast(controller, fastReadMs)
{
}

void PollCycle::cycle()
{
    m_controller.pollStatus();
    if (!m_controller.stageInstalled())
        return;
    m_controller.checkScanAutoStart();
    m_controller.setLightTower();
    m_controller.runDoorOpenStateMachine();
    m_controller.stepStageSequences();
    m_controller.checkLaserSensor();
    m_controller.axes()->pollAxisStatus();
}

void PollCycle::between()
{
    if (m_controller.stageInstalled())
        m_fast.tick();
}
