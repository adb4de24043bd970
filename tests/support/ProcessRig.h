#pragma once

#include "BoardSim.h"
#include "ConfigFile.h"

#include "process/PlasmaController.h"

#include <QStringList>

#include <functional>

// The board simulator and a process controller connected to it, stepped like the main window's
// poll cycle. The configuration's status bits match the simulator's.
class ProcessRig
{
public:
    static const QByteArray StandardConfig;

    explicit ProcessRig(const QByteArray &profile = QByteArray(), const QByteArray &config = StandardConfig,
                        const QStringList &simArguments = {});

    ConfigFile config;
    BoardSim sim;
    PlasmaController controller;

    // One poll cycle, in the main window's order.
    void cycle();
    bool cycleUntil(const std::function<bool()> &done, int timeoutMs = 20000);
    // The start-up read-out of board and stage, then the stage initialised.
    bool startUp();

    // Commands received since trace entry `from`, status polls and tower commands left out.
    QStringList commandsSince(int from) const;
    int traceSize() const { return sim.trace().size(); }
};
