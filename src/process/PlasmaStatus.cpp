// The process controller's status poll: plasma, emergency-stop and abort bits, abort codes, the
// light tower and the laser sensor.
#include "PlasmaController.h"

#include "ProcessProtocol.h"
#include "app/Logger.h"
#include "link/SerialInterface.h"

#include <utility>

void PlasmaController::pollStatus()
{
    parseStatus(m_serial->exchange(ProcessProtocol::Status, SerialInterface::Retry::Once, &ProcessProtocol::isStatusAnswer));
}

void PlasmaController::parseStatus(const QString &response)
{
    // The interlock acts on this answer before any box it brings is shown: a box runs its own
    // event loop, and poll cycles go on inside it.
    m_takingStatus = true;
    takeStatus(response);
    m_takingStatus = false;
    m_interlock.evaluate();
    emit statusTaken();
    const QList<QPair<QString, bool>> boxes = std::exchange(m_pendingBoxes, {});
    for (const auto &box : boxes)
        showAbortBox(box.first, box.second);
}

void PlasmaController::showAbortBox(const QString &message, bool shutdown)
{
    if (m_takingStatus) {
        m_pendingBoxes.append({message, shutdown});
        return;
    }
    // The box is modal: the emit returns when the operator has pressed OK.
    emit m_abortMessages.showAbortMessageBox(message, shutdown);
    // A box that closed because the program is ending was not acknowledged.
    if (message == m_abortMessages.message(AbortCodeMessages::DoorOpenedCode) && !m_interlock.ending())
        m_doorAbortAcknowledged = true;
}

bool PlasmaController::refreshStatus()
{
    const auto fresh = [this] {
        return m_lastStatusMs >= 0 && m_statusClock.elapsed() - m_lastStatusMs <= AxesController::FreshStatusMs;
    };
    if (!fresh())
        pollStatus();
    const bool statusFresh = fresh();
    return m_axes.refreshStatus() && statusFresh;
}

bool PlasmaController::statusNewerThanStage() const
{
    return m_statusAnswer > m_axes.readingAnswer();
}

void PlasmaController::takeStatus(const QString &response)
{
    const auto word = ProcessProtocol::statusWord(response);
    m_statusWord = word.value_or(0);
    if (word) {
        m_lastStatusMs = m_statusClock.elapsed();
        m_statusAnswer = m_serial->answersTaken();
        updatePlasmaBit();
        updateEstopBit();
        updateAbortBit();
    }

    const auto values = ProcessProtocol::statusValues(response);
    if (!values)
        return;
    m_tuner1.setActualPosition(values->tunerPosition);
    m_tuner2.setActualPosition(values->tunerPosition);
    m_pwr.setForwardWatts(values->forwardWatts);
    m_pwr.setReflectedWatts(values->reflectedWatts);
    m_statusYellow = values->yellow;
    for (int i = 0; i < 6; ++i) {
        if (MFC *mfc = findMFC(i + 1))
            mfc->setActualFlow(values->flows[i]);
    }
    m_head.setTemperature(values->temperature);
}

std::optional<bool> PlasmaController::statusBit(const char *key) const
{
    const auto bit = m_config.requiredStatusBit(QLatin1String(key));
    if (!bit)
        return std::nullopt;
    return Configuration::testBit(m_statusWord, *bit);
}

void PlasmaController::updatePlasmaBit()
{
    const auto bit = statusBit("PLASMA_STATUS_BIT");
    if (!bit)
        return;
    m_plasmaOn = *bit;
    if (m_plasmaOn == m_reportedPlasma)
        return;
    m_reportedPlasma = m_plasmaOn;
    m_autoStartRefused = false;
    Logger::info(m_plasmaOn ? QStringLiteral("Plasma : on") : QStringLiteral("Plasma : off"));
    emit plasmaStateChanged(m_plasmaOn);
}

void PlasmaController::updateEstopBit()
{
    const auto bit = statusBit("ESTOP_STATUS_BIT");
    if (!bit)
        return;
    m_estopOpen = *bit;
    if (m_estopOpen == m_reportedEstop)
        return;
    m_reportedEstop = m_estopOpen;
    if (!m_estopOpen) {
        Logger::info(QStringLiteral("Estop : closed"));
        return;
    }
    Logger::info(QStringLiteral("Estop : open"));
    const QString message = m_abortMessages.message(AbortCodeMessages::EstopCode);
    setLightTower();
    showAbortBox(message, true);
}

void PlasmaController::updateAbortBit()
{
    const auto bit = statusBit("ABORT_STATUS_BIT");
    if (!bit)
        return;
    m_abortActive = *bit;
    if (m_abortActive == m_reportedAbort)
        return;
    m_reportedAbort = m_abortActive;
    if (!m_abortActive) {
        m_lastAbortCode = 0;
        Logger::info(QStringLiteral("Abort : cleared"));
        return;
    }
    Logger::info(QStringLiteral("Abort : active"));
    decodeAbortCode(m_serial->exchange(ProcessProtocol::AbortCode, SerialInterface::Retry::Once,
                                       [](const QString &answer) { return answer.size() >= 8; }));
}

void PlasmaController::decodeAbortCode(const QString &response)
{
    const ProcessProtocol::AbortReading reading = ProcessProtocol::abortCode(response);
    if (reading.kind == ProcessProtocol::AbortAnswer::TooShort)
        return;
    if (reading.kind == ProcessProtocol::AbortAnswer::NotANumber) {
        Logger::critical(AbortCodeMessages::UnknownCodeMessage);
        showAbortBox(AbortCodeMessages::UnknownCodeMessage, false);
        return;
    }
    const int code = reading.code;
    if (code <= 0)
        return;
    if (!m_abortMessages.contains(code)) {
        Logger::critical(AbortCodeMessages::UnknownCodeMessage);
        showAbortBox(AbortCodeMessages::UnknownCodeMessage, false);
        return;
    }
    m_lastAbortCode = code;
    const QString message = m_abortMessages.message(code);
    Logger::critical(message);
    if (code == AbortCodeMessages::DoorOpenedCode) {
        m_doorAbortLatched = true;
        m_doorAbortAcknowledged = false;
        m_doorAbortReading = m_axes.statusReadings();
    }
    setLightTower();
    showAbortBox(message, AbortCodeMessages::requestsShutdown(code));
}

void PlasmaController::setLightTower()
{
    // Red too while the tool's state is unknown: the link gone, answers out of step, or no door
    // bit to read.
    const bool unknown = !m_serial->isOpen() || !m_serial->answersInStep()
                         || !m_config.statusBit(QStringLiteral("DOOR_STATUS_BIT"));
    if (m_doorAbortLatched || m_axes.doorState || unknown)
        m_lightTower.setState(LightState::Red);
    else if (m_statusYellow)
        m_lightTower.setState(LightState::Yellow);
    else if (m_lightTower.state() != LightState::Green)
        m_lightTower.setState(LightState::Green);
    if (const auto command = ProcessProtocol::lightTower(m_lightTower.state()))
        exchange(*command);
}

void PlasmaController::checkLaserSensor()
{
    const bool tripped = m_axes.laserTrippedAxes() != 0;
    if (tripped) {
        m_collisionPassed = false;
        // Once for each trip, not every cycle while it stands.
        if (!m_laserTripLogged)
            Logger::info(QStringLiteral("Laser Sensor Tripped"));
    }
    m_laserTripLogged = tripped;
}
