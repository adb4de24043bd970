#pragma once

#include <QObject>
#include <QStateMachine>
#include <QString>

class AxesController;
class QState;

// What the stage's own sequences share (initialisation, homing, teaching the scan box, the stage
// test): a machine with an Idle state, stepped once per poll cycle on the stage's latest
// reading; a step does the work of the state it finds the machine in, and every wait is a
// readiness test at a later step, never a wait inside a step. Each sequence's transition signals
// are its own and private: others start, stop and abandon it through its functions.
class StageSequence : public QObject
{
    Q_OBJECT
public:
    // The active state's name ("Idle", "WaitParkZ", ...): for the views, the log and the tests.
    QString state() const;
    bool isRunning() const;

    virtual void start() = 0;
    // Ended at once where it stands (the interlock has stopped the axes already).
    virtual void abandon() = 0;
    // One step on the stage's latest reading.
    virtual void step() = 0;

signals:
    // Its first commands have gone to the board.
    void started();
    // It is over: done, or stopped in order (not when abandoned).
    void done();
    // A line for the operator's status area.
    void message(const QString &text);
    // Back to Idle, however it ended (done, stopped, or abandoned by the interlock).
    void idle();

protected:
    explicit StageSequence(AxesController &axes);
    // Once the subclass has built its states and transitions: Idle first, and the machine running.
    void begin();

    AxesController &m_axes;
    QStateMachine m_machine;
    QState *m_idle;
};
