#pragma once

#include "PollCycle.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Configuration;
class MainLoop;
class PlasmaController;
class RecordKeepers;

// Runs the board from the line's opening to its closing, one step per heartbeat tick: the
// board's start-up delay (2.5 s) after the line opens, the start-up read-out, then polling (a poll
// cycle on every fifth tick, the fast stage readings on the ticks between), the automatic
// initialisation once at the program's start, and the read-out again after an emergency stop or
// once a lost line is open again. It owns the record keepers when the program keeps records
// (alarms, run history, trends: keepRecords()). The window shows what it says and forwards what
// the operator does; the tests drive this same object. Nothing here waits for the board: each piece of work
// goes on once its answers have come, and a tick that finds the last piece still under way does
// nothing (the next tries again), so that one cycle's reads never pile up behind another's.
//
//   Idle --lineOpened--> Startup --(delay over: read-out)--> Polling
//   any --lineClosed--> Shutdown --(next tick)--> Idle
class Supervisor : public QObject
{
    Q_OBJECT
public:
    enum class State { Idle, Startup, Polling, Shutdown };
    static constexpr int StartupDelayMs = 2500;

    // heartbeat: the tick that steps this, none when the caller ticks it (tests).
    Supervisor(PlasmaController &controller, const Configuration &config, MainLoop *heartbeat, QObject *parent = nullptr);
    ~Supervisor() override;

    // From now on the alarms are kept in logDir (their journal read back), the run history in
    // historyDir, and the trends of each poll cycle's values; the start-up read-out's failures
    // and the tool's state are alarms, and the tower sees the alarms waiting. Once: the program's
    // composition calls it (a test that leaves it out runs the board without records).
    void keepRecords(const QString &logDir, const QString &historyDir);
    // The record keepers, none until keepRecords().
    RecordKeepers *records() const { return m_records.get(); }

    State state() const { return m_state; }
    QString stateName() const;
    double fastReadingSeconds() const { return m_pollCycle.fastReadingSeconds(); }

    // The line has just opened (again: it was lost since it was last open): the stage's presence
    // read, stage and controller told the program is here, and then the start-up delay begun
    // (unless the line closed again during those first exchanges).
    void lineOpened(bool again);
    // The line closed: nothing more is read; the tower shows the unknown state red.
    void lineClosed();
    // The start-up is over without the automatic initialisation (the line lost, or never opened):
    // a board that answers later waits for the operator's Reset.
    void dropAutoInit();

    // One heartbeat tick.
    void tick();
    // Polling from now on, without the start-up delay and read-out: for a caller that has read
    // the board's parameters itself (whether a stage is installed is taken from the controller).
    void startPolling();
    // One poll cycle now, as on the fifth tick (the automatic initialisation apart).
    void pollCycle();
    // Work of this supervisor's is under way (a read-out, a poll cycle, a fast reading): its
    // answers have not all come.
    bool underWay() const { return m_underWay; }

signals:
    // A line for the operator's status area.
    void statusMessage(const QString &text);
    // The start-up read-out ended; unread: what could not be read (empty when all was).
    void readOutDone(const QStringList &unread);
    // Each tick while polling, before anything of it goes to the board (the game controller's).
    void pollingTick();
    // A poll cycle has run, in nsecs of wall time from its first command to its last answer.
    void pollCycleDone(qint64 nsecs);
    // The program's start is over (once): the first poll cycle without automatic initialisation,
    // that initialisation done or stopped, or the line lost. The window may show.
    void startupOver();

private:
    void pollingStep();
    // The read-out of the controller's and the stage's parameters, the handshake, and the open
    // recipe's setpoints when the board may have lost them; then runs once it is over.
    void startupReadout(std::function<void()> then);
    void readOutEnded();
    // Runs work as this supervisor's one piece under way; its done ends it.
    void begin(const std::function<void(std::function<void()> done)> &work);
    void endStartup();
    void autoInitialise();
    void stageInitialised();
    void afterEmergencyStop();

    PlasmaController &m_controller;
    const Configuration &m_config;
    PollCycle m_pollCycle;
    MainLoop *m_heartbeat;
    State m_state = State::Idle;
    int m_startupDelayTicks = 0;
    int m_pollTickCount = 0;
    bool m_stageInstalled = false;
    bool m_autoInit = false;
    bool m_autoInitStarted = false;   // the start-up's one initialisation was asked for
    bool m_startupEnded = false;      // startupOver() has been said
    bool m_setpointsAgain = false;    // the next read-out sends the open recipe's setpoints again
    bool m_underWay = false;
    bool m_readOutAfterStop = false;  // an emergency stop was released while work was under way
    int m_lineOpenings = 0;           // a line's first exchanges belong to the opening that asked
    std::unique_ptr<RecordKeepers> m_records;
};
