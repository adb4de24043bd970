#pragma once

#include "BoardSim.h"
#include "ConfigFile.h"

#include "process/PlasmaController.h"
#include "process/Supervisor.h"

#include <QStringList>

#include <functional>

// The board simulator and a process controller connected to it, stepped by the program's own
// supervisor (polling from the start: the tests read the board's parameters themselves). The
// configuration's status bits match the simulator's.
class ProcessRig
{
public:
    static const QByteArray StandardConfig;

    // fastReadMs: the fast stage reading between cycles (STAGE_FAST_READ_MS), 0 for none.
    explicit ProcessRig(const QByteArray &profile = QByteArray(), const QByteArray &config = StandardConfig,
                        const QStringList &simArguments = {}, int fastReadMs = 0);

    ConfigFile config;
    BoardSim sim;
    PlasmaController controller;
    Configuration settings;
    Supervisor supervisor;

    // One poll cycle.
    void cycle();
    bool cycleUntil(const std::function<bool()> &done, int timeoutMs = 20000);
    // One heartbeat tick: the poll cycle on every fifth, the fast stage readings on the others.
    void tick();
    // What was asked of the board so far has been answered (the supervisor's work included).
    bool settle();
    // The start-up read-out of the controller's and the stage's parameters, answered.
    void readOut();
    bool tickUntil(const std::function<bool()> &done, int timeoutMs = 20000);
    // The start-up read-out of board and stage, then the stage initialised.
    bool startUp();

    // Commands received since trace entry `from`, status polls and tower commands left out. (The
    // trace is read once what the link has queued has gone.)
    QStringList commandsSince(int from) const;
    int traceSize() const { return sim.trace().size(); }

private:
    // step, then a pause for the events, until done or the time is out.
    bool stepUntil(const std::function<void()> &step, int pauseMs, const std::function<bool()> &done, int timeoutMs);
};
