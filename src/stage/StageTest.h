#pragma once

#include "StageSequence.h"

class Axis;

// The stage test: the stage driven round its travel until stopped, X to its maximum, Y to its
// maximum, X to 0, Y to 0 and again, each leg once the stage is ready, Z up and down between; the
// moves of each axis counted and logged.
//
//   Idle --start--> Running: Startup -> MaxX -> MaxY -> MinX -> MinY -> MaxX ...
//   Running --stop--> Shutdown (the axes stopped) --> Idle
class StageTest : public StageSequence
{
    Q_OBJECT
public:
    explicit StageTest(AxesController &axes);

    void start() override;
    void stop();
    void abandon() override;
    void step() override;
    // The moves sent to axis 0, 1 or 2 since the test started.
    int moves(int axis) const { return m_moves[axis]; }

signals:
    void toStartup(QPrivateSignal);
    void toMaxX(QPrivateSignal);
    void toMaxY(QPrivateSignal);
    void toMinX(QPrivateSignal);
    void toMinY(QPrivateSignal);
    void toShutdown(QPrivateSignal);
    void toIdle(QPrivateSignal);

private:
    using TransitionSignal = void (StageTest::*)(QPrivateSignal);
    void move(int axis, const char *label, double position);

    QState *m_running, *m_startup, *m_maxX, *m_maxY, *m_minX, *m_minY, *m_shutdown;
    int m_moves[3] = {0, 0, 0};
};
