// The process controller's recipe execution: setpoints to the board, plasma on and off, the scan
// box, and the automatic scan start.
#include "PlasmaController.h"

#include "ProcessProtocol.h"
#include "core/Logger.h"
#include "RecipeCheck.h"
#include "RecipeLimits.h"
#include "recipe/PlasmaRecipe.h"
#include "recipe/RecipeFile.h"
#include "recipe/RecipeKeys.h"

namespace {

void missing(const QString &key)
{
    Logger::warning(key + QStringLiteral(" setpoint not found in recipe map."));
}

} // namespace

void PlasmaController::handleSetMFCRecipeFlowCommand(int mfcNumber, double recipeFlow)
{
    send(ProcessProtocol::mfcSetpoint(mfcNumber, recipeFlow));
}

void PlasmaController::handleSetTuner1RecipePositionCommand(int recipePosition)
{
    send(ProcessProtocol::tunerSetpoint(recipePosition));
}

void PlasmaController::handleSetTuner2RecipePositionCommand(int)
{
    // The board has no setpoint for the second capacitor.
}

void PlasmaController::handleSetTunersAutoTuneCommand(bool value)
{
    send(ProcessProtocol::autoTune(value));
}

void PlasmaController::handleSetPWRRecipeWattsCommand(int recipeWatts)
{
    send(ProcessProtocol::rfSetpoint(recipeWatts));
}

double PlasmaController::handleGetMFCRecipeFlowCommand(QString &responseStr)
{
    const int number = responseStr.mid(1, 4).toInt();
    const int flow = responseStr.mid(4, 5).toInt();
    MFC *mfc = findMFC(number);
    if (!mfc)
        return 0;
    mfc->setRecipeFlow(flow);
    Logger::debug(QStringLiteral("MFC Number:") + QString::number(number) + QStringLiteral("Flow:") + QString::number(flow));
    return mfc->recipeFlow();
}

void PlasmaController::RunRecipe(bool newRunState)
{
    const int decision = ++m_plasmaDecisions;
    if (!newRunState) {
        m_autoStartArmed = false;
        m_plasmaRequested = false;
        m_plasmaOffSent = true;
        switchPlasma(false);
        return;
    }
    // Decided on the board's state as it is when the command's turn comes, not as the last poll
    // found it; without a status of its own from the board, its state is not known.
    const auto decide = [this, decision](bool fresh) {
        // Off was sent (or on asked again) meanwhile: this one is not wanted any more.
        if (decision != m_plasmaDecisions)
            return;
        const std::optional<QString> reason =
            fresh ? m_interlock.plasmaRefusal() : std::optional<QString>(QStringLiteral("no fresh status from the board"));
        if (reason) {
            const QString text = QStringLiteral("Not started: ") + *reason;
            Logger::warning(text);
            m_interlock.sayHeldBack(text);
            return;
        }
        recordRecipe(QStringLiteral("Run started (plasma on)"));
        if (m_recipe->autoScan())
            emit runRequested();
        // The automatic scan follows this plasma once, when the board reports it on.
        m_autoStartArmed = m_recipe->autoScan();
        m_plasmaRequested = true;
        m_plasmaOffSent = false;
        switchPlasma(true);
    };
    if (isOpen())
        withFreshStatus(decide);
    else
        decide(true);
}

void PlasmaController::switchPlasma(bool on)
{
    send(ProcessProtocol::runRecipe(on));
    Logger::info(on ? QStringLiteral("Execute Recipe : Enabled") : QStringLiteral("Execute Recipe : Disabled"));
    emit recipeExecutionStateChanged(on);
}

void PlasmaController::recordRecipe(const QString &what) const
{
    // Which recipe ran, down to its bytes: the file, the fingerprint of what it was opened from
    // (or last saved to), and whether it was changed since.
    const QString file = m_recipe->filePath().isEmpty() ? QStringLiteral("(never saved)") : m_recipe->filePath();
    Logger::info(QStringLiteral("%1: recipe %2, SHA-256 %3, %4")
                     .arg(what, file, m_recipe->sha256().isEmpty() ? QStringLiteral("-") : m_recipe->sha256(),
                          m_recipe->editedSinceOpened() ? QStringLiteral("edited since opened")
                                                        : QStringLiteral("not edited since opened")));
}

PlasmaController::OpenResult PlasmaController::openRecipe(const QString &filePath, QString *problem)
{
    // The recipe's file changes only with a file that opened: Save must never write the recipe
    // in hand into a file that failed to open.
    const auto refuse = [&](const QString &why, OpenResult result) {
        Logger::critical(QStringLiteral("Recipe not opened: ") + filePath + QStringLiteral(": ") + why);
        if (problem)
            *problem = why;
        return result;
    };
    const RecipeFile::Contents contents = RecipeFile::read(filePath);
    if (!contents.ok())
        return refuse(contents.problem, contents.noStepCount ? OpenResult::NoStepCount : OpenResult::InvalidFile);
    if (const auto bad = RecipeCheck::checkSteps(contents.steps, *this))
        return refuse(bad->text(), OpenResult::BadValue);
    m_recipe->setOpened(filePath, contents.steps, contents.sha256);
    return OpenResult::Opened;
}

bool PlasmaController::loadRecipeStep(int n)
{
    if (const auto bad = RecipeCheck::checkStep(m_recipe->stepAt(n), n, *this)) {
        Logger::critical(QStringLiteral("Recipe step not loaded: ") + bad->text());
        return false;
    }
    m_autoStartRefused = false;
    m_recipe->loadStep(n);
    loadMFCSetpoints(n);
    loadPWRSetpoint(n);
    loadTuner1Setpoint(n);
    loadTuner2Setpoint(n);
    m_tuner1.setAutoTune(true);
    m_tuner2.setAutoTune(true);
    return true;
}

void PlasmaController::loadMFCSetpoints(int n)
{
    const QVariantMap step = m_recipe->stepAt(n);
    for (int i = 0; i < m_mfcList.size(); ++i) {
        const QString key = RecipeKeys::mfc(i + 1);
        if (step.contains(key))
            m_mfcList.at(i)->setRecipeFlow(step.value(key).toDouble());
        else
            missing(key);
    }
}

void PlasmaController::loadPWRSetpoint(int n)
{
    const QVariantMap step = m_recipe->stepAt(n);
    if (step.contains(RecipeKeys::Pwr))
        m_pwr.setRecipeWatts(step.value(RecipeKeys::Pwr).toInt());
    else
        missing(RecipeKeys::Pwr);
}

void PlasmaController::loadTuner1Setpoint(int n)
{
    const QVariantMap step = m_recipe->stepAt(n);
    if (step.contains(RecipeKeys::Tuner1))
        m_tuner1.setRecipePosition(step.value(RecipeKeys::Tuner1).toDouble());
    else
        missing(RecipeKeys::Tuner1);
}

void PlasmaController::loadTuner2Setpoint(int n)
{
    const QVariantMap step = m_recipe->stepAt(n);
    if (step.contains(RecipeKeys::Tuner2))
        m_tuner2.setRecipePosition(step.value(RecipeKeys::Tuner2).toDouble());
    else
        missing(RecipeKeys::Tuner2);
}

void PlasmaController::startRecipeRun()
{
    m_recipe->setAutoScan(true);
    if (m_collisionRequired && !m_collisionPassed) {
        m_plasmaAfterPass = true;
        m_scan.start();
        return;
    }
    RunRecipe(true);
}

// A taught scan box is the engineer's edit of step 1, like one typed in.
void PlasmaController::xLimitsChanged(double xmin, double xmax)
{
    RecipeLimits::applyLive(RecipeKeys::XMin, xmin, *this);
    RecipeLimits::applyLive(RecipeKeys::XMax, xmax, *this);
}

void PlasmaController::yLimitsChanged(double ymin, double ymax)
{
    RecipeLimits::applyLive(RecipeKeys::YMin, ymin, *this);
    RecipeLimits::applyLive(RecipeKeys::YMax, ymax, *this);
}

void PlasmaController::setScanBoxToWafer()
{
    const double r = m_waferDiameter * 0.5;
    const double xb = m_axes.xRelativeToBase;
    const double yb = m_axes.yRelativeToBase;
    RecipeLimits::applyLive(RecipeKeys::XMin, xb - (xb - r), *this);
    RecipeLimits::applyLive(RecipeKeys::XMax, xb - (xb + r), *this);
    RecipeLimits::applyLive(RecipeKeys::YMin, yb - (yb - r), *this);
    RecipeLimits::applyLive(RecipeKeys::YMax, yb - (yb + r), *this);
    emit scanBoxChanged();
}

void PlasmaController::checkScanAutoStart()
{
    if (!m_plasmaOn || !m_recipe->autoScan() || m_scan.running() || m_autoStartRefused || !m_autoStartArmed)
        return;
    for (int axis = 0; axis < 3; ++axis) {
        if (m_axes.axis(axis)->currentState() <= 15)
            return;
    }
    if (const auto reason = m_interlock.refusal(Interlock::Start::AutoScan)) {
        m_autoStartRefused = true;   // said once; the plasma or the step changing tries again
        const QString text = QStringLiteral("Scan not started: ") + *reason;
        Logger::warning(text);
        m_interlock.sayHeldBack(text);
        return;
    }
    m_autoStartArmed = false;
    m_scan.start();
}
