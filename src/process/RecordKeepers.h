#pragma once

#include <QObject>
#include <QString>

#include <memory>

class AlarmLog;
class AlarmWatch;
class BatchLogging;
class PlasmaController;
class RunRecorder;
class TrendRecorder;
class TrendSources;

// What the program keeps of what happens, and the alarms about keeping it: the alarm list with its
// journal (read back from earlier sessions), the watch that raises and clears alarms from the
// tool's state, the run history (each run with its batch ID where batches are logged), and the
// trends of the values each poll cycle read. A run record that cannot be written is an alarm until one can
// be written again; a run the program was under way with when it last stopped is an alarm of its
// own. The interlock's tower sees the alarms waiting for the operator.
class RecordKeepers : public QObject
{
    Q_OBJECT
public:
    // logDir: the alarm journal's folder; historyDir: the run history's; batchIdAsked: every run
    // is recorded with a batch ID, whatever the board says (see BatchLogging).
    RecordKeepers(PlasmaController &controller, const QString &logDir, const QString &historyDir,
                  bool batchIdAsked = false, QObject *parent = nullptr);
    ~RecordKeepers() override;

    AlarmLog *alarmLog() const { return m_alarmLog.get(); }
    AlarmWatch *alarmWatch() const { return m_alarmWatch.get(); }
    RunRecorder *runRecorder() const { return m_runRecorder.get(); }
    TrendRecorder *trendRecorder() const { return m_trendRecorder.get(); }
    BatchLogging *batchLogging() const { return m_batchLogging.get(); }

    // At the program's start, once whoever shows the alarms and the history is listening: whether
    // run records can be written (what an earlier session found is settled by what holds now),
    // and the run an earlier session was under way with when it stopped.
    void checkAtStart();

private:
    PlasmaController &m_controller;
    // Made in this order and ended in the other: the run recorder, which writes a run still under
    // way as it ends and may say so to the alarms, goes before the alarms.
    std::unique_ptr<BatchLogging> m_batchLogging;
    std::unique_ptr<AlarmLog> m_alarmLog;
    std::unique_ptr<AlarmWatch> m_alarmWatch;
    std::unique_ptr<RunRecorder> m_runRecorder;
    std::unique_ptr<TrendRecorder> m_trendRecorder;
    std::unique_ptr<TrendSources> m_trendSources;
};
