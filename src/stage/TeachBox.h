#pragma once

#include "StageSequence.h"

#include <QElapsedTimer>
#include <QPointF>

// Teaching the scan box with the joystick: the board in joystick mode, the engineer drives the
// stage to one corner and presses the joystick button, then to the opposite corner and presses it
// again; the two spots (from the base point, as the recipe's box) make the box. Each spot is
// waited for SpotTimeoutMs at most; then teaching ends and the board leaves joystick mode.
//
//   Idle --start--> Running: Startup -> GetFirst -> JoyBtnOff -> GetSecond -> JoyBtnOff2
//   JoyBtnOff2 --(button released)--> Shutdown --> Idle;  Running --stop--> Shutdown
class TeachBox : public StageSequence
{
    Q_OBJECT
public:
    static constexpr qint64 SpotTimeoutMs = 5 * 60 * 1000;

    explicit TeachBox(AxesController &axes);

    void setSpotTimeout(qint64 ms) { m_spotTimeoutMs = ms; }
    void start() override;
    void stop();
    void abandon() override;
    void step() override;
    // The spots taken (from the base point); (0, 0) until taken.
    QPointF firstSpot() const { return m_first; }
    QPointF secondSpot() const { return m_second; }

signals:
    // The box the two spots make.
    void taught(double xMin, double xMax, double yMin, double yMax);

    void toStartup(QPrivateSignal);
    void toGetFirst(QPrivateSignal);
    void toJoyBtnOff(QPrivateSignal);
    void toGetSecond(QPrivateSignal);
    void toJoyBtnOff2(QPrivateSignal);
    void toShutdown(QPrivateSignal);
    void toIdle(QPrivateSignal);

private:
    using TransitionSignal = void (TeachBox::*)(QPrivateSignal);
    // No spot taken within the timeout: teaching ends here, and says so.
    bool timedOut();
    // Where the stage stands, from the base point.
    QPointF spot() const;

    QState *m_running, *m_startup, *m_getFirst, *m_joyBtnOff, *m_getSecond, *m_joyBtnOff2, *m_shutdown;
    QElapsedTimer m_sinceSpot;   // teaching began, or its last spot was taken
    qint64 m_spotTimeoutMs = SpotTimeoutMs;
    QPointF m_first, m_second;
};
