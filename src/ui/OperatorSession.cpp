#include "OperatorSession.h"

#include "InputEvents.h"
#include "core/Configuration.h"
#include "core/Logger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace {

QString durationText(int seconds)
{
    if (seconds % 60 == 0)
        return QStringLiteral("%1 min").arg(seconds / 60);
    return QStringLiteral("%1 s").arg(seconds);
}

} // namespace

OperatorSession::OperatorSession(QObject *parent) : QObject(parent), m_idle(new QTimer(this))
{
    m_idle->setSingleShot(true);
    connect(m_idle, &QTimer::timeout, this, &OperatorSession::idleTimeout);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

OperatorSession::~OperatorSession()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

int OperatorSession::idleSecondsFrom(const QString &text, QString *problem)
{
    if (text.trimmed().isEmpty())
        return DefaultIdleSeconds;
    const std::optional<int> seconds = Configuration::toInt(text.trimmed());
    if (seconds && *seconds >= MinimumIdleSeconds && *seconds <= MaximumIdleSeconds)
        return *seconds;
    if (problem)
        *problem = QStringLiteral("AUTO_LOGOFF_S %1 is not from %2 to %3 seconds: engineer level ends after %4 "
                                  "without input")
                       .arg(text.trimmed())
                       .arg(MinimumIdleSeconds)
                       .arg(MaximumIdleSeconds)
                       .arg(durationText(DefaultIdleSeconds));
    return DefaultIdleSeconds;
}

void OperatorSession::setIdleSeconds(int seconds)
{
    m_idleSeconds = qBound(MinimumIdleSeconds, seconds, MaximumIdleSeconds);
    if (m_engineer)
        m_idle->start(m_idleSeconds * 1000);
}

void OperatorSession::logOn()
{
    Logger::info(QStringLiteral("Log on: engineer level granted"));
    setEngineer(true);
    emit levelSaid(QStringLiteral("Log on: engineer level"));
}

void OperatorSession::logOff()
{
    const bool wasEngineer = m_engineer;
    if (wasEngineer)
        Logger::info(QStringLiteral("Log off: operator level"));
    setEngineer(false);
    if (wasEngineer)
        emit levelSaid(QStringLiteral("Log off: operator level"));
}

void OperatorSession::setEngineer(bool engineer)
{
    if (engineer)
        m_idle->start(m_idleSeconds * 1000);
    else
        m_idle->stop();
    m_engineer = engineer;
    // Said even when unchanged: a refused password puts every control back to operator level.
    emit levelChanged(engineer);
}

void OperatorSession::idleTimeout()
{
    if (!m_engineer)
        return;
    const QString text = QStringLiteral("Engineer level ended after %1 without input: operator level")
                             .arg(durationText(m_idleSeconds));
    Logger::info(QStringLiteral("Log off: ") + text);
    setEngineer(false);
    emit loggedOffIdle(text);
}

bool OperatorSession::eventFilter(QObject *watched, QEvent *event)
{
    // Any input anywhere in the program counts as someone at the panel.
    if (m_engineer && isOperatorInput(event->type()) && watched->isWidgetType())
        m_idle->start(m_idleSeconds * 1000);
    return QObject::eventFilter(watched, event);
}
