/*
 * Initialises the axes through a state machine that step() advances, once a guard allows it. The
 * guard answers through callbacks, possibly after the sequence was restarted or abandoned, so each
 * request carries its run number and decided() drops answers from earlier runs.
 */
#include "Initialisation.h"

#include "AxesController.h"

#include "core/Logger.h"
#include "core/StateTable.h"

Initialisation::Initialisation(AxesController &axes)
    : StageSequence(axes),
      m_startup(newState(&m_machine, "Startup")),
      m_waitForDone(newState(&m_machine, "WaitForDone")),
      m_initialized(newState(&m_machine, "Initialized"))
{
    using I = Initialisation;
    addTransitions<I, I::TransitionSignal>(this, {
        {m_idle, &I::toStartup, m_startup},
        {m_startup, &I::toWaitForDone, m_waitForDone},
        {m_waitForDone, &I::toInitialized, m_initialized},
        {m_startup, &I::toIdle, m_idle},
        {m_waitForDone, &I::toIdle, m_idle},
        {m_initialized, &I::toIdle, m_idle},
    });
    begin();
}

void Initialisation::start()
{
    ++m_runs;
    // Also frees a Startup that is still waiting: its pending answer is now stale, and the next
    // step asks again.
    m_deciding = false;
    emit toStartup(QPrivateSignal());
}

void Initialisation::abandon()
{
    ++m_runs;
    m_deciding = false;
    emit toIdle(QPrivateSignal());
}

bool Initialisation::decided(int run)
{
    // Started again or abandoned since it was asked: that decision is no longer wanted.
    if (run != m_runs)
        return false;
    // Not reached for a stale answer, since the flag may belong to a newer request: asked in run
    // 1, abandoned (2), started (3), the answer for 1 changes nothing.
    m_deciding = false;
    return true;
}

void Initialisation::step()
{
    if (m_startup->active()) {
        // Decided when its turn on the line comes; until then the step waits.
        if (m_deciding)
            return;
        // Set before the call, so that an answer given within guarded() is not overwritten
        // afterwards.
        m_deciding = true;
        const int run = m_runs;
        m_axes.guarded(AxesController::Motion::Initialise, QStringLiteral("initialisation"), [this, run] {
            if (!decided(run))
                return;
            // The other sequences end before the stop, so that none sends a move after it;
            // initialising comes last, or the stop would halt it.
            m_axes.abandonTeaching();
            m_axes.abandonHoming();
            m_axes.endScan();
            m_axes.stopAllAxes();
            m_axes.n2PurgeOff();
            m_axes.initializeAxes();
            emit message(QStringLiteral("Initializing Axes"));
            emit started();
            Logger::info(QStringLiteral("Initializing Axes"));
            emit toWaitForDone(QPrivateSignal());
        }, [this, run](const QString &) {
            if (decided(run))
                emit toIdle(QPrivateSignal());
        }, [this, run] {
            // The axes were stopped meanwhile: asked again on the next step, if still wanted.
            decided(run);
        });
    } else if (m_waitForDone->active()) {
        if (m_axes.isStageReady())
            emit toInitialized(QPrivateSignal());
    } else if (m_initialized->active()) {
        // Set before done(), so that a slot reacting to it already finds the stage initialised.
        m_axes.stageInitialized = true;
        emit message(QStringLiteral("Stage Initialized"));
        emit done();
        Logger::info(QStringLiteral("Stage Initialized"));
        emit toIdle(QPrivateSignal());
    }
}
