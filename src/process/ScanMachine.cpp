// The scan machine: rows across the recipe's scan box, cycle after cycle and step after step.
#include "PlasmaController.h"

#include "core/Format.h"
#include "core/Logger.h"
#include "core/StateTable.h"
#include "ProcessProtocol.h"
#include "recipe/PlasmaRecipe.h"
#include "RecipeCheck.h"

#include <QFileInfo>

#include <cmath>

using P = PlasmaController;

void PlasmaController::buildScanMachine()
{
    m_ssmIdle = newState(&m_scanSM, "Idle");
    m_ssmRunning = newState(&m_scanSM, "Running");
    m_ssmStartup = newState(m_ssmRunning, "Startup");
    m_ssmParkZ = newState(m_ssmRunning, "ParkZSubstate");
    m_ssmGoXY = newState(m_ssmRunning, "GoXYSubstate");
    m_ssmGoZPosition = newState(m_ssmRunning, "GoZPositionSubstate");
    m_ssmScanCol = newState(m_ssmRunning, "ScanColSubstate");
    m_ssmRecycle = newState(m_ssmRunning, "Recycle");
    m_ssmShutdown = newState(&m_scanSM, "Shutdown");
    m_ssmRunning->setInitialState(m_ssmStartup);
    addTransitions<P, P::TransitionSignal>(this, {
        {m_ssmIdle, &P::SSM_TransitionStartup, m_ssmStartup},
        {m_ssmStartup, &P::SSM_TransitionParkZSubstate, m_ssmParkZ},
        {m_ssmScanCol, &P::SSM_TransitionParkZSubstate, m_ssmParkZ},
        {m_ssmParkZ, &P::SSM_TransitionGoXYSubstate, m_ssmGoXY},
        {m_ssmParkZ, &P::SSM_TransitionRecycle, m_ssmRecycle},
        {m_ssmGoXY, &P::SSM_TransitionGoZPositionSubstate, m_ssmGoZPosition},
        {m_ssmGoZPosition, &P::SSM_TransitionScanColSubstate, m_ssmScanCol},
        {m_ssmRecycle, &P::SSM_TransitionGoXYSubstate, m_ssmGoXY},
        {m_ssmRecycle, &P::SSM_TransitionNextStep, m_ssmStartup},
        {m_ssmRunning, &P::SSM_TransitionIdle, m_ssmIdle},
        {m_ssmRunning, &P::SSM_TransitionShutdown, m_ssmShutdown},
        {m_ssmShutdown, &P::SSM_TransitionIdle, m_ssmIdle},
    });
    m_scanSM.setInitialState(m_ssmIdle);
    startNow(m_scanSM);
    // Where the scan got to stays known once it has stopped (the run's end says where).
    // (A state counts as active only once its entered() has been emitted: activeChanged comes after.)
    for (QState *state : {m_ssmParkZ, m_ssmGoXY, m_ssmGoZPosition, m_ssmScanCol, m_ssmRecycle}) {
        connect(state, &QState::activeChanged, this, [this](bool active) {
            if (active)
                m_rowSeen = rowUnderWay();
        });
    }
}

QString PlasmaController::scanState() const { return activeStateName(m_scanSM); }
QString PlasmaController::collisionState() const { return m_collision.state(); }
QString PlasmaController::doorOpenState() const { return m_doors.state(); }
void PlasmaController::startScan() { emit SSM_TransitionStartup(QPrivateSignal()); }
void PlasmaController::stopScan() { emit SSM_TransitionShutdown(QPrivateSignal()); }
void PlasmaController::abandonScan() { emit SSM_TransitionIdle(QPrivateSignal()); }
void PlasmaController::abandonCollisionPass() { m_collision.abandon(); }
void PlasmaController::doorsOpenedUnderMotion() { m_doors.openedUnderMotion(); }
void PlasmaController::abandonDoorSequence() { m_doors.abandon(); }

void PlasmaController::stepStageSequences()
{
    // A step is decided on the stage's last reading, and taken only with a controller status read
    // after it: the board halts the axes for an abort or an emergency stop, and halted axes must
    // be seen as stopped by it, never as arrived.
    if (m_interlock.stageSequenceRunning() && !statusNewerThanStage())
        pollStatus();
    m_axes.stepSequences();
    runScanStateMachine();
    m_collision.step();
}

void PlasmaController::runScanStateMachine()
{
    const bool ready = m_axes.isStageReady();
    Axis *x = m_axes.x();
    Axis *y = m_axes.y();
    Axis *z = m_axes.z();
    const float zSpeed = static_cast<float>(z->maxSpeed());

    if (m_ssmStartup->active()) {
        scanStartup();
    } else if (m_ssmParkZ->active()) {
        if (!ready)
            return;
        if (m_traversal > m_numRows) {
            emit SSM_TransitionRecycle(QPrivateSignal());
            const QString text = QStringLiteral("End Cycle #%1 of %2").arg(m_currentCycle).arg(m_cycles);
            Logger::info(text);
            emit scanMessage(text);
        } else {
            emit SSM_TransitionGoXYSubstate(QPrivateSignal());
            Logger::info(QStringLiteral("Parking Z"));
            emit scanMessage(QStringLiteral("Parking Z"));
        }
        m_axes.moveAxis(2, zSpeed, static_cast<float>(m_parkZ));
        Logger::info(QStringLiteral("Move Z Speed: ") + fixed2(z->maxSpeed()) + QStringLiteral(" /sec ") + QStringLiteral("to ")
                     + fixed2(m_parkZ));
    } else if (m_ssmGoXY->active()) {
        if (!ready)
            return;
        const QString text = QStringLiteral("Scan Cycle #%1 of %2 Traversal #%3 of %4")
                                 .arg(m_currentCycle).arg(m_cycles).arg(m_traversal).arg(m_numRows);
        Logger::info(text);
        emit scanMessage(text);
        Logger::info(QStringLiteral("X Speed: ") + fixed2(x->maxSpeed()) + QStringLiteral(" /sec ") + QStringLiteral("Y Speed: ")
                     + fixed2(y->maxSpeed()) + QStringLiteral("/sec"));
        if (m_traversal > 1)
            m_currentX -= m_rowWidth;
        m_axes.moveAxis(0, static_cast<float>(x->maxSpeed()), static_cast<float>(m_currentX));
        m_axes.moveAxis(1, static_cast<float>(y->maxSpeed()), static_cast<float>(m_startY));
        Logger::info(QStringLiteral("X to: ") + fixed2(m_currentX) + QStringLiteral(" Y to: ") + fixed2(m_startY));
        emit SSM_TransitionGoZPositionSubstate(QPrivateSignal());
    } else if (m_ssmGoZPosition->active()) {
        if (!ready)
            return;
        if (m_recipe->purge(1))
            m_axes.n2PurgeOn();
        m_axes.moveAxis(2, zSpeed, static_cast<float>(m_scanZ));
        Logger::info(QStringLiteral("Move Z at: ") + fixed2(z->maxSpeed()) + QStringLiteral(" /sec ") + QStringLiteral("to: ")
                     + fixed2(m_scanZ));
        emit SSM_TransitionScanColSubstate(QPrivateSignal());
    } else if (m_ssmScanCol->active()) {
        if (!ready)
            return;
        m_axes.moveAxis(1, static_cast<float>(m_scanSpeed), static_cast<float>(m_endY));
        Logger::info(QStringLiteral("Move Y at ") + fixed2(m_scanSpeed) + QStringLiteral(" /sec ") + QStringLiteral("to: ")
                     + fixed2(m_endY));
        ++m_traversal;
        emit SSM_TransitionParkZSubstate(QPrivateSignal());
    } else if (m_ssmRecycle->active()) {
        scanRecycle();
    } else if (m_ssmShutdown->active()) {
        scanShutdown();
    } else if (m_ssmIdle->active()) {
        m_scanRunning = false;
    }
}

std::optional<QString> PlasmaController::scanRefusal(int step)
{
    if (const auto bad = RecipeCheck::checkStep(m_recipe->stepAt(step), step, *this, true))
        return QStringLiteral("Scan not started: ") + bad->text();
    if (!scanPlan(step))
        return QStringLiteral("Scan not started: Overlap %1 mm leaves no row width with the %2 mm slit of the head")
            .arg(fixed2(m_recipe->overlap(step)), fixed2(m_head.slitLength()));
    return std::nullopt;
}

std::optional<QPair<int, QString>> PlasmaController::firstRefusal(int from)
{
    for (int step = from; step <= m_recipe->stepCount(); ++step) {
        if (auto reason = scanRefusal(step))
            return QPair<int, QString>(step, *reason);
    }
    return std::nullopt;
}

std::optional<int> PlasmaController::refusedStep(int from)
{
    if (const auto refused = firstRefusal(from))
        return refused->first;
    return std::nullopt;
}

std::optional<QString> PlasmaController::runRefusal(int from)
{
    if (const auto refused = firstRefusal(from))
        return refused->second;
    return std::nullopt;
}

void PlasmaController::scanStartup()
{
    const int s = m_recipe->currentStep();
    if (const auto reason = scanRefusal(s)) {
        // A later step of a run that cannot be scanned ends the run; a first step is not started
        // (and the plasma is left as it was set).
        if (m_runActive) {
            failScanRun(QString(*reason).replace(QStringLiteral("Scan not started: "), QString()));
            return;
        }
        Logger::warning(*reason);
        emit scanMessage(*reason);
        m_autoStartRefused = true;
        emit SSM_TransitionIdle(QPrivateSignal());
        return;
    }

    // A scan without the plasma (Run Stage) is a run of its own; with the plasma, the run was
    // recorded when the plasma was asked for.
    const bool newRun = !m_runActive;
    if (newRun && !m_plasmaRequested)
        recordRecipe(QStringLiteral("Run started (stage only)"));
    m_runActive = true;
    if (newRun)
        emit runStarted();
    m_scanRunning = true;
    emit scanStarted();

    m_plan = *scanPlan(s);   // the refusal above saw that it makes rows
    m_parkZ = m_plan.parkZ;
    m_scanZ = m_plan.scanZ;
    m_rowWidth = m_plan.rowWidth;
    m_numRows = m_plan.rows;
    m_traversal = 1;
    m_rowSeen = 1;
    m_cycles = m_plan.cycles;
    m_currentCycle = 1;
    placeFirstRow();
    m_startY = m_plan.startY;
    m_endY = m_plan.endY;
    m_scanSpeed = m_plan.speed;

    Logger::info(QStringLiteral("-------------Scan Start-Up--------------"));
    logScanGeometry(s);

    if (m_collisionRequired && !m_collisionPassed) {
        if (const auto reason = m_interlock.refusal(Interlock::Start::CollisionPass)) {
            failScanRun(QStringLiteral("collision pass not started: ") + *reason);
            return;
        }
        emit SSM_TransitionIdle(QPrivateSignal());
        m_collision.start({m_parkZ, m_currentX, m_startY, m_scanZ, m_endY});
        return;
    }
    emit SSM_TransitionParkZSubstate(QPrivateSignal());
    emit scanMessage(QStringLiteral("Moving to Park Z position"));
}

void PlasmaController::placeFirstRow()
{
    m_currentX = m_plan.firstX();
}

int PlasmaController::rowUnderWay() const
{
    if (!m_ssmRunning->active())
        return m_rowSeen;
    if (m_ssmRecycle->active())
        return m_numRows;
    // In ParkZSubstate the sweep of the row before is under way, in GoXYSubstate its park move:
    // the next row begins when the move to it is sent ("Traversal #n").
    const int row = (m_ssmParkZ->active() || m_ssmGoXY->active()) ? m_traversal - 1 : m_traversal;
    return qBound(1, row, qMax(m_numRows, 1));
}

int PlasmaController::rowsSwept() const
{
    if (m_ssmRecycle->active())
        return m_numRows;
    if (!m_ssmGoXY->active() && !m_ssmGoZPosition->active() && !m_ssmScanCol->active() && !m_ssmParkZ->active())
        return 0;
    return qBound(0, m_ssmParkZ->active() ? m_traversal - 2 : m_traversal - 1, m_numRows);
}

std::optional<ScanPlan> PlasmaController::scanPlan(int step) const
{
    ScanPlan::Inputs in;
    in.xBase = m_axes.xRelativeToBase;
    in.yBase = m_axes.yRelativeToBase;
    in.zBase = m_axes.zRelativeToBase;
    in.parkZ = m_axes.zPinsBuriedPosition;
    in.slitLength = m_head.slitLength();
    in.slitWidth = m_head.slitWidth();
    in.xMin = m_recipe->xMin(step);
    in.xMax = m_recipe->xMax(step);
    in.yMin = m_recipe->yMin(step);
    in.yMax = m_recipe->yMax(step);
    in.thickness = m_recipe->thickness(step);
    in.gap = m_recipe->gap(step);
    in.overlap = m_recipe->overlap(step);
    in.speed = m_recipe->speed(step);
    in.cycles = m_recipe->cycles(step);
    return ScanPlan::make(in);
}

void PlasmaController::logScanGeometry(int s)
{
    Logger::info(QStringLiteral("Display MIN:(") + m_recipe->xMinText(s) + QStringLiteral(" , ") + m_recipe->yMinText(s)
                 + QStringLiteral(") MAX:(") + m_recipe->xMaxText(s) + QStringLiteral(" , ") + m_recipe->yMaxText(s)
                 + QStringLiteral(")"));
    Logger::info(QStringLiteral("Num Rows: %1 Row Width: %2").arg(m_numRows).arg(fixed2(m_rowWidth)));
    Logger::info(QStringLiteral("FirstX: %1 StartY: %2 EndY: %3").arg(fixed2(m_currentX), fixed2(m_startY), fixed2(m_endY)));
    Logger::info(QStringLiteral("Scan Speed: %1 Cycles: %2").arg(fixed2(m_scanSpeed)).arg(m_cycles));
}

void PlasmaController::scanRecycle()
{
    if (m_currentCycle < m_cycles) {
        m_traversal = 1;
        ++m_currentCycle;
        placeFirstRow();
        Logger::info(QStringLiteral("-------------Scan Recycle Start-Up--------------This Cycle: ")
                     + QString::number(m_currentCycle));
        logScanGeometry(m_recipe->currentStep());
        emit SSM_TransitionGoXYSubstate(QPrivateSignal());
        return;
    }

    m_axes.n2PurgeOff();
    m_collisionPassed = false;
    if (m_recipe->stepCount() > 1) {
        if (m_parkZ < m_axes.z()->currentPosition())
            return;   // the last row's park move is still under way
        if (m_recipe->currentStep() < m_recipe->stepCount()) {
            const int next = m_recipe->currentStep() + 1;
            // A step that cannot be scanned sends none of its setpoints to a lit head.
            if (const auto reason = scanRefusal(next)) {
                failScanRun(QString(*reason).replace(QStringLiteral("Scan not started: "), QString()));
                return;
            }
            if (loadRecipeStep(next)) {
                emit scanMessage(QStringLiteral("Recipe step #%1 loaded").arg(m_recipe->currentStep()));
                emit SSM_TransitionNextStep(QPrivateSignal());
                return;
            }
            // A step whose values went out of bounds since the recipe was opened ends the run here.
            failScanRun(QStringLiteral("recipe step #%1 not loaded: a value is out of bounds").arg(next));
            return;
        }
    }

    m_axes.startHoming();
    if (m_recipe->autoScan()) {
        Logger::info(QStringLiteral("Plasma turned off (Auto-Off is active)"));
        m_plasmaRequested = false;
        m_plasmaOffSent = true;
        m_autoStartArmed = false;
        exchange(ProcessProtocol::runRecipe(false));
        // The RF buttons show what was last asked of the board: off now.
        emit recipeExecutionStateChanged(false);
    }
    emit SSM_TransitionIdle(QPrivateSignal());
    emit scanDone();
    endScanRun(true, QString());
}

void PlasmaController::scanShutdown()
{
    emit scanMessage(QStringLiteral("Scanning Stopped - Parking Z"));
    m_axes.stopAllAxes();
    m_axes.n2PurgeOff();
    // A scan stopped before its first step has no park height of its own yet: it is the lift
    // pins' buried height, as the first step would have made it.
    m_parkZ = m_axes.zPinsBuriedPosition;
    m_axes.moveAxis(2, static_cast<float>(m_axes.z()->maxSpeed()), static_cast<float>(m_parkZ),
                    AxesController::Motion::Retreat);
    Logger::info(QStringLiteral("Move Z at ") + fixed2(m_axes.z()->maxSpeed()) + QStringLiteral(" /sec ") + QStringLiteral("to: ")
                 + fixed2(m_parkZ));
    emit SSM_TransitionIdle(QPrivateSignal());
    emit scanMessage(QStringLiteral("Scanning Manually Stopped"));
    emit scanDone();
    m_collisionPassed = false;
    endScanRun(false, QStringLiteral("stopped by the operator"));
}

void PlasmaController::failScanRun(const QString &reason)
{
    const QString text = QStringLiteral("Scan aborted: ") + reason;
    Logger::critical(text);
    emit scanMessage(text);
    emit SSM_TransitionIdle(QPrivateSignal());
    m_collision.abandon();
    if (plasmaLive())
        RunRecipe(false);
    m_axes.stopAllAxes();   // a move still under way (one that never arrives) is ended here
    m_axes.n2PurgeOff();
    m_collisionPassed = false;
    m_axes.startHoming();   // the stage goes home
    endScanRun(false, reason);
}

void PlasmaController::endScanRun(bool completed, const QString &reason)
{
    m_runActive = false;
    m_plasmaAfterPass = false;
    const QString name = QFileInfo(m_recipe->filePath()).fileName();
    if (completed)
        Logger::info(QStringLiteral("Run completed: ") + name);
    else
        Logger::info(QStringLiteral("Run ended without completing (%1): %2").arg(reason, name));
    emit scanEnded(completed, reason);
}
