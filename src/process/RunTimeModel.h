#pragma once

#include "ScanPlan.h"

#include <QList>
#include <QString>

// How long a scan run takes, worked out from its plans before it starts.
//
// The scan sequence takes one step per stage reading: it sends a group of moves, and its next step
// waits for the first reading that shows them done. A group therefore lasts its longest move,
// rounded up to the readings that step the machine (the poll cycle, or the faster stage reading
// while a sequence runs), and one reading more: a move is seen done only on a status read after
// it was sent. The run is the list of those groups, each with the machine state it is under way
// in, so a run in progress can be placed on it.
class RunTimeModel
{
public:
    struct Stage
    {
        double x = 0, y = 0, z = 0;            // where the stage is when the run starts
        double xSpeed = 0, ySpeed = 0, zSpeed = 0;   // the axes' maximum speeds (mm/s)
    };
    // The readings that step the scan: the poll cycle, and the faster stage reading (0: off).
    struct Cadence
    {
        double pollSeconds = 0.5;
        double fastSeconds = 0;
    };
    struct Step
    {
        int number = 1;
        ScanPlan plan;
    };

    // One group of moves (or one reading without a move), and where it lies in the run.
    struct Phase
    {
        int step = 1, cycle = 1, row = 1;
        QString state;        // the scan sequence's state while it is under way
        double startsAt = 0;  // seconds from the run's start
        double seconds = 0;
    };

    RunTimeModel(const Stage &stage, const Cadence &cadence);

    // The time of one move; the time from sending a group whose longest move takes `motion`
    // seconds to the reading that sees it done.
    static double moveSeconds(double distance, double speed);
    double groupSeconds(double motion) const;
    double readingSeconds() const;

    // The run of these steps, in order; its phases and total.
    void plan(const QList<Step> &steps);
    const QList<Phase> &phases() const { return m_phases; }
    double totalSeconds() const { return m_total; }
    // The phase under way while the machine is in `state` at this step, cycle and row: its index,
    // or -1.
    int phaseOf(int step, int cycle, int row, const QString &state) const;

private:
    void add(int step, int cycle, int row, const char *state, double seconds);

    Stage m_stage;
    Cadence m_cadence;
    QList<Phase> m_phases;
    double m_total = 0;
};
