/*
 * Drives the stage through the rows and cycles of one scan step, as a state machine moved on by
 * repeated calls to step(). A moving state waits until the stage is ready, sends the next move and
 * passes on, so the move under way is usually the one sent by the state before. Decisions about
 * the run are left to the receiver of the signals: stepStarting is answered with begin() and then
 * sweep() or abandon(), stepScanned with nextStep() or finish(). The plan, m_traversal and
 * m_currentX carry the scan's place from one call to the next.
 */
#include "ScanSequence.h"

#include "core/Format.h"
#include "core/Logger.h"
#include "core/StateTable.h"
#include "recipe/PlasmaRecipe.h"
#include "stage/AxesController.h"

ScanSequence::ScanSequence(AxesController &axes, const PlasmaRecipe &recipe, QObject *parent)
    : QObject(parent), m_axes(axes), m_recipe(recipe)
{
    m_idle = newState(&m_machine, "Idle");
    m_runningState = newState(&m_machine, "Running");
    m_startup = newState(m_runningState, "Startup");
    m_parkZState = newState(m_runningState, "ParkZSubstate");
    m_goXY = newState(m_runningState, "GoXYSubstate");
    m_goZPosition = newState(m_runningState, "GoZPositionSubstate");
    m_scanCol = newState(m_runningState, "ScanColSubstate");
    m_recycle = newState(m_runningState, "Recycle");
    m_shutdown = newState(&m_machine, "Shutdown");
    m_runningState->setInitialState(m_startup);
    using S = ScanSequence;
    // A signal acts only while its source state is active: toStartup outside Idle, or toShutdown
    // outside Running, changes nothing. The two rows that leave from Running cover all its
    // substates, so a scan can be stopped or abandoned from each of them.
    addTransitions<S, S::TransitionSignal>(this, {
        {m_idle, &S::toStartup, m_startup},
        {m_startup, &S::toParkZ, m_parkZState},
        {m_scanCol, &S::toParkZ, m_parkZState},
        {m_parkZState, &S::toGoXY, m_goXY},
        {m_parkZState, &S::toRecycle, m_recycle},
        {m_goXY, &S::toGoZPosition, m_goZPosition},
        {m_goZPosition, &S::toScanCol, m_scanCol},
        {m_recycle, &S::toGoXY, m_goXY},
        {m_recycle, &S::toNextStep, m_startup},
        {m_runningState, &S::toIdle, m_idle},
        {m_runningState, &S::toShutdown, m_shutdown},
        {m_shutdown, &S::toIdle, m_idle},
    });
    m_machine.setInitialState(m_idle);
    startNow(m_machine);
    // Where the scan got to stays known once it has stopped (the run's end says where).
    // (A state counts as active only once its entered() has been emitted: activeChanged comes after.)
    for (QState *state : {m_parkZState, m_goXY, m_goZPosition, m_scanCol, m_recycle}) {
        connect(state, &QState::activeChanged, this, [this](bool active) {
            if (active)
                m_rowSeen = rowUnderWay();
        });
    }
}

void ScanSequence::start() { emit toStartup(QPrivateSignal()); }
void ScanSequence::stop() { emit toShutdown(QPrivateSignal()); }
void ScanSequence::abandon() { emit toIdle(QPrivateSignal()); }
QString ScanSequence::state() const { return activeStateName(m_machine); }
bool ScanSequence::isIdle() const { return m_idle->active(); }

// Takes over the plan but sends no move and changes no state; it must come before sweep(), because
// the states after Startup read m_plan. The first row is placed before logGeometry(), which prints
// m_currentX, and the recipe must already stand at the step the plan was made for.
void ScanSequence::begin(const ScanPlan &plan)
{
    m_running = true;
    m_plan = plan;
    m_parkZ = plan.parkZ;
    m_traversal = 1;
    m_rowSeen = 1;
    m_currentCycle = 1;
    m_currentX = m_plan.firstX();
    Logger::info(QStringLiteral("-------------Scan Start-Up--------------"));
    logGeometry();
}

void ScanSequence::sweep()
{
    emit toParkZ(QPrivateSignal());
    emit message(QStringLiteral("Moving to Park Z position"));
}

// The transition exists from Recycle only. The counters keep the old step's values until begin()
// is called for the new one.
void ScanSequence::nextStep()
{
    emit toNextStep(QPrivateSignal());
    emit stepEnded();
}

void ScanSequence::finish() { emit toIdle(QPrivateSignal()); }

void ScanSequence::step()
{
    // Read before this call sends anything, so it speaks of the moves sent by earlier calls.
    const bool ready = m_axes.isStageReady();
    const Axis *x = m_axes.x();
    const Axis *y = m_axes.y();
    const Axis *z = m_axes.z();
    const float zSpeed = static_cast<float>(z->maxSpeed());

    if (m_startup->active()) {
        // Raised again on each call until the receiver leaves Startup.
        emit stepStarting();
    } else if (m_parkZState->active()) {
        if (!ready)
            return;
        // m_traversal is the next row to sweep: with 3 rows it stands at 4 once the last sweep has
        // been sent, and the cycle ends.
        if (m_traversal > m_plan.rows) {
            emit toRecycle(QPrivateSignal());
            emit cycleEnded();
            const QString text = QStringLiteral("End Cycle #%1 of %2").arg(m_currentCycle).arg(m_plan.cycles);
            Logger::info(text);
            emit message(text);
        } else {
            emit toGoXY(QPrivateSignal());
            Logger::info(QStringLiteral("Parking Z"));
            emit message(QStringLiteral("Parking Z"));
        }
        // Sent on both paths. X and Y move next in GoXYSubstate, which waits for the stage, so
        // they do not travel before Z has parked.
        m_axes.moveAxis(2, zSpeed, static_cast<float>(m_parkZ));
        Logger::info(QStringLiteral("Move Z Speed: ") + fixed2(z->maxSpeed()) + QStringLiteral(" /sec ") + QStringLiteral("to ")
                     + fixed2(m_parkZ));
    } else if (m_goXY->active()) {
        if (!ready)
            return;
        const QString text = QStringLiteral("Scan Cycle #%1 of %2 Traversal #%3 of %4")
                                 .arg(m_currentCycle).arg(m_plan.cycles).arg(m_traversal).arg(m_plan.rows);
        Logger::info(text);
        emit message(text);
        Logger::info(QStringLiteral("X Speed: ") + fixed2(x->maxSpeed()) + QStringLiteral(" /sec ") + QStringLiteral("Y Speed: ")
                     + fixed2(y->maxSpeed()) + QStringLiteral("/sec"));
        // The first row's X was already set by begin() or recycle(). Later rows use the same
        // repeated subtraction as ScanPlan::rowX(): a box from machine X 0 to 100 with a row width
        // of 40 has 3 rows, at 80, 40 and 0.
        if (m_traversal > 1)
            m_currentX -= m_plan.rowWidth;
        m_axes.moveAxis(0, static_cast<float>(x->maxSpeed()), static_cast<float>(m_currentX));
        m_axes.moveAxis(1, static_cast<float>(y->maxSpeed()), static_cast<float>(m_plan.startY));
        Logger::info(QStringLiteral("X to: ") + fixed2(m_currentX) + QStringLiteral(" Y to: ") + fixed2(m_plan.startY));
        emit toGoZPosition(QPrivateSignal());
    } else if (m_goZPosition->active()) {
        if (!ready)
            return;
        if (m_recipe.purge(1))
            m_axes.n2PurgeOn();
        m_axes.moveAxis(2, zSpeed, static_cast<float>(m_plan.scanZ));
        Logger::info(QStringLiteral("Move Z at: ") + fixed2(z->maxSpeed()) + QStringLiteral(" /sec ") + QStringLiteral("to: ")
                     + fixed2(m_plan.scanZ));
        emit toScanCol(QPrivateSignal());
    } else if (m_scanCol->active()) {
        if (!ready)
            return;
        // The sweep alone runs at the plan's speed; the other moves use the axis maximum.
        m_axes.moveAxis(1, static_cast<float>(m_plan.speed), static_cast<float>(m_plan.endY));
        Logger::info(QStringLiteral("Move Y at ") + fixed2(m_plan.speed) + QStringLiteral(" /sec ") + QStringLiteral("to: ")
                     + fixed2(m_plan.endY));
        // Counted before the transition, because entering ParkZSubstate records rowUnderWay(),
        // which takes one off again.
        ++m_traversal;
        emit toParkZ(QPrivateSignal());
    } else if (m_recycle->active()) {
        recycle();
    } else if (m_shutdown->active()) {
        shutdown();
    } else if (m_idle->active()) {
        // Cleared only here, so after finish() or abandon() the flag stays true until the next
        // step() finds Idle.
        m_running = false;
    }
}

void ScanSequence::recycle()
{
    if (m_currentCycle < m_plan.cycles) {
        // Reset before the transition, since entering GoXYSubstate records the row from this
        // counter.
        m_traversal = 1;
        ++m_currentCycle;
        m_currentX = m_plan.firstX();
        Logger::info(QStringLiteral("-------------Scan Recycle Start-Up--------------This Cycle: ")
                     + QString::number(m_currentCycle));
        logGeometry();
        emit toGoXY(QPrivateSignal());
        return;
    }
    m_axes.n2PurgeOff();
    // The state remains Recycle, so this is raised on every step() until the receiver moves the
    // machine on. The controller uses the repeats to wait for the last park move.
    emit stepScanned();
}

// Acts without waiting for the stage to be ready. The halt comes before the retreat, which it
// would otherwise stop as well, and the sequence goes idle without waiting for Z to arrive.
void ScanSequence::shutdown()
{
    emit message(QStringLiteral("Scanning Stopped - Parking Z"));
    m_axes.stopAllAxes();
    m_axes.n2PurgeOff();
    // A scan stopped before its first step has no park height of its own yet: it is the lift
    // pins' buried height, as the first step would have made it.
    m_parkZ = m_axes.zPinsBuriedPosition;
    m_axes.moveAxis(2, static_cast<float>(m_axes.z()->maxSpeed()), static_cast<float>(m_parkZ),
                    AxesController::Motion::Retreat);
    Logger::info(QStringLiteral("Move Z at ") + fixed2(m_axes.z()->maxSpeed()) + QStringLiteral(" /sec ") + QStringLiteral("to: ")
                 + fixed2(m_parkZ));
    emit toIdle(QPrivateSignal());
    emit message(QStringLiteral("Scanning Manually Stopped"));
    emit stopped();
}

// With 3 rows and m_traversal at 3, ParkZSubstate and GoXYSubstate still give row 2, and
// GoZPositionSubstate gives row 3.
int ScanSequence::rowUnderWay() const
{
    if (!m_runningState->active())
        return m_rowSeen;
    if (m_recycle->active())
        return m_plan.rows;
    // In ParkZSubstate the sweep of the row before is under way, in GoXYSubstate its park move:
    // the next row begins when the move to it is sent ("Traversal #n").
    const int row = (m_parkZState->active() || m_goXY->active()) ? m_traversal - 1 : m_traversal;
    // The first park of a cycle would give row 0 and is raised to 1; qMax keeps the range valid
    // while no plan has set any rows.
    return qBound(1, row, qMax(m_plan.rows, 1));
}

// Counts finished sweeps of the present cycle only. With m_traversal at 3, ParkZSubstate gives 1,
// as the second sweep may still be moving, while GoXYSubstate gives 2, being entered only once the
// stage was ready. The first park gives -1, raised to 0.
int ScanSequence::rowsSwept() const
{
    if (m_recycle->active())
        return m_plan.rows;
    if (!m_goXY->active() && !m_goZPosition->active() && !m_scanCol->active() && !m_parkZState->active())
        return 0;
    return qBound(0, m_parkZState->active() ? m_traversal - 2 : m_traversal - 1, m_plan.rows);
}

void ScanSequence::logGeometry()
{
    const int s = m_recipe.currentStep();
    Logger::info(QStringLiteral("Display MIN:(") + m_recipe.xMinText(s) + QStringLiteral(" , ") + m_recipe.yMinText(s)
                 + QStringLiteral(") MAX:(") + m_recipe.xMaxText(s) + QStringLiteral(" , ") + m_recipe.yMaxText(s)
                 + QStringLiteral(")"));
    Logger::info(QStringLiteral("Num Rows: %1 Row Width: %2").arg(m_plan.rows).arg(fixed2(m_plan.rowWidth)));
    Logger::info(QStringLiteral("FirstX: %1 StartY: %2 EndY: %3")
                     .arg(fixed2(m_currentX), fixed2(m_plan.startY), fixed2(m_plan.endY)));
    Logger::info(QStringLiteral("Scan Speed: %1 Cycles: %2").arg(fixed2(m_plan.speed)).arg(m_plan.cycles));
}
