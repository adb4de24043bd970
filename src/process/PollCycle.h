#pragma once

#include "FastStageReading.h"

#include <functional>
#include <memory>

class PlasmaController;

// The order in which the board is read and the sequences are stepped, in one place for the
// program and its tests: a poll cycle on every fifth heartbeat tick and, on the ticks between,
// the fast stage readings while a sequence moves the stage.
class PollCycle
{
public:
    // fastReadMs: the period of the fast stage readings, 0 for none (see FastStageReading).
    PollCycle(PlasmaController &controller, int fastReadMs);

    // One poll cycle: the controller's status (plasma, emergency stop, aborts), then, with a
    // stage installed, the automatic scan start, the light tower, the door sequence, one step of
    // every stage sequence, the laser check and, last, the stage's status. Every step is thus
    // decided on a stage reading older than the controller status beside it. Once the program is
    // ending, nothing more of the cycle goes to the board. Each step is taken once the answers
    // it is decided on have come; done runs once the cycle's last answer has.
    void cycle(std::function<void()> done);
    // A heartbeat tick between two cycles; done as for cycle.
    void between(const std::function<void()> &done);

    double fastReadingSeconds() const { return m_fast.periodSeconds(); }

private:
    // Takes step `from` of the cycle on, then the rest.
    void stepFrom(std::size_t from, std::function<void()> done);

    PlasmaController &m_controller;
    FastStageReading m_fast;
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
