#include "LinkRecovery.h"

#include "PlasmaController.h"
#include "core/Logger.h"

#include <QTimer>

LinkRecovery::LinkRecovery(PlasmaController &controller, std::function<SerialSettings()> settings, QObject *parent)
    : QObject(parent), m_controller(controller), m_settings(std::move(settings)), m_timer(new QTimer(this))
{
    m_timer->setInterval(IntervalMs);
    connect(m_timer, &QTimer::timeout, this, &LinkRecovery::tryNow);
}

void LinkRecovery::start()
{
    if (m_stopped || m_timer->isActive())
        return;
    Logger::warning(QStringLiteral("The board's line is closed: trying to open it again every %1 s").arg(IntervalMs / 1000));
    m_sinceTry.start();
    m_timer->start();
    emit waitingChanged(true);
}

void LinkRecovery::stop()
{
    m_stopped = true;
    const bool was = m_timer->isActive();
    m_timer->stop();
    if (was)
        emit waitingChanged(false);
}

bool LinkRecovery::waiting() const
{
    return m_timer->isActive();
}

int LinkRecovery::secondsToNextTry() const
{
    if (!m_timer->isActive())
        return -1;
    return int((m_timer->remainingTime() + 999) / 1000);
}

void LinkRecovery::tryNow()
{
    if (m_stopped || m_controller.isOpen())
        return;
    ++m_attempts;
    m_sinceTry.restart();
    if (!m_timer->isActive()) {
        m_timer->start();
        emit waitingChanged(true);
    } else {
        m_timer->start();   // the next try a whole interval from this one
    }
    const SerialSettings settings = m_settings();
    if (m_controller.openPort(settings) && m_controller.isOpen()) {
        Logger::warning(QStringLiteral("The board's line is open again: ") + settings.name);
        m_timer->stop();
        emit waitingChanged(false);
        emit reopened();
        return;
    }
    const QString error = m_controller.isOpen() ? QString() : m_controller.errorString();
    Logger::info(QStringLiteral("Reconnect to %1 failed: %2").arg(settings.name, error));
    emit failed(error);
}
