#pragma once

#include "StageSequence.h"

// The stage to its load position: Z parked at the pins' buried height first, then X and Y to
// their load positions, then Z parked again. Stopped: the axes stop and Z goes back to its park
// height (away from the head).
//
//   Idle --start--> Running: Startup -> WaitParkZ -> HomeXY -> WaitHomeXY -> HomeZ -> WaitHomeZ
//   Running --stop--> Shutdown --> Idle;  Running --(done, or abandoned)--> Idle
class Homing : public StageSequence
{
    Q_OBJECT
public:
    explicit Homing(AxesController &axes);

    void start() override;
    void stop();
    void abandon() override;
    void step() override;

signals:
    void toStartup(QPrivateSignal);
    void toWaitParkZ(QPrivateSignal);
    void toHomeXY(QPrivateSignal);
    void toWaitHomeXY(QPrivateSignal);
    void toHomeZ(QPrivateSignal);
    void toWaitHomeZ(QPrivateSignal);
    void toShutdown(QPrivateSignal);
    void toIdle(QPrivateSignal);

private:
    using TransitionSignal = void (Homing::*)(QPrivateSignal);
    QState *m_running, *m_startup, *m_waitParkZ, *m_homeXY, *m_waitHomeXY, *m_homeZ, *m_waitHomeZ, *m_shutdown;
};
