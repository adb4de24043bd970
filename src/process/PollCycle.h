#pragma once

#include "FastStageReading.h"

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
    // ending, nothing more of the cycle goes to the board.
    void cycle();
    // A heartbeat tick between two cycles.
    void between();

    double fastReadingSeconds() const { return m_fast.periodSeconds(); }

private:
    PlasmaController &m_controller;
    FastStageReading m_fast;
};
