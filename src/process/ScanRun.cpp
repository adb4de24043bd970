// The scan run: which steps may be scanned, and the run around the scan of each (its start, a
// collision pass first, the next step, its end).
#include "PlasmaController.h"

#include "core/Format.h"
#include "core/Logger.h"
#include "ProcessProtocol.h"
#include "recipe/PlasmaRecipe.h"
#include "RecipeCheck.h"

#include <QFileInfo>

QString PlasmaController::scanState() const { return m_scan.state(); }
QString PlasmaController::collisionState() const { return m_collision.state(); }
QString PlasmaController::doorOpenState() const { return m_doors.state(); }
void PlasmaController::startScan() { m_scan.start(); }
void PlasmaController::stopScan() { m_scan.stop(); }
void PlasmaController::abandonScan() { m_scan.abandon(); }
void PlasmaController::abandonCollisionPass() { m_collision.abandon(); }
void PlasmaController::doorsOpenedUnderMotion() { m_doors.openedUnderMotion(); }
void PlasmaController::abandonDoorSequence() { m_doors.abandon(); }

void PlasmaController::stepStageSequences(std::function<void()> then)
{
    const auto step = [this, then = std::move(then)] {
        m_axes.stepSequences();
        m_scan.step();
        m_collision.step();
        if (then)
            then();
    };
    // A step is decided on the stage's last reading, and taken only with a controller status read
    // after it: the board halts the axes for an abort or an emergency stop, and halted axes must
    // be seen as stopped by it, never as arrived.
    if (m_interlock.stageSequenceRunning() && !statusNewerThanStage())
        pollStatus(step);
    else
        step();
}

std::optional<QString> PlasmaController::scanRefusal(int step)
{
    // Nothing opened and nothing typed in: what is missing is a recipe, not nine of its values.
    if (m_recipe->filePath().isEmpty() && m_recipe->stepAt(step).isEmpty())
        return QStringLiteral("Scan not started: no recipe open; press Load to open one");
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

void PlasmaController::scanStepStarting()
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
        m_scan.abandon();
        return;
    }

    // A scan without the plasma (Run Stage) is a run of its own; with the plasma, the run was
    // recorded when the plasma was asked for.
    const bool newRun = !m_runActive;
    if (newRun && !m_plasmaRequested)
        recordRecipe(QStringLiteral("Run started (stage only)"));
    m_runActive = true;
    m_scan.begin(*scanPlan(s));   // the refusal above saw that it makes rows
    if (newRun)
        emit runStarted();
    emit scanStarted();

    if (m_collisionRequired && !m_collisionPassed) {
        if (const auto reason = m_interlock.refusal(Interlock::Start::CollisionPass)) {
            failScanRun(QStringLiteral("collision pass not started: ") + *reason);
            return;
        }
        m_scan.abandon();
        const ScanPlan &plan = m_scan.plan();
        m_collision.start({plan.parkZ, plan.firstX(), plan.startY, plan.scanZ, plan.endY});
        return;
    }
    m_scan.sweep();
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

void PlasmaController::scanStepScanned()
{
    m_collisionPassed = false;
    if (m_recipe->stepCount() > 1) {
        if (m_scan.parkZ() < m_axes.z()->currentPosition())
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
                m_scan.nextStep();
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
        ++m_plasmaDecisions;   // a plasma on not yet decided is not wanted after this off
        m_plasmaRequested = false;
        m_plasmaOffSent = true;
        m_autoStartArmed = false;
        send(ProcessProtocol::runRecipe(false));
        // The RF buttons show what was last asked of the board: off now.
        emit recipeExecutionStateChanged(false);
    }
    m_scan.finish();
    emit scanDone();
    endScanRun(true, QString());
}

void PlasmaController::scanStopped()
{
    emit scanDone();
    m_collisionPassed = false;
    endScanRun(false, QStringLiteral("stopped by the operator"));
}

void PlasmaController::failScanRun(const QString &reason)
{
    const QString text = QStringLiteral("Scan aborted: ") + reason;
    Logger::critical(text);
    emit scanMessage(text);
    m_scan.abandon();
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
