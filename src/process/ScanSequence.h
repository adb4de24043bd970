#pragma once

#include "ScanPlan.h"

#include <QObject>
#include <QStateMachine>
#include <QString>

class AxesController;
class PlasmaRecipe;
class QState;

// The scan of one recipe step: its rows across the scan box, cycle after cycle. Each row is a
// park of Z, the move under the row's start, Z to the scan height and the sweep along Y; after
// the last row of the last cycle the step is done. What the run around it decides (whether a
// step may be scanned, a collision pass first, the next step, the run's end) is the owner's: the
// sequence asks with stepStarting() and stepScanned(), and is answered by the calls named there.
//
//   Idle --start--> Startup --begin/sweep--> ParkZ -> GoXY -> GoZPosition -> ScanCol -> ParkZ ...
//   ParkZ (last row parked) -> Recycle --next cycle--> GoXY;  Recycle --nextStep--> Startup
//   (stop from any running state: Shutdown -> Idle; abandon or finish: to Idle at once)
class ScanSequence : public QObject
{
    Q_OBJECT
public:
    ScanSequence(AxesController &axes, const PlasmaRecipe &recipe, QObject *parent = nullptr);

    // The scan starts (from Idle only): the step's check comes with the next step.
    void start();
    // The operator's Stop: the axes stopped, Z parked at the lift pins' buried height.
    void stop();
    // Ended at once where it stands (the interlock has stopped the stage, or the run failed).
    void abandon();
    // One step on the stage status just read.
    void step();

    // In answer to stepStarting(): the step's rows, as the owner planned them (the sequence is
    // running from here); then sweep() to scan them, or abandon() (a collision pass runs first).
    void begin(const ScanPlan &plan);
    void sweep();
    // In answer to stepScanned(): the next step's scan starts (its setpoints are loaded), or the
    // scan is over (finish()); answering nothing asks again on the next step.
    void nextStep();
    void finish();

    // "Idle", "Startup", "ParkZSubstate", "GoXYSubstate", "GoZPositionSubstate",
    // "ScanColSubstate", "Recycle" or "Shutdown".
    QString state() const;
    bool isIdle() const;
    // From begin() to the first step taken in Idle.
    bool running() const { return m_running; }

    // The step under way: its plan, cycle (from 1) and row (from 1; one past the last while the
    // last row's park move runs).
    const ScanPlan &plan() const { return m_plan; }
    int currentCycle() const { return m_currentCycle; }
    int currentRow() const { return m_traversal; }
    // The row the scan is on (from the move to it to the park after it; from 1), and how many
    // rows of the cycle have been swept: the row count above runs ahead from the moment a sweep
    // is sent.
    int rowUnderWay() const;
    int rowsSwept() const;
    // Where Z parks: the plan's height, or the pins' buried height after a stop.
    double parkZ() const { return m_parkZ; }

signals:
    // A line for the operator's status area.
    void message(const QString &text);
    // Startup: the step to scan is asked for (begin() and sweep(), or abandon()).
    void stepStarting();
    // A cycle's last row is parked.
    void cycleEnded();
    // The last cycle is done (asked on each step until answered: nextStep() or finish()).
    void stepScanned();
    // The next step's scan is starting.
    void stepEnded();
    // The operator's stop has parked Z: the scan is over.
    void stopped();

    void toStartup(QPrivateSignal);
    void toParkZ(QPrivateSignal);
    void toGoXY(QPrivateSignal);
    void toGoZPosition(QPrivateSignal);
    void toScanCol(QPrivateSignal);
    void toRecycle(QPrivateSignal);
    void toNextStep(QPrivateSignal);
    void toShutdown(QPrivateSignal);
    void toIdle(QPrivateSignal);

private:
    using TransitionSignal = void (ScanSequence::*)(QPrivateSignal);
    void logGeometry();
    void recycle();
    void shutdown();

    AxesController &m_axes;
    const PlasmaRecipe &m_recipe;
    QStateMachine m_machine;
    QState *m_idle, *m_runningState, *m_startup, *m_parkZState, *m_goXY, *m_goZPosition, *m_scanCol, *m_recycle,
        *m_shutdown;
    ScanPlan m_plan;   // the step under way, as begin() took it
    double m_parkZ = 0;
    double m_currentX = 0;
    int m_traversal = 0;
    int m_currentCycle = 0;
    int m_rowSeen = 1;   // rowUnderWay() as the scan last moved on; kept when it stops
    bool m_running = false;
};
