#include "ui/ViewClock.h"

ViewClock::ViewClock(int intervalMs, QObject *parent) : QObject(parent)
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ViewClock::due);
    m_retry.setSingleShot(true);
    m_retry.setInterval(20);
    connect(&m_retry, &QTimer::timeout, this, &ViewClock::due);
}

void ViewClock::stop()
{
    m_timer.stop();
    m_retry.stop();
}

void ViewClock::due()
{
    if (m_busy && m_busy()) {
        m_retry.start();
        return;
    }
    emit tick();
}
