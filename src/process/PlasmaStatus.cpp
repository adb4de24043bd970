// The process controller's status poll: plasma, emergency-stop and abort bits, abort codes, the
// light tower and the laser sensor.
#include "PlasmaController.h"

#include "ProcessProtocol.h"
#include "core/Logger.h"
#include "link/SerialInterface.h"

#include <utility>


void PlasmaController::pollStatus(std::function<void()> then)
{
    m_serial->request(ProcessProtocol::Status, SerialInterface::Retry::Once, &ProcessProtocol::isStatusAnswer, this,
                      [this, then = std::move(then)](const SerialInterface::Reply &reply) { parseStatus(reply.text, then); });
}

void PlasmaController::parseStatus(const QString &response, std::function<void()> then)
{
    // The interlock acts on this answer first; then the alarm record takes it in (the board's
    // events are alarms, shown on the banner and in the list, not boxes that hold the program).
    takeStatus(response);
    // An abort just reported: its code is read, and known, before the interlock weighs the status.
    if (std::exchange(m_abortCodeWanted, false)) {
        m_serial->request(ProcessProtocol::AbortCode, SerialInterface::Retry::Once,
                          [](const QString &answer) { return answer.size() >= 8; }, this,
                          [this, then = std::move(then)](const SerialInterface::Reply &code) {
                              decodeAbortCode(code.text);
                              statusWeighed(then);
                          });
        return;
    }
    statusWeighed(then);
}

void PlasmaController::statusWeighed(const std::function<void()> &then)
{
    m_interlock.evaluate();
    emit statusTaken();
    if (then)
        then();
}

void PlasmaController::withFreshStatus(std::function<void(bool)> decide)
{
    const auto fresh = [this] {
        return m_lastStatusMs >= 0 && m_statusClock.elapsed() - m_lastStatusMs <= AxesController::FreshStatusMs;
    };
    // Decided when its turn comes, on statuses no older than FreshStatusMs then: the controller's
    // read again first when it is older, then the stage's (as the stage's own decisions do).
    afterReads([this, fresh, decide = std::move(decide)] {
        const quint64 before = m_statusAnswer;
        const bool stale = !fresh();
        if (stale)
            pollStatus();
        m_axes.withFreshStatus([this, stale, before, decide](bool stageFresh) {
            decide(stageFresh && (!stale || (m_lastStatusMs >= 0 && m_statusAnswer > before)));
        });
    });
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
    // Lit after the program's last "plasma off" (a board that lit on its own): it is live again, for
    // the interlock to weigh like any other.
    if (m_plasmaOn)
        m_plasmaOffSent = false;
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
        emit emergencyStopReleased();
        return;
    }
    Logger::info(QStringLiteral("Estop : open"));
    Logger::critical(m_abortMessages.message(AbortCodeMessages::EstopCode));
    setLightTower();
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
    m_abortCodeWanted = true;
}

void PlasmaController::decodeAbortCode(const QString &response)
{
    const ProcessProtocol::AbortReading reading = ProcessProtocol::abortCode(response);
    if (reading.kind == ProcessProtocol::AbortAnswer::TooShort)
        return;
    if (reading.kind == ProcessProtocol::AbortAnswer::NotANumber) {
        Logger::critical(AbortCodeMessages::UnknownCodeMessage);
        setLightTower();
        return;
    }
    const int code = reading.code;
    if (code <= 0)
        return;
    if (!m_abortMessages.contains(code)) {
        Logger::critical(AbortCodeMessages::UnknownCodeMessage);
        setLightTower();
        return;
    }
    m_lastAbortCode = code;
    Logger::critical(m_abortMessages.message(code));
    if (code == AbortCodeMessages::DoorOpenedCode) {
        m_doorAbortLatched = true;
        m_doorAbortReading = m_axes.statusReadings();
    }
    setLightTower();
}

void PlasmaController::setLightTower()
{
    // One rule, the interlock's: red for a standing hazard or an unknown state, yellow while
    // anything runs or waits, green only when the tool is ready and nothing waits.
    m_lightTower.setState(m_interlock.tower());
    if (const auto command = ProcessProtocol::lightTower(m_lightTower.state()))
        send(*command);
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
