#pragma once

#include <functional>
#include <memory>

class PlasmaController;

// While a sequence moves the stage, its machines are not left to wait for the next poll cycle:
// on the heartbeat's ticks between the cycles the stage status is read and the running machine
// stepped, so that the next move goes out as soon as the board reports the previous one done.
// The reading passes the interlock like every other, and the step goes on only after the
// controller's status has been read behind it (stepStageSequences), so that axes the board halted
// for an abort or an emergency stop are seen as halted by it. The poll cycle itself is untouched,
// and outside sequences nothing is read. A period of 0 turns it off.
class FastStageReading
{
public:
    // The heartbeat ticks every TickMs; the period is a whole number of ticks.
    static constexpr int TickMs = 100;

    FastStageReading(PlasmaController &controller, int periodMs);

    // Called on every heartbeat tick that is not a poll cycle's; done runs once what the tick
    // asked of the board has been answered (at once when it asked nothing).
    void tick(const std::function<void()> &done);

    bool enabled() const { return m_everyTicks > 0; }
    // Seconds between readings; 0 when off.
    double periodSeconds() const { return m_everyTicks * TickMs / 1000.0; }

private:
    PlasmaController &m_controller;
    int m_everyTicks;
    int m_ticks = 0;
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
