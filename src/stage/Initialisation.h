#pragma once

#include "StageSequence.h"

// The axes' initialisation (the operator's Reset): every other stage sequence ended, the axes
// stopped, the purge off, the axes initialised; done once the stage reports itself ready.
//
//   Idle --start--> Startup --(sent)--> WaitForDone --(ready)--> Initialized --> Idle
//   (held back by the guard at Startup: back to Idle, nothing sent)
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
    QState *m_startup, *m_waitForDone, *m_initialized;
};
