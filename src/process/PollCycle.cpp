#include "PollCycle.h"

#include "PlasmaController.h"

#include <functional>

PollCycle::PollCycle(PlasmaController &controller, int fastReadMs) : m_controller(controller), m_fast(controller, fastReadMs)
{
}

void PollCycle::cycle()
{
    PlasmaController &c = m_controller;
    const std::function<void()> steps[] = {
        [&] { c.pollStatus(); },
        [&] { c.checkScanAutoStart(); },
        [&] { c.setLightTower(); },
        [&] { c.runDoorOpenStateMachine(); },
        [&] { c.stepStageSequences(); },
        [&] { c.checkLaserSensor(); },
        [&] { c.axes()->pollAxisStatus(); },
    };
    for (const auto &step : steps) {
        // A box of a step ran its own event loop, and its OK may have ended the program: nothing
        // more goes to the board then. Without a stage, the controller's status is all there is.
        if (c.interlock()->ending() || (&step != &steps[0] && !c.stageInstalled()))
            return;
        step();
    }
}

void PollCycle::between()
{
    if (m_controller.stageInstalled())
        m_fast.tick();
}
