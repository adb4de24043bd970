/*
 * Takes two stage positions at presses of the joystick button and emits the box they span. step()
 * reads the joystick flags and the position from the axes controller and moves on by at most one
 * state per call. Between the spots it waits for the button to be released. m_sinceSpot limits the
 * waiting, and both the timeout and Shutdown switch the joystick off before they go to Idle and
 * emit done().
 */
#include "TeachBox.h"

#include "AxesController.h"

#include "core/Logger.h"
#include "core/StateTable.h"

TeachBox::TeachBox(AxesController &axes)
    : StageSequence(axes),
      m_running(newState(&m_machine, "Running")),
      m_startup(newState(m_running, "Startup")),
      m_getFirst(newState(m_running, "GetFirst")),
      m_joyBtnOff(newState(m_running, "JoyBtnOff")),
      m_getSecond(newState(m_running, "GetSecond")),
      m_joyBtnOff2(newState(m_running, "JoyBtnOff2")),
      m_shutdown(newState(&m_machine, "Shutdown"))
{
    m_running->setInitialState(m_startup);
    using T = TeachBox;
    addTransitions<T, T::TransitionSignal>(this, {
        {m_idle, &T::toStartup, m_running},
        {m_startup, &T::toGetFirst, m_getFirst},
        {m_getFirst, &T::toJoyBtnOff, m_joyBtnOff},
        {m_joyBtnOff, &T::toGetSecond, m_getSecond},
        {m_getSecond, &T::toJoyBtnOff2, m_joyBtnOff2},
        {m_running, &T::toIdle, m_idle},
        {m_shutdown, &T::toIdle, m_idle},
        {m_running, &T::toShutdown, m_shutdown},
    });
    begin();
    // Started here so that elapsed() has a valid start; Startup restarts it for each teaching.
    m_sinceSpot.start();
}

void TeachBox::start() { emit toStartup(QPrivateSignal()); }
void TeachBox::stop() { emit toShutdown(QPrivateSignal()); }
void TeachBox::abandon() { emit toIdle(QPrivateSignal()); }

QPointF TeachBox::spot() const
{
    // Base minus position, so the offset falls as the axis position rises: base 100 and position
    // 30 give 70.
    return {m_axes.xRelativeToBase - m_axes.x()->currentPosition(), m_axes.yRelativeToBase - m_axes.y()->currentPosition()};
}

bool TeachBox::timedOut()
{
    // A wait of exactly the timeout still goes on; only a longer one ends the teaching.
    if (m_sinceSpot.elapsed() <= m_spotTimeoutMs)
        return false;
    // Nobody is teaching any more: the board leaves joystick mode rather than wait for ever.
    const QString text =
        QStringLiteral("Teaching the scan box stopped: no spot taken within %1 s").arg(m_spotTimeoutMs / 1000.0);
    Logger::warning(text);
    emit message(text);
    m_axes.disableJoystick();
    // Straight to Idle, not through Shutdown: the joystick is already switched off above, and
    // done() follows here.
    emit toIdle(QPrivateSignal());
    emit done();
    return true;
}

void TeachBox::step()
{
    // Startup is left out because the timer still runs from construction or an earlier teaching
    // until that state restarts it. The two release states are in, so a button held down cannot
    // keep the sequence waiting without end.
    const bool waitingForSpot = m_getFirst->active() || m_joyBtnOff->active() || m_getSecond->active()
                                || m_joyBtnOff2->active();
    if (waitingForSpot && timedOut())
        return;
    const bool joystick = m_axes.joystickEnabled, pressed = m_axes.joystickButtonPressed;
    if (m_startup->active()) {
        m_sinceSpot.restart();
        m_axes.enableJoystick();
        m_axes.abandonHoming();
        m_axes.endScan();
        emit started();
        Logger::info(QStringLiteral("TwoSpotSM Start Up"));
        emit toGetFirst(QPrivateSignal());
    } else if (m_getFirst->active()) {
        if (joystick && pressed) {
            m_first = spot();
            // The wait for the second spot gets its full time, however long the first one took.
            m_sinceSpot.restart();
            Logger::info(QStringLiteral("TwoSpotSM Got First"));
            emit toJoyBtnOff(QPrivateSignal());
        }
    } else if (m_joyBtnOff->active()) {
        // Without this wait, one long press would be read at the next step as the second spot too,
        // giving a box of no size.
        if (joystick && !pressed) {
            Logger::info(QStringLiteral("TwoSpotSM Getting Second"));
            emit toGetSecond(QPrivateSignal());
        }
    } else if (m_getSecond->active()) {
        if (joystick && pressed) {
            m_second = spot();
            // The corners may come in any order: (70, 20) and (40, 55) give x 40 to 70 and y 20 to
            // 55.
            emit taught(qMin(m_first.x(), m_second.x()), qMax(m_first.x(), m_second.x()),
                        qMin(m_first.y(), m_second.y()), qMax(m_first.y(), m_second.y()));
            Logger::info(QStringLiteral("TwoSpotSM Got Second - done"));
            emit toJoyBtnOff2(QPrivateSignal());
        }
    } else if (m_joyBtnOff2->active()) {
        if (joystick && !pressed)
            emit toShutdown(QPrivateSignal());
    } else if (m_shutdown->active()) {
        m_axes.disableJoystick();
        emit toIdle(QPrivateSignal());
        emit done();
    }
}
