#include "Supervisor.h"

#include "AlarmWatch.h"
#include "Interlock.h"
#include "PlasmaController.h"
#include "RecordKeepers.h"
#include "core/Configuration.h"
#include "core/Logger.h"
#include "core/MainLoop.h"
#include "link/SerialInterface.h"
#include "recipe/PlasmaRecipe.h"
#include "records/TrendRecorder.h"

#include <QElapsedTimer>
#include <QPointer>

#include <utility>

Supervisor::Supervisor(PlasmaController &controller, const Configuration &config, MainLoop *heartbeat, QObject *parent)
    : QObject(parent),
      m_controller(controller),
      m_config(config),
      // Missing: off, the stage machines step once per poll cycle.
      m_pollCycle(controller, config.intValue(QStringLiteral("STAGE_FAST_READ_MS")).value_or(0)),
      m_heartbeat(heartbeat),
      m_autoInit(config.intValue(QStringLiteral("AUTO_INIT")).value_or(0) != 0)
{
    // Queued: the step runs outside the heartbeat timer's activation, so that nothing a step does
    // can keep that timer from firing again.
    if (heartbeat)
        connect(heartbeat, &MainLoop::runMainStateMachine, this, &Supervisor::tick, Qt::QueuedConnection);
    connect(controller.axes(), &AxesController::initialisationDone, this, &Supervisor::stageInitialised);
    connect(&controller, &PlasmaController::emergencyStopReleased, this, &Supervisor::afterEmergencyStop,
            Qt::QueuedConnection);
}

Supervisor::~Supervisor() = default;

void Supervisor::keepRecords(const QString &logDir, const QString &historyDir)
{
    if (m_records)
        return;
    m_records = std::make_unique<RecordKeepers>(m_controller, logDir, historyDir,
                                                m_config.intValue(QStringLiteral("BATCH_ID")).value_or(0) == 1);
    connect(this, &Supervisor::readOutDone, m_records->alarmWatch(), &AlarmWatch::readOutFailed);
    // Sampled once per poll cycle, after the cycle: the values it read, held by the devices.
    connect(this, &Supervisor::pollCycleDone, m_records->trendRecorder(), &TrendRecorder::sample);
}

QString Supervisor::stateName() const
{
    switch (m_state) {
    case State::Idle:
        return QStringLiteral("Idle");
    case State::Startup:
        return QStringLiteral("Startup");
    case State::Polling:
        return QStringLiteral("Polling");
    case State::Shutdown:
        return QStringLiteral("Shutdown");
    }
    return QString();
}

void Supervisor::lineOpened(bool again)
{
    m_setpointsAgain = again;
    m_state = State::Idle;
    const int opening = ++m_lineOpenings;
    begin([this, opening](std::function<void()> done) {
        m_controller.readStageInstalled([this, self = QPointer<Supervisor>(this), opening, done](bool installed) {
            if (!self)
                return;
            if (opening == m_lineOpenings) {
                m_stageInstalled = installed;
                if (installed)
                    m_controller.axes()->sendStageConnect();
                m_controller.sendConnectNotice();
            }
            m_controller.serial()->whenDue(this, [this, opening, done] {
                // A read timeout during the first exchanges closed the port: nothing begins.
                if (opening == m_lineOpenings && m_controller.isOpen()) {
                    m_startupDelayTicks =
                        StartupDelayMs / (m_heartbeat ? m_heartbeat->interval() : MainLoop::DefaultIntervalMs);
                    m_state = State::Startup;
                }
                done();
            });
        });
    });
}

void Supervisor::begin(const std::function<void(std::function<void()>)> &work)
{
    m_underWay = true;
    work([this] {
        m_underWay = false;
        // Released while the work was under way: the read-out follows it.
        if (std::exchange(m_readOutAfterStop, false))
            afterEmergencyStop();
    });
}

void Supervisor::startPolling()
{
    m_stageInstalled = m_controller.stageInstalled();
    m_state = State::Polling;
}

void Supervisor::lineClosed()
{
    // Nothing more is read: the tool's state is unknown, which the tower shows red (on the
    // screen; the board's own tower is out of reach now).
    m_controller.setLightTower();
    m_state = State::Shutdown;
    ++m_lineOpenings;
}

void Supervisor::dropAutoInit()
{
    // AUTO_INIT is for the program's start: a start that met a lost line is over, and the board
    // that answers again later waits for the operator's Reset.
    if (m_autoInit && !m_autoInitStarted)
        emit statusMessage(QStringLiteral("Automatic initialisation not started: the board's line is lost; press "
                                          "Reset once it answers again"));
    m_autoInit = false;
    endStartup();
}

void Supervisor::endStartup()
{
    if (std::exchange(m_startupEnded, true))
        return;
    emit startupOver();
}

void Supervisor::tick()
{
    // A tick that comes while the last piece of work still waits for its answers does nothing:
    // the next tick tries again. Nothing more is polled or stepped once the program is ending.
    if (m_underWay || m_controller.interlock()->ending())
        return;
    switch (m_state) {
    case State::Idle:
        return;
    case State::Startup:
        if (m_startupDelayTicks < 1) {
            Logger::info(QStringLiteral("Main State Machine Start Up"));
            begin([this](std::function<void()> done) {
                startupReadout([this, done] {
                    if (m_state == State::Startup)
                        m_state = State::Polling;
                    done();
                });
            });
        } else {
            --m_startupDelayTicks;
        }
        return;
    case State::Polling:
        pollingStep();
        return;
    case State::Shutdown:
        Logger::info(QStringLiteral("Main State Machine Shut Down"));
        m_state = State::Idle;
        return;
    }
}

void Supervisor::pollingStep()
{
    emit pollingTick();
    if (++m_pollTickCount <= 4) {
        // Between the cycles, a running stage sequence is stepped on fresh stage readings.
        begin([this](std::function<void()> done) { m_pollCycle.between(done); });
        return;
    }
    m_pollTickCount = 0;
    pollCycle();
}

void Supervisor::pollCycle()
{
    begin([this](std::function<void()> done) {
        QElapsedTimer clock;
        clock.start();
        m_pollCycle.cycle([this, clock, done] {
            emit pollCycleDone(clock.nsecsElapsed());
            if (m_state == State::Polling) {
                if (m_autoInit)
                    autoInitialise();
                else
                    endStartup();
            }
            done();
        });
    });
}

void Supervisor::startupReadout(std::function<void()> then)
{
    m_controller.readControllerParameters(m_stageInstalled);
    if (m_stageInstalled)
        m_controller.axes()->readStageParameters();
    m_controller.serial()->whenDue(this, [this, then = std::move(then)] {
        readOutEnded();
        then();
    });
}

void Supervisor::readOutEnded()
{
    // A value read twice without an answer of its own is never taken as 0: the operator is told,
    // and what needs it cannot start (the interlock holds it back).
    const QStringList unread = m_controller.unreadValues() + m_controller.axes()->unreadParameters();
    emit readOutDone(unread);
    if (!unread.isEmpty()) {
        const QString text = QStringLiteral("Not read from the board: ") + unread.join(QStringLiteral(", "));
        Logger::critical(text);
        emit statusMessage(text);
    }
    if (const auto handshake = m_config.intValue(QStringLiteral("HANDSHAKE")))
        m_controller.setHandshake(*handshake == 1);
    else
        Logger::critical(QStringLiteral("Cannot find config file entry for: HANDSHAKE"));
    // A board started again (or another one in its place) holds setpoints of its own: the open
    // recipe's step is sent to it again, as when the recipe was opened.
    if (std::exchange(m_setpointsAgain, false) && !m_controller.recipe()->filePath().isEmpty()) {
        const int step = qMax(1, m_controller.recipe()->currentStep());
        if (m_controller.loadRecipeStep(step))
            emit statusMessage(QStringLiteral("The recipe's setpoints (step %1) sent to the board again").arg(step));
        else
            emit statusMessage(QStringLiteral("The recipe's setpoints could not be sent again: open the recipe again"));
    }
}

void Supervisor::autoInitialise()
{
    // At the start of the program only: once asked, on the first poll cycle. A hazard that holds
    // it back then (doors open, an emergency stop, an unknown state) leaves the stage to the
    // operator's Reset: it never starts by itself once that hazard has gone.
    AxesController *axes = m_controller.axes();
    if (m_autoInitStarted) {
        // Asked once: it runs, or it is done (which ends the start), or a hazard stopped it,
        // which leaves the stage to the operator's Reset as well.
        if (axes->isInitialising() || axes->stageInitialized)
            return;
        m_autoInit = false;
        emit statusMessage(QStringLiteral("Automatic initialisation stopped: press Reset once that is dealt with"));
        endStartup();
        return;
    }
    const auto reason = m_controller.interlock()->refusal(Interlock::Start::Initialise);
    if (!reason) {
        m_autoInitStarted = true;
        axes->startInitialisation();
        return;
    }
    m_autoInit = false;
    const QString text = QStringLiteral("Automatic initialisation not started: %1; press Reset once that is dealt with")
                             .arg(*reason);
    Logger::warning(text);
    emit statusMessage(text);
    endStartup();
}

void Supervisor::stageInitialised()
{
    if (!m_autoInit)
        return;
    m_autoInit = false;
    endStartup();
}

void Supervisor::afterEmergencyStop()
{
    // As at start-up: what the board holds may have changed while it was stopped. The stage then
    // waits for the operator's Reset (the interlock holds every move and the plasma until then).
    if (m_underWay) {
        m_readOutAfterStop = true;
        return;
    }
    if (!m_controller.isOpen() || m_controller.interlock()->ending())
        return;
    emit statusMessage(QStringLiteral("Emergency stop released: the board's parameters are read again"));
    m_setpointsAgain = true;
    begin([this](std::function<void()> done) {
        startupReadout([this, done] {
            emit statusMessage(QStringLiteral("Press Reset to re-initialise the stage"));
            done();
        });
    });
}
