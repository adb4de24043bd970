#include "AxesController.h"

#include "Homing.h"
#include "Initialisation.h"
#include "StageTest.h"
#include "TeachBox.h"

#include "core/Format.h"
#include "core/Logger.h"
#include "link/SerialInterface.h"
#include "StageProtocol.h"

#include <cmath>
#include <functional>

namespace {

// One byte of the status word, written in hexadecimal; 0 when the field does not convert or holds
// more than a byte (noise on the line), so that it cannot set bits of the other byte.
int statusByte(const QString &field)
{
    bool ok = false;
    const int value = field.toInt(&ok, 16);
    return ok && value >= 0 && value <= 0xFF ? value : 0;
}

} // namespace

AxesController::AxesController(QObject *parent)
    : QObject(parent),
      m_x(new Axis(QStringLiteral("X"), this)),
      m_y(new Axis(QStringLiteral("Y"), this)),
      m_z(new Axis(QStringLiteral("Z"), this)),
      m_stage(new Stage(this)),
      m_initialisation(new Initialisation(*this)),
      m_homing(new Homing(*this)),
      m_teachBox(new TeachBox(*this)),
      m_stageTest(new StageTest(*this))
{
    // What the sequences say is the stage's to say.
    for (StageSequence *sequence : std::initializer_list<StageSequence *>{m_initialisation, m_homing, m_teachBox, m_stageTest})
        connect(sequence, &StageSequence::message, this, &AxesController::stageMessage);
    connect(m_initialisation, &Initialisation::started, this, &AxesController::initialisationStarted);
    connect(m_initialisation, &Initialisation::done, this, &AxesController::initialisationDone);
    connect(m_homing, &Homing::started, this, &AxesController::homingStarted);
    connect(m_homing, &Homing::done, this, &AxesController::homingDone);
    connect(m_homing, &Homing::idle, this, &AxesController::homingIdle);
    connect(m_teachBox, &TeachBox::started, this, &AxesController::teachingStarted);
    connect(m_teachBox, &TeachBox::done, this, &AxesController::teachingDone);
    connect(m_teachBox, &TeachBox::idle, this, &AxesController::twoSpotIdle);
    connect(m_teachBox, &TeachBox::taught, this, [this](double xMin, double xMax, double yMin, double yMax) {
        emit xLimitsChanged(xMin, xMax);
        emit yLimitsChanged(yMin, yMax);
    });
    connect(m_stageTest, &StageTest::idle, this, &AxesController::stageTestIdle);
    // The door-open handling drops joystick mode; teaching must see that.
    connect(this, &AxesController::joystickEnabledStateChange, this, [this](bool state) { joystickEnabled = state; });
    m_clock.start();
}

AxesController::~AxesController()
{
    Logger::info(QStringLiteral("~AxesController()"));
}

Axis *AxesController::axis(int number) const
{
    switch (number) {
    case 0: return m_x;
    case 1: return m_y;
    case 2: return m_z;
    default: return nullptr;
    }
}

void AxesController::sendCommand(const QString &command)
{
    if (m_serial)
        m_serial->send(command);
}

void AxesController::sendMotion(const QString &command)
{
    // Until a status is read after it, the stage's last status says nothing of this move.
    m_motionSinceStatus = true;
    sendCommand(command);
}

void AxesController::read(const QString &command, std::function<bool(const QString &)> check,
                          std::function<void(const QString &)> take)
{
    // A read has no side effect: an answer that is not its own is asked for once more.
    if (!m_serial) {
        take(QString());
        return;
    }
    m_serial->request(command, SerialInterface::Retry::Once, std::move(check), this,
                      [take = std::move(take)](const SerialInterface::Reply &reply) { take(reply.text); });
}

void AxesController::sendStageConnect() { sendCommand(StageProtocol::stageConnect()); }
void AxesController::stopAllAxes()
{
    sendCommand(StageProtocol::stopAllAxes());
    ++m_stops;
    m_jogPct[0] = m_jogPct[1] = m_jogPct[2] = 0;
    m_watch.clear();
}
void AxesController::n2PurgeOn() { sendCommand(StageProtocol::n2Purge(true)); }
void AxesController::n2PurgeOff() { sendCommand(StageProtocol::n2Purge(false)); }
void AxesController::vacuumOn() { sendCommand(StageProtocol::vacuum(true)); }
void AxesController::vacuumOff() { sendCommand(StageProtocol::vacuum(false)); }

void AxesController::readAuxFirmwareVersion()
{
    read(StageProtocol::auxFirmwareVersion(), [](const QString &answer) { return answer.size() > 4; },
         [](const QString &response) {
             // "$A1" and the version before the '#': a bare echo carries no version.
             if (response.size() > 4)
                 Logger::info(QStringLiteral("AUX Firmware Version: ") + response.mid(3, 2));
         });
}

void AxesController::initializeAxes()
{
    for (int axis = 0; axis < 3; ++axis)
        sendMotion(StageProtocol::initializeAxis(axis));
    m_watch.initialisationSent(m_clock.elapsed());
}

bool AxesController::statusFresh() const
{
    return m_lastStatusMs < 0 || m_clock.elapsed() - m_lastStatusMs <= FreshStatusMs;
}

void AxesController::withFreshStatus(std::function<void(bool fresh)> decide)
{
    // Decided when its turn comes, on a status no older than FreshStatusMs then: read again first
    // when it is older (that read and the decision go at this place in the queue).
    afterReads([this, decide = std::move(decide)] {
        if (statusFresh()) {
            decide(true);
            return;
        }
        const int before = m_statusReadings;
        pollAxisStatus();
        afterReads([this, before, decide] { decide(m_statusReadings > before); });
    });
}

std::optional<QString> AxesController::holdReason(Motion kind, bool fresh) const
{
    auto reason = m_motionGuard(kind);
    // Without a status of its own from the board the stage's state is not known: nothing moves
    // toward the head; moving Z away from it (a retreat) still may.
    if (!reason && !fresh && kind != Motion::Retreat)
        reason = QStringLiteral("no fresh stage status from the board");
    return reason;
}

void AxesController::guarded(Motion kind, const QString &what, std::function<void()> send,
                             std::function<void(const QString &)> held, std::function<void()> dropped)
{
    if (!m_motionGuard) {
        send();
        return;
    }
    // The doors or a laser trip may have changed since the poll cycle's last reading: the command
    // is weighed on the stage as it is when it goes out.
    withFreshStatus([this, kind, what, stops = m_stops, send = std::move(send), held = std::move(held),
                     dropped = std::move(dropped)](bool fresh) {
        // Asked for before the axes were stopped: whoever stopped them wants nothing of it now.
        if (stops != m_stops) {
            Logger::info(QStringLiteral("Stage command not sent (the axes were stopped after it was asked): ") + what);
            if (dropped)
                dropped();
            return;
        }
        const auto reason = holdReason(kind, fresh);
        if (!reason) {
            m_lastHeldBack.clear();
            send();
            return;
        }
        // A request repeated every poll cycle (the start-up initialisation) is logged once.
        const QString line = QStringLiteral("Stage command not sent (%1): %2").arg(*reason, what);
        if (line != m_lastHeldBack)
            Logger::warning(line);
        m_lastHeldBack = line;
        if (held)
            held(*reason);
    });
}

void AxesController::setAxisSpeed(int axis, float speed)
{
    if (static_cast<unsigned>(axis) > 2) {
        Logger::critical(QStringLiteral("Bad axis command number sent to setAxisSpeed: ") + QString::number(axis));
        return;
    }
    sendCommand(StageProtocol::setAxisSpeed(axis, speed));
}

void AxesController::movAxisAbsolute(int axis, float position)
{
    if (static_cast<unsigned>(axis) > 2) {
        sendAbsoluteMove(axis, position);   // refused there, and logged
        return;
    }
    guarded(Motion::Move, StageProtocol::moveAxisAbsolute(axis, position), [=] { sendAbsoluteMove(axis, position); });
}

void AxesController::sendAbsoluteMove(int axis, float position)
{
    if (static_cast<unsigned>(axis) > 2) {
        Logger::critical(QStringLiteral("Bad axis command number sent to movAxisAbsolute: ") + QString::number(axis));
        return;
    }
    sendMotion(StageProtocol::moveAxisAbsolute(axis, position));
}

void AxesController::moveAxis(int axis, float speed, float position, Motion kind)
{
    const auto send = [=] {
        setAxisSpeed(axis, speed);
        sendAbsoluteMove(axis, position);
        if (static_cast<unsigned>(axis) > 2)
            return;
        Logger::debug(QStringLiteral("Move %1 to: %2 at speed: %3")
                          .arg(axis)
                          .arg(fixed2(position), fixed2(speed)));
        m_watch.moveSent(axis, this->axis(axis)->currentPosition(), position, speed, m_clock.elapsed());
    };
    // A sequence's step whose move did not go out has not moved the stage: it must not go on as
    // if it had.
    const auto held = [this, kind](const QString &reason) {
        if (kind == Motion::Move)
            emit moveHeldBack(QStringLiteral("Move not sent: ") + reason);
    };
    guarded(kind, StageProtocol::moveAxisAbsolute(axis, position), send, held);
}

QString AxesController::moveFailureText() const
{
    const auto &failure = m_watch.failure();
    if (!failure)
        return QString();
    return failure->text([this](int axis, double position) { return shownPosition(axis, position); });
}

double AxesController::shownPosition(int axis, double stagePosition) const
{
    switch (axis) {
    case 0: return xRelativeToBase - stagePosition;
    case 1: return yRelativeToBase - stagePosition;
    default: return stagePosition - zRelativeToBase;
    }
}

QString AxesController::axisErrorText() const
{
    for (int a = 0; a < 3; ++a) {
        const qint32 error = axis(a)->currentError();
        if (error != 0 && error != Axis::LaserTripError)
            return QStringLiteral("%1 reports error 0x%2")
                .arg(QLatin1Char("XYZ"[a]))
                .arg(quint32(error), 4, 16, QLatin1Char('0'));
    }
    return QString();
}

unsigned AxesController::laserTrippedAxes() const
{
    unsigned tripped = 0;
    for (int a = 0; a < 3; ++a) {
        if (axis(a)->currentError() == Axis::LaserTripError)
            tripped |= 1u << a;
    }
    return tripped;
}

bool AxesController::isJogging() const
{
    return m_jogPct[0] != 0 || m_jogPct[1] != 0 || m_jogPct[2] != 0;
}

void AxesController::enableStagePins()
{
    guarded(Motion::Pins, QStringLiteral("lift pins up"), [this] {
        sendMotion(StageProtocol::moveZToPins(zPinsExposedPosition));
        Logger::info(QStringLiteral("Stage Pins : enabled"));
        emit pinsStateChanged(true);
    });
}

void AxesController::disableStagePins()
{
    guarded(Motion::Pins, QStringLiteral("lift pins down"), [this] {
        sendMotion(StageProtocol::moveZToPins(zPinsBuriedPosition));
        Logger::info(QStringLiteral("Stage Pins : disabled"));
        emit pinsStateChanged(false);
    });
}

void AxesController::enableJoystick()
{
    sendCommand(StageProtocol::enableJoystick());
    joystickEnabled = true;
}

void AxesController::disableJoystick()
{
    sendCommand(StageProtocol::disableJoystick());
    joystickEnabled = false;
}

void AxesController::gameControllerMove(int axis, int pct)
{
    // The game controller's sticks 0, 1 and 4 drive X, Y and Z.
    const int stageAxis = axis == 0 ? 0 : axis == 1 ? 1 : axis == 4 ? 2 : -1;
    if (stageAxis < 0) {
        Logger::critical(QStringLiteral("Bad joystick axis sent to gameControllerMove: ") + QString::number(axis));
        return;
    }
    const auto send = [this, stageAxis, pct] {
        m_jogPct[stageAxis] = pct;
        sendCommand(StageProtocol::jog(stageAxis, pct));
    };
    // Letting go of a stick always goes out (it stops the axis), after what was asked before it.
    if (pct == 0)
        afterReads(send);
    else
        guarded(Motion::Jog, StageProtocol::jog(stageAxis, pct), send);
}

void AxesController::readStageParameters(std::function<void()> then)
{
    struct Parameter
    {
        const char *command;
        const char *label;
        const char *suffix;
        const char *failure;
        std::function<void(double)> store;
    };
    const auto axisSetter = [](Axis *axis, void (Axis::*setter)(double)) {
        return [axis, setter](double value) { (axis->*setter)(value); };
    };
    const auto member = [](double &field) { return [&field](double value) { field = value; }; };
    const Parameter table[] = {
        {"$DA106%", "X Max Pos: ", "", "Could Not get max position for X", axisSetter(m_x, &Axis::setMaxPosition)},
        {"$DA206%", "Y Max Pos: ", "", "Could Not get max position for Y", axisSetter(m_y, &Axis::setMaxPosition)},
        {"$DA306%", "Z Max Pos: ", "", "Could Not get max position for Z", axisSetter(m_z, &Axis::setMaxPosition)},
        {"$DA107%", "X Max Speed: ", "", "Could Not get max speed for X", axisSetter(m_x, &Axis::setMaxSpeed)},
        {"$DA207%", "Y Max Speed: ", "", "Could Not get max speed for Y", axisSetter(m_y, &Axis::setMaxSpeed)},
        {"$DA307%", "Z Max Speed: ", "", "Could Not get max speed for Z", axisSetter(m_z, &Axis::setMaxSpeed)},
        {"$DA510%", "Xp to Base: ", "", "Could Not get X relative to Base", member(xRelativeToBase)},
        {"$DA520%", "Yp to Base: ", "", "Could Not get Y relative to Base", member(yRelativeToBase)},
        {"$DA530%", "Zp to Base: ", "", "Could Not get Z relative to Base", member(zRelativeToBase)},
        {"$DA511%", "Xs to Plasma Head: ", "", "Could Not get X relative to Plasma head", member(xRelativeToPlasmaHead)},
        {"$DA521%", "Ys to Plasma Head: ", "", "Could Not get Y relative to Plasma head", member(yRelativeToPlasmaHead)},
        {"$DA543%", "Z Pins Buried Position: ", " (mm)", "Could Not get Z Pins Buried Position", member(zPinsBuriedPosition)},
        {"$DA544%", "Z Pins Exposed Position: ", " (mm)", "Could Not get Z Pins Exposed Position", member(zPinsExposedPosition)},
        {"$DA512%", "X Load Position: ", "", "Could Not get X Load position", axisSetter(m_x, &Axis::setLoadPosition)},
        {"$DA522%", "Y Load Position: ", "", "Could Not get Y Load position", axisSetter(m_y, &Axis::setLoadPosition)},
        {"$DA532%", "Z Load Position: ", "", "Could Not get Z Load position", axisSetter(m_z, &Axis::setLoadPosition)},
    };

    readAuxFirmwareVersion();
    m_unread.clear();
    for (const Parameter &row : table) {
        // A read has no side effect: an answer that is not whole and its own is asked for again.
        read(QLatin1String(row.command), &StageProtocol::isParameterAnswer, [this, row](const QString &response) {
            const auto text = StageProtocol::parameterText(response);
            if (!text) {
                // Not read: the value stays as it was (never a 0 taken for a limit) and is listed,
                // so that nothing that needs it can start.
                Logger::critical(QLatin1String(row.failure) + QStringLiteral(", last requestData: ")
                                 + (m_serial ? m_serial->lastCommand() : QString()));
                m_unread << QString::fromLatin1(row.label).chopped(2);
                return;
            }
            row.store(text->toDouble());
            Logger::info(QLatin1String(row.label) + *text + QLatin1String(row.suffix));
        });
    }
    afterReads([this, then = std::move(then)] {
        setMachinesIdle();
        if (then)
            then();
    });
}

void AxesController::afterReads(std::function<void()> work)
{
    if (m_serial)
        m_serial->whenDue(this, std::move(work));
    else
        work();
}

void AxesController::pollAxisStatus(std::function<void()> then)
{
    read(StageProtocol::axisStatus(), &StageProtocol::isStatusAnswer, [this, then = std::move(then)](const QString &response) {
        if (response.size() < StageProtocol::MinimumStatusLength)
            Logger::critical(QStringLiteral("Bad axis status response = ") + response);
        parseAxisStatus(response);
        if (then)
            then();
    });
}

void AxesController::parseAxisStatus(const QString &response)
{
    const QStringList fields = StageProtocol::statusFields(response);
    statusFields = fields;
    if (fields.size() != StageProtocol::StatusFieldCount)
        return;
    ++m_statusReadings;
    m_lastStatusMs = m_clock.elapsed();
    m_readingAnswer = m_serial ? m_serial->answersTaken() : 0;

    joystickButtonPressed = fields.at(0) == QLatin1String("C0");
    ledStates = statusByte(fields.at(0)) * 256 + statusByte(fields.at(1));
    if (ledStates != m_loggedLedStates) {
        m_loggedLedStates = ledStates;
        Logger::debug(QStringLiteral("Axis CTL LEDstates:") + QString::number(ledStates, 2));
    }

    Axis *const axes[3] = {m_x, m_y, m_z};
    for (int a = 0; a < 3; ++a) {
        axes[a]->setCurrentState(fields.at(2 + 3 * a));
        axes[a]->setCurrentError(fields.at(3 + 3 * a));
        axes[a]->setCurrentPosition(fields.at(4 + 3 * a));
    }
    axesStatesEqual = m_x->currentState() == m_y->currentState() && m_x->currentState() == m_z->currentState();
    m_motionSinceStatus = false;
    MoveWatch::Reading reading;
    reading.atRest = axesStatesEqual && m_x->isValid();
    for (int a = 0; a < 3; ++a) {
        reading.state[a] = axes[a]->currentState();
        reading.position[a] = axes[a]->currentPosition();
    }
    m_watch.take(reading, m_lastStatusMs);

    updateStatusBits();
    reportAxisPositions();
    emit stageStatusRead();
}

void AxesController::updateStatusBits()
{
    struct StatusBit
    {
        const char *key;
        bool AxesController::*flag;
        bool AxesController::*logged;
        const char *whenTrue;
        const char *whenFalse;
        void (AxesController::*changed)(bool);
    };
    static const StatusBit bits[] = {
        {"DOOR_STATUS_BIT", &AxesController::doorState, &AxesController::m_loggedDoor, "Doors : open",
         "Doors : closed", &AxesController::doorStateChanged},
        {"VAC_STATUS_BIT", &AxesController::vacState, &AxesController::m_loggedVac, "Vac : enabled",
         "Vac : disabled", &AxesController::vacStateChanged},
        {"N2_PURGE_STATUS_BIT", &AxesController::n2State, &AxesController::m_loggedN2, "N2 Purge : enabled",
         "N2 Purge : disabled", &AxesController::n2StateChanged},
    };
    for (const StatusBit &bit : bits) {
        const auto number = m_config.requiredStatusBit(QLatin1String(bit.key));
        if (!number)
            continue;
        const bool state = Configuration::testBit(ledStates, *number);
        this->*bit.flag = state;
        if (state != this->*bit.logged) {
            this->*bit.logged = state;
            Logger::info(QLatin1String(state ? bit.whenTrue : bit.whenFalse));
            emit(this->*bit.changed)(state);
        }
    }
}

void AxesController::reportAxisPositions()
{
    Axis *const axes[3] = {m_x, m_y, m_z};
    bool positionChanged = false;
    for (int a = 0; a < 3; ++a) {
        if (axes[a]->isValid() && axes[a]->currentPosition() != m_loggedPosition[a]) {
            m_loggedPosition[a] = axes[a]->currentPosition();
            positionChanged = true;
        }
    }
    if (stageInitialized)
        m_wasInitialized = true;
    if (!m_x->isValid() || !m_y->isValid() || !m_z->isValid())
        stageInitialized = false;
    const bool initializedChanged = stageInitialized != m_seenInitialized;
    m_seenInitialized = stageInitialized;

    if (positionChanged) {
        Logger::info(QStringLiteral("Stage Xpos: %1 Ypos: %2 Zpos: %3")
                         .arg(fixed2(m_x->currentPosition()), fixed2(m_y->currentPosition()),
                              fixed2(m_z->currentPosition())));
        emit positionsRead();
    } else if (initializedChanged) {
        emit positionsRead();
    }
}

bool AxesController::isStageReady() const
{
    // Only a status read after the last move was sent can say that move is done, and only an axis
    // at its target has arrived: one halted short of it is at rest, not done.
    return axesStatesEqual && m_x->currentState() > 15 && !m_motionSinceStatus && m_watch.arrived();
}

bool AxesController::isStageBusy() const
{
    return m_initialisation->isRunning() || m_homing->isRunning() || m_teachBox->isRunning() || m_stageTest->isRunning();
}

void AxesController::setMachinesIdle()
{
    m_initialisation->abandon();
    m_homing->abandon();
    m_teachBox->abandon();
    endScan();
    m_stageTest->abandon();
}

void AxesController::stepSequences()
{
    m_initialisation->step();
    m_stageTest->step();
    m_homing->step();
    if (m_teachBox->isRunning())
        m_teachBox->step();
}

void AxesController::startTwoSpotTeaching() { m_teachBox->start(); }
void AxesController::startStageTest() { m_stageTest->start(); }
void AxesController::stopStageTest() { m_stageTest->stop(); }
void AxesController::startInitialisation() { m_initialisation->start(); }
void AxesController::startHoming() { m_homing->start(); }
void AxesController::stopHoming() { m_homing->stop(); }
void AxesController::stopTeaching() { m_teachBox->stop(); }
void AxesController::abandonInitialisation() { m_initialisation->abandon(); }
void AxesController::abandonHoming() { m_homing->abandon(); }
void AxesController::abandonTeaching() { m_teachBox->abandon(); }
void AxesController::abandonStageTest() { m_stageTest->abandon(); }
void AxesController::forgetJoystickMode() { emit joystickEnabledStateChange(false); }
bool AxesController::isTwoSpotRunning() const { return m_teachBox->isRunning(); }
bool AxesController::isStageTestRunning() const { return m_stageTest->isRunning(); }
bool AxesController::isInitialising() const { return m_initialisation->isRunning(); }
bool AxesController::isHoming() const { return m_homing->isRunning(); }
QString AxesController::initialisationState() const { return m_initialisation->state(); }
QString AxesController::homingState() const { return m_homing->state(); }
QString AxesController::stageTestState() const { return m_stageTest->state(); }
