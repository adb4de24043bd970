#include "RecordKeepers.h"

#include "AlarmWatch.h"
#include "BatchLogging.h"
#include "Interlock.h"
#include "PlasmaController.h"
#include "RunRecorder.h"
#include "TrendSources.h"

#include "records/AlarmCatalogue.h"
#include "records/AlarmLog.h"
#include "records/RunHistory.h"
#include "records/RunRecord.h"
#include "records/TrendRecorder.h"

RecordKeepers::RecordKeepers(PlasmaController &controller, const QString &logDir, const QString &historyDir,
                             bool batchIdAsked, QObject *parent)
    : QObject(parent),
      m_controller(controller),
      m_batchLogging(std::make_unique<BatchLogging>(controller, batchIdAsked)),
      m_alarmLog(std::make_unique<AlarmLog>(logDir))
{
    m_alarmLog->load();
    m_alarmWatch = std::make_unique<AlarmWatch>(controller, *m_alarmLog);
    m_runRecorder = std::make_unique<RunRecorder>(&controller, RunHistory(historyDir));
    BatchLogging *batch = m_batchLogging.get();
    m_runRecorder->setBatchId([batch] { return batch->takeNextId(); });
    m_trendRecorder = std::make_unique<TrendRecorder>();
    m_trendSources = std::make_unique<TrendSources>(&controller, m_trendRecorder.get());
    AlarmLog *log = m_alarmLog.get();
    controller.interlock()->setAttention([log] {
        return Interlock::Attention{log->awaitingHighPriority() > 0, log->awaitingAcknowledgement() > 0};
    });
    connect(m_runRecorder.get(), &RunRecorder::historyWriteFailed, this, [log](const QString &why) {
        log->raise(AlarmCatalogue::HistoryWrite, QStringLiteral("Run records cannot be written: ") + why);
    });
    connect(m_runRecorder.get(), &RunRecorder::historyWritten, this, [log] { log->clear(AlarmCatalogue::HistoryWrite); });
}

RecordKeepers::~RecordKeepers()
{
    // The controller (and its interlock) may outlive the records: the tower no longer asks them.
    m_controller.interlock()->setAttention({});
}

void RecordKeepers::checkAtStart()
{
    m_runRecorder->checkHistory();
    if (const auto run = m_runRecorder->closeUnexpectedRun()) {
        m_alarmLog->record(AlarmCatalogue::UnexpectedEnd,
                           QStringLiteral("A run ended unexpectedly: %1, started %2, %3")
                               .arg(run->recipeName, RunRecords::timeText(run->started), run->reason));
    }
}
