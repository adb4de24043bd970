#pragma once

#include <QList>
#include <QPair>
#include <QString>

// What the board simulator's trace says about the pace of a recipe run: how long the run took,
// the least time its moves take on the board (the motion floor) and how busy the serial line was.
namespace BenchTrace {

struct Run
{
    bool found = false;         // a "$8701%" and a later "$8700%" were received
    double seconds = 0;         // from "$8701%" to the last "$8700%"
    double floorSeconds = 0;    // the run's move groups back to back, each as long as its longest move
    int moveGroups = 0;
    qint64 lineBytes = 0;       // received and sent during the run
    double busyFraction = 0;    // lineBytes at 10 bits a byte and 57600 baud, over the run's time
    double ratio() const { return floorSeconds > 0 ? seconds / floorSeconds : 0; }
};

// trace: the simulator's entries in order, each the ms since midnight and "RX <command>",
// "TX <response>", "TX+ <stray bytes>" or "NOISE <bytes>" (as BoardSim::timedTrace gives them).
//
// Each axis is followed from the board's power-up (at 0, 10 mm/s): "$B40<axis><mm/s>%" sets its
// speed, "$B60<axis><mm>%" moves it there at constant speed, and an axis the stage status shows
// at rest is where the status says. Moves sent before a stage status shows every axis at rest
// belong to one group; a group lasts as long as its longest move. The floor counts the groups
// whose moves were sent during the run.
Run analyse(const QList<QPair<int, QString>> &trace);

} // namespace BenchTrace
