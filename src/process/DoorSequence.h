#pragma once

#include <QObject>
#include <QStateMachine>
#include <QString>

class PlasmaController;
class QState;

// What follows doors opened under a moving stage: the stage's position is lost, so once the doors
// are closed (and, after the board's own door abort, its abort gone and the stage read again) the
// operator's Reset initialises the stage and sends it to the load position. The doors closing
// never moves the stage by itself.
//
//   Idle --opened under motion--> DoorOpened --> Closed --Reset--> WaitInitialised --> Load --> Idle
//   (the board's door abort: to Closed from Idle or DoorOpened)
class DoorSequence : public QObject
{
    Q_OBJECT
public:
    explicit DoorSequence(PlasmaController &controller, QObject *parent = nullptr);

    // One step on the stage status just read (the poll cycle's).
    void step();
    // Doors opened under a stage the interlock stopped.
    void openedUnderMotion();
    // The sequence ends where it stands (its wait for Reset given up).
    void abandon();
    // The operator's Reset has started the stage's initialisation: true when it was the Reset the
    // closed doors waited for (the stage goes to the load position once initialised).
    bool resetStarted();
    // Doors closed after they stopped the stage, waiting for Reset.
    bool awaitingReset() const;
    // "Idle", "DoorOpenedNonProcess", "Closed", "WaitInitialized" or "Load".
    QString state() const;

signals:
    // The doors stopped a moving stage: its position is lost (said as each step finds them so).
    void stoppedTheStage();
    // Said once when the doors are closed after stopping the stage: Reset is awaited.
    void closedAwaitingReset();

    // The machine's own steps.
    void toDoorOpened(QPrivateSignal);
    void toClosed(QPrivateSignal);
    void toWaitInitialised(QPrivateSignal);
    void toLoad(QPrivateSignal);
    void toIdle(QPrivateSignal);

private:
    using TransitionSignal = void (DoorSequence::*)(QPrivateSignal);

    PlasmaController &m_controller;
    QStateMachine m_machine;
    QState *m_idle, *m_doorOpened, *m_closed, *m_waitInitialised, *m_load;
    bool m_resetAsked = false;   // closedAwaitingReset() said for these doors
};
