#pragma once

#include "records/RunHistory.h"
#include "records/RunRecord.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class PlasmaController;

// Builds one record per scan run from the controller's signals, from runStarted() to the
// scanEnded() that follows it, and appends it to the run history. The run is on the disk from its
// start (the history's open-run mark, renewed every half minute while it runs): a run cut short by
// a crash, a kill or a power cut is closed at the next start as ended unexpectedly.
//
// Steps done are the steps whose every cycle was scanned: each step the scan moved on from, and
// at the end the last step when the run completed, or when it did not complete but all of that
// step's cycles had been scanned (a run that fails as the next step is loaded). Cycles done are the
// cycles scanned to their end over all steps of the run.
class RunRecorder : public QObject
{
    Q_OBJECT
public:
    RunRecorder(PlasmaController *controller, const RunHistory &history, QObject *parent = nullptr);
    // A record not written yet is written now; a run still under way is recorded as not completed
    // (the program ended during it).
    ~RunRecorder() override;

    static constexpr const char *ProgramEndedReason = "the program ended during the run";

    // The run-time model's estimate, asked for once as each run starts: seconds, negative when
    // unknown. Without one the expected duration is unknown.
    void setExpectedDuration(const std::function<double()> &estimate) { m_estimate = estimate; }
    // The expected duration of the run under way (seconds, negative when unknown); ignored when
    // no run is under way.
    void setExpectedSeconds(double seconds);

    bool runUnderWay() const { return m_underWay; }
    // The record of the run under way as far as it goes (recipe, batch ID, start, who); none
    // when no run is under way.
    const RunRecord *underWay() const { return m_underWay ? &m_run : nullptr; }
    const RunHistory &history() const { return m_history; }
    // Who starts a run (the user level), asked as each run starts.
    void setWho(const std::function<QString()> &who) { m_who = who; }
    // The batch ID of the run, asked as each run starts (none: runs without one).
    void setBatchId(const std::function<QString()> &batch) { m_batch = batch; }

    // A run the program was under way with when it last stopped (a crash, a kill, a power cut):
    // recorded now as ended unexpectedly at the last time it was seen running, and returned;
    // nothing when there was none.
    std::optional<RunRecord> closeUnexpectedRun();
    // At start-up: whether run records can be written, said either way (historyWritten() or
    // historyWriteFailed()), so that what an earlier session found is settled by what holds now.
    void checkHistory();

    // How often the open run's mark is renewed (its "last seen").
    static constexpr int LastSeenMs = 30000;

signals:
    // A run ended and its record is in the history on the disk (only then: the tab shows what is
    // on the disk).
    void recorded(const RunRecord &record);
    // A write of the history failed (the record of a run, or its mark), with why; and one
    // succeeded again.
    void historyWriteFailed(const QString &why);
    void historyWritten();

private:
    void begin();
    void onRunRequested();
    void onRunStarted();
    void onPlasmaRequest(bool on);
    void onCycleEnded();
    void onStepEnded();
    void onScanEnded(bool completed, const QString &reason);
    void finish(bool completed, const QString &reason, bool lastStepDone);
    void writePending();
    void markOpen();
    void wrote(bool ok, const QString &why);

    PlasmaController *m_controller;
    RunHistory m_history;
    std::function<double()> m_estimate;
    bool m_underWay = false;
    bool m_scanBegun = false;   // the run under way has reached its scan
    RunRecord m_run;
    QElapsedTimer m_clock;
    int m_stepsMovedOn = 0;
    int m_cyclesInStep = 0;
    QList<RunRecord> m_pending;   // ended, not yet written
    std::function<QString()> m_who;
    std::function<QString()> m_batch;
    QTimer *m_lastSeen;
    bool m_writeFailing = false;
};
