#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// The clock a view redraws by: ticks every interval while running, never while the board's answer
// is being read. A poll cycle handles events only while it waits for the board, so a redraw taken
// then would lengthen the cycle; a tick that comes then is taken 20 ms later instead.
class ViewClock : public QObject
{
    Q_OBJECT
public:
    explicit ViewClock(int intervalMs, QObject *parent = nullptr);

    // While this says so, ticks wait.
    void setHoldWhile(std::function<bool()> busy) { m_busy = std::move(busy); }

    void start() { m_timer.start(); }
    void stop();
    bool isActive() const { return m_timer.isActive(); }
    // The clock's own timer, for looking at (its timeout is the tick as it comes, held or not).
    QTimer *timer() { return &m_timer; }

signals:
    void tick();

private:
    void due();

    QTimer m_timer;
    QTimer m_retry;
    std::function<bool()> m_busy;
};
