#pragma once

#include "StageSequence.h"

// The axes' initialisation (the operator's Reset): every other stage sequence ended, the axes
// stopped, the purge off, the axes initialised; done once the stage reports itself ready.
//
//   Idle --start--> Startup --(sent)--> WaitForDone --(ready)--> Initialized --> Idle
//   (held back by the guard at Startup: back to Idle, nothing sent; the guard's decision comes
//   when its turn on the line does, and the machine waits in Startup until then)
class Initialisation : public StageSequence
{
    Q_OBJECT
public:
    explicit Initialisation(AxesController &axes);

    void start() override;
    void abandon() override;
    void step() override;

signals:
    void toStartup(QPrivateSignal);
    void toWaitForDone(QPrivateSignal);
    void toInitialized(QPrivateSignal);
    void toIdle(QPrivateSignal);

private:
    using TransitionSignal = void (Initialisation::*)(QPrivateSignal);
    // Whether the decision asked for in run is still wanted (and so no longer pending).
    bool decided(int run);

    QState *m_startup, *m_waitForDone, *m_initialized;
    bool m_deciding = false;   // the guard's decision is asked for and has not come
    int m_runs = 0;            // starts and abandons so far: a decision belongs to one of them
};
