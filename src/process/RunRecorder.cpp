#include "RunRecorder.h"

#include "PlasmaController.h"
#include "core/Logger.h"
#include "recipe/PlasmaRecipe.h"

#include <QFileInfo>
#include <QTimer>

RunRecorder::RunRecorder(PlasmaController *controller, const RunHistory &history, QObject *parent)
    : QObject(parent), m_controller(controller), m_history(history), m_lastSeen(new QTimer(this))
{
    m_lastSeen->setInterval(LastSeenMs);
    connect(m_lastSeen, &QTimer::timeout, this, &RunRecorder::markOpen);
    connect(controller, &PlasmaController::runRequested, this, &RunRecorder::onRunRequested);
    connect(controller, &PlasmaController::runStarted, this, &RunRecorder::onRunStarted);
    connect(controller, &PlasmaController::recipeExecutionStateChanged, this, &RunRecorder::onPlasmaRequest);
    // The scan says the end of every cycle, and each step it moves on from.
    connect(controller->scan(), &ScanSequence::cycleEnded, this, &RunRecorder::onCycleEnded);
    connect(controller->scan(), &ScanSequence::stepEnded, this, &RunRecorder::onStepEnded);
    connect(controller, &PlasmaController::scanEnded, this, &RunRecorder::onScanEnded);
}

RunRecorder::~RunRecorder()
{
    // The controller may be gone already: only what was counted here goes into the record.
    if (m_underWay)
        finish(false, QString::fromLatin1(ProgramEndedReason), false);
    writePending();
}

void RunRecorder::setExpectedSeconds(double seconds)
{
    if (m_underWay)
        m_run.expectedSeconds = seconds >= 0 ? seconds : -1;
}

void RunRecorder::onRunRequested()
{
    // Start lit the plasma over the substrate: on the disk from now, not from the scan, so that a
    // program killed before the scan begins still leaves the run behind.
    if (m_underWay)
        return;   // the plasma after the collision pass the run began with
    begin();
    m_scanBegun = false;
}

void RunRecorder::onRunStarted()
{
    // The scan of the run Start began, or a run of its own (a scan without the plasma).
    if (!m_underWay || m_scanBegun)
        begin();
    m_scanBegun = true;
}

void RunRecorder::onPlasmaRequest(bool on)
{
    // The plasma switched off before the scan it was lit for began (stopped, refused, aborted):
    // that run ends here. (Once the scan runs, its end ends the run.)
    if (on || !m_underWay || m_scanBegun)
        return;
    finish(false, QStringLiteral("stopped before its scan began"), false);
    QTimer::singleShot(0, this, &RunRecorder::writePending);
}

void RunRecorder::begin()
{
    const PlasmaRecipe *recipe = m_controller->recipe();
    m_run = RunRecord();
    m_run.started = QDateTime::currentDateTime();
    m_run.recipeName = QFileInfo(recipe->filePath()).fileName();
    m_run.recipeSha256 = recipe->sha256();
    m_run.recipeEdited = recipe->editedSinceOpened();
    m_clock.start();
    m_stepsMovedOn = 0;
    m_cyclesInStep = 0;
    m_underWay = true;
    if (m_estimate) {
        const double seconds = m_estimate();
        m_run.expectedSeconds = seconds >= 0 ? seconds : -1;
    }
    if (m_who)
        m_run.startedBy = m_who();
    if (m_batch)
        m_run.batchId = m_batch();
    // On the disk from its start, once the poll cycle that started it is over.
    QTimer::singleShot(0, this, &RunRecorder::markOpen);
    m_lastSeen->start();
}

void RunRecorder::markOpen()
{
    if (!m_underWay) {
        m_lastSeen->stop();
        return;
    }
    RunRecord open = m_run;
    open.ended = QDateTime::currentDateTime();
    open.measuredSeconds = m_clock.elapsed() / 1000.0;
    open.reason = QStringLiteral("under way");
    QString error;
    const bool ok = m_history.markOpen(open, &error);
    if (!ok)
        Logger::critical(QStringLiteral("Run under way not recorded on the disk: ") + error);
    wrote(ok, error);
}

void RunRecorder::wrote(bool ok, const QString &why)
{
    if (ok == !m_writeFailing)
        return;
    m_writeFailing = !ok;
    if (ok)
        emit historyWritten();
    else
        emit historyWriteFailed(why);
}

std::optional<RunRecord> RunRecorder::closeUnexpectedRun()
{
    auto run = m_history.openRun();
    if (!run)
        return std::nullopt;
    // Killed after its record was written but before its mark went: it is in the history already.
    for (const RunRecord &recorded : m_history.recent(3)) {
        if (recorded.started == run->started && recorded.recipeName == run->recipeName) {
            QString error;
            if (!m_history.clearOpen(&error))
                Logger::warning(error);
            return std::nullopt;
        }
    }
    // Its last sign of life is its end; the wall clock may have been set back meanwhile.
    if (run->ended < run->started)
        run->ended = run->started;
    run->completed = false;
    run->reason = QStringLiteral("ended unexpectedly (program stopped at %1)")
                      .arg(run->ended.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    QString error;
    if (!m_history.append(*run, &error)) {
        Logger::critical(QStringLiteral("Run that ended unexpectedly not recorded (%1): %2")
                             .arg(error, QString::fromUtf8(RunRecords::toLine(*run))));
        wrote(false, error);
        return run;
    }
    wrote(true, QString());
    if (!m_history.clearOpen(&error))
        Logger::warning(error);
    Logger::warning(QStringLiteral("Run recorded as ended unexpectedly: %1, started %2")
                        .arg(run->recipeName, RunRecords::timeText(run->started)));
    emit recorded(*run);
    return run;
}

void RunRecorder::checkHistory()
{
    QString error;
    if (m_history.writable(&error)) {
        m_writeFailing = false;
        emit historyWritten();
        return;
    }
    Logger::critical(QStringLiteral("Run records cannot be written: ") + error);
    m_writeFailing = true;
    emit historyWriteFailed(error);
}

void RunRecorder::onCycleEnded()
{
    if (!m_underWay)
        return;
    ++m_run.cyclesDone;
    ++m_cyclesInStep;
}

void RunRecorder::onStepEnded()
{
    if (!m_underWay)
        return;
    ++m_stepsMovedOn;
    m_cyclesInStep = 0;
}

void RunRecorder::onScanEnded(bool completed, const QString &reason)
{
    // A collision pass of its own ends the same way, but is no run.
    if (!m_underWay)
        return;
    const PlasmaRecipe *recipe = m_controller->recipe();
    finish(completed, reason,
           completed || (m_cyclesInStep > 0 && m_cyclesInStep >= recipe->cycles(recipe->currentStep())));
    // Written once the poll cycle that ended the run is over: the sync to the disk never holds
    // one back.
    QTimer::singleShot(0, this, &RunRecorder::writePending);
}

void RunRecorder::finish(bool completed, const QString &reason, bool lastStepDone)
{
    m_underWay = false;
    m_lastSeen->stop();
    m_run.ended = QDateTime::currentDateTime();
    m_run.measuredSeconds = m_clock.elapsed() / 1000.0;
    // The wall clock set back during the run: the record still ends after it started, by the
    // monotonic clock's measure.
    if (m_run.ended < m_run.started)
        m_run.ended = m_run.started.addMSecs(m_clock.elapsed());
    m_run.completed = completed;
    m_run.reason = completed ? QString() : reason;
    m_run.stepsDone = m_stepsMovedOn + (lastStepDone ? 1 : 0);
    m_pending.append(m_run);
}

void RunRecorder::writePending()
{
    while (!m_pending.isEmpty()) {
        const RunRecord record = m_pending.takeFirst();
        QString error;
        if (!m_history.append(record, &error)) {
            // Its mark stays: the next start records it as ended unexpectedly, if nothing else.
            Logger::critical(QStringLiteral("Run not recorded in the history (%1): %2")
                                 .arg(error, QString::fromUtf8(RunRecords::toLine(record))));
            wrote(false, error);
            continue;
        }
        Logger::info(QStringLiteral("Run recorded in the history: %1, %2")
                         .arg(record.recipeName, RunRecords::resultText(record)));
        if (!m_history.clearOpen(&error))
            Logger::warning(error);
        wrote(true, QString());
        emit recorded(record);
    }
}
