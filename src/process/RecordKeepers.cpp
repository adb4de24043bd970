#include "RecordKeepers.h"

#include "AlarmWatch.h"
#include "Interlock.h"
#include "PlasmaController.h"
#include "RunRecorder.h"

#include "records/AlarmCatalogue.h"
#include "records/AlarmLog.h"
#include "records/RunHistory.h"
#include "records/RunRecord.h"

RecordKeepers::RecordKeepers(PlasmaController &controller, const QString &logDir, const QString &historyDir, QObject *parent)
    : QObject(parent),
      m_alarmLog(std::make_unique<AlarmLog>(logDir)),
      m_runRecorder(new RunRecorder(&controller, RunHistory(historyDir), this))
{
    m_alarmLog->load();
    m_alarmWatch = std::make_unique<AlarmWatch>(controller, *m_alarmLog);
    AlarmLog *log = m_alarmLog.get();
    controller.interlock()->setAttention([log] {
        return Interlock::Attention{log->awaitingHighPriority() > 0, log->awaitingAcknowledgement() > 0};
    });
    connect(m_runRecorder, &RunRecorder::historyWriteFailed, this, [log](const QString &why) {
        log->raise(AlarmCatalogue::HistoryWrite, QStringLiteral("Run records cannot be written: ") + why);
    });
    connect(m_runRecorder, &RunRecorder::historyWritten, this, [log] { log->clear(AlarmCatalogue::HistoryWrite); });
}

RecordKeepers::~RecordKeepers()
{
    // The recorder writes a run still under way as it goes, and may say so to the alarms.
    delete m_runRecorder;
    m_runRecorder = nullptr;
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
