#include "PollCycle.h"

#include "Interlock.h"
#include "PlasmaController.h"

#include <iterator>
#include <memory>
#include <utility>

PollCycle::PollCycle(PlasmaController &controller, int fastReadMs) : m_controller(controller), m_fast(controller, fastReadMs)
{
}

void PollCycle::cycle(std::function<void()> done)
{
    stepFrom(0, std::move(done));
}

void PollCycle::stepFrom(std::size_t from, std::function<void()> done)
{
    // Each step gets what comes after it, and takes it on once its own answers have come.
    using Next = std::function<void()>;
    PlasmaController &c = m_controller;
    static const std::function<void(PlasmaController &, Next)> steps[] = {
        [](PlasmaController &c, Next next) { c.pollStatus(std::move(next)); },
        [](PlasmaController &c, Next next) { c.checkScanAutoStart(); next(); },
        [](PlasmaController &c, Next next) { c.setLightTower(); next(); },
        [](PlasmaController &c, Next next) { c.runDoorOpenStateMachine(); next(); },
        [](PlasmaController &c, Next next) { c.stepStageSequences(std::move(next)); },
        [](PlasmaController &c, Next next) { c.checkLaserSensor(); next(); },
        [](PlasmaController &c, Next next) { c.axes()->pollAxisStatus(std::move(next)); },
    };
    // The program is ending: nothing more goes to the board. Without a stage, the controller's
    // status is all there is.
    if (from == std::size(steps) || c.interlock()->ending() || (from > 0 && !c.stageInstalled())) {
        done();
        return;
    }
    // The answer may come after this cycle's owner has gone: nothing more of it then.
    steps[from](c, [this, alive = std::weak_ptr<const bool>(m_alive), from, done = std::move(done)]() mutable {
        if (!alive.expired())
            stepFrom(from + 1, std::move(done));
    });
}

void PollCycle::between(const std::function<void()> &done)
{
    if (m_controller.stageInstalled())
        m_fast.tick(done);
    else
        done();
}
