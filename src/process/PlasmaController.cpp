// The process controller's core: construction, the port, and the start-up read-out.
#include "PlasmaController.h"

#include "ProcessProtocol.h"
#include "app/Logger.h"
#include "link/SerialInterface.h"
#include "recipe/PlasmaRecipe.h"

#include <functional>

namespace {

std::optional<double> toDouble(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

std::optional<int> toInt(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// "$22" parameter reads answer with their seven-character echo and the value.
QString parameterRead(int address)
{
    return QStringLiteral("$22%1%").arg(address, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

PlasmaController::PlasmaController(QObject *parent)
    : QObject(parent),
      m_serial(new SerialInterface),
      m_waferSizeNames{QStringLiteral("off"), QStringLiteral("50mm"), QStringLiteral("100mm"),
                       QStringLiteral("150mm"), QStringLiteral("200mm"), QStringLiteral("300mm")},
      m_recipe(new PlasmaRecipe),
      m_tuner1(1),
      m_tuner2(2),
      m_interlock(*this)
{
    for (int number = 1; number <= 6; ++number)
        m_allMfcs.append(new MFC(number));
    m_mfcList = m_allMfcs;

    for (MFC *mfc : std::as_const(m_allMfcs))
        connect(mfc, &MFC::recipeFlowChanged, this, &PlasmaController::handleSetMFCRecipeFlowCommand);
    connect(&m_tuner1, &Tuner::recipePositionChanged, this,
            [this](int, double position) { handleSetTuner1RecipePositionCommand(truncatedToInt(position)); });
    connect(&m_tuner2, &Tuner::recipePositionChanged, this,
            [this](int, double position) { handleSetTuner2RecipePositionCommand(truncatedToInt(position)); });
    connect(&m_tuner1, &Tuner::autoTuneChanged, this,
            [this](int, bool autoTune) { handleSetTunersAutoTuneCommand(autoTune); });
    connect(&m_pwr, &PWR::recipeWattsChanged, this, &PlasmaController::handleSetPWRRecipeWattsCommand);
    connect(&m_axes, &AxesController::xLimitsChanged, this, &PlasmaController::xLimitsChanged);
    connect(&m_axes, &AxesController::yLimitsChanged, this, &PlasmaController::yLimitsChanged);

    buildCollisionMachine();
    buildScanMachine();
    connect(&m_axes, &AxesController::ScanSM_TransitionIdle, this, &PlasmaController::scanningStateMachineToIdle);
    buildDoorOpenMachine();

    m_axes.setSerialInterface(m_serial);

    // The interlock guards every move, looks at every status answer, and hears of the link's end
    // and of every completed initialisation.
    m_axes.setMotionGuard([this](AxesController::Motion kind) { return m_interlock.motionRefusal(kind); });
    connect(&m_axes, &AxesController::stageStatusRead, &m_interlock, &Interlock::evaluate);
    connect(&m_axes, &AxesController::initSMDone, &m_interlock, &Interlock::stageReinitialised);
    connect(m_serial, &SerialInterface::serialClosed, &m_interlock, &Interlock::linkLost);

    // Whether a scan must be preceded by the collision pass, and whether the plasma is switched on
    // after a passed one, is the site's choice; both are off unless default.cfg says 1.
    m_collisionRequired = m_config.intValue(QStringLiteral("COLLISION_REQUIRED")).value_or(0) != 0;
    m_runRecipeAfterCollision = m_config.intValue(QStringLiteral("RUN_RECIPE_AFTER_COLLISION")).value_or(0) != 0;
}

PlasmaController::~PlasmaController()
{
    m_axes.setSerialInterface(nullptr);
    m_axes.setMotionGuard(nullptr);
    disconnect(m_serial, nullptr, &m_interlock, nullptr);
    qDeleteAll(m_allMfcs);
    delete m_serial;
    delete m_recipe;
    Logger::info(QStringLiteral("~PlasmaController()"));
}

bool PlasmaController::openPort(const SerialSettings &settings)
{
    m_serial->configure(settings);
    return m_serial->openPort(QIODevice::ReadWrite);
}

void PlasmaController::closePort() { m_serial->closePort(); }
bool PlasmaController::isOpen() const { return m_serial && m_serial->isOpen(); }
QString PlasmaController::errorString() const { return m_serial->errorString(); }
bool PlasmaController::sendCommand(const QString &command) { return m_serial->send(command); }
QString PlasmaController::readResponse() { return m_serial->readResponse(); }
QString PlasmaController::exchange(const QString &command) { return m_serial->exchange(command); }
QString PlasmaController::lastCommand() const { return m_serial->lastCommand(); }

MFC *PlasmaController::findMFC(int mfcNumber) const
{
    for (MFC *mfc : m_mfcList) {
        if (mfc->mfcNumber() == mfcNumber)
            return mfc;
    }
    return nullptr;
}

bool PlasmaController::readStageInstalled()
{
    const QString response = exchange(ProcessProtocol::StageInstalled);
    if (response.size() >= 9)
        return response.at(7) != QLatin1Char('0');
    return true;
}

void PlasmaController::sendConnectNotice() { exchange(ProcessProtocol::ConnectNotice); }
void PlasmaController::setHandshake(bool on) { exchange(ProcessProtocol::handshake(on)); }
void PlasmaController::stepTunerC1Left() { exchange(ProcessProtocol::TunerC1Left); }
void PlasmaController::stepTunerC1Right() { exchange(ProcessProtocol::TunerC1Right); }
void PlasmaController::setLampLevel(int percent) { exchange(ProcessProtocol::lampLevel(percent)); }
void PlasmaController::setMFCFlow(int mfcNumber, double flow) { exchange(ProcessProtocol::directFlow(mfcNumber, flow)); }

void PlasmaController::enableLaserSensor()
{
    exchange(ProcessProtocol::LaserOn);
    Logger::info(QStringLiteral("Laser Sensor Active"));
}

void PlasmaController::disableLaserSensor()
{
    exchange(ProcessProtocol::LaserOff);
    Logger::info(QStringLiteral("Laser Sense Deactived"));
}

void PlasmaController::readControllerParameters(bool stageInstalled)
{
    const auto failed = [this](const QString &text, const char *tail) {
        Logger::critical(text + QLatin1String(tail) + lastCommand());
    };
    const char *sent = ", last requestData sent: ";

    // 1. Firmware version.
    QString response = exchange(QStringLiteral("$8F%"));
    if (response.size() > 3)
        Logger::info(QStringLiteral("CTL Firmware Version: ") + response.mid(3, 2));

    // 2. Number of MFCs. The tool has six; a larger count cannot be served and is cut to six.
    response = exchange(parameterRead(0x09));
    if (response.size() > 8) {
        if (const auto count = toInt(response.mid(7, 1))) {
            int fitted = *count;
            if (fitted > m_allMfcs.size()) {
                Logger::warning(QStringLiteral("Controller reports %1 MFCs, the tool has %2").arg(fitted).arg(m_allMfcs.size()));
                fitted = m_allMfcs.size();
            }
            m_mfcList = m_allMfcs.mid(0, fitted);
            emit setUINumberOfMFCs(fitted);
            Logger::info(QStringLiteral("Number of MFC's: ") + response.mid(7, 1));
        }
    } else {
        failed(QStringLiteral("Could Not set # of MFCs"), ", last requestData: ");
    }

    // 3. Batch logging.
    response = exchange(parameterRead(0x11));
    if (response.size() > 8) {
        if (const auto active = toInt(response.mid(7, 1)); active && *active != 0) {
            emit batchIDLoggingIsActive();
            Logger::info(QStringLiteral("Batch Logging active"));
        }
    } else {
        failed(QStringLiteral("Could Not retrieve Batch Logging"), sent);
    }

    // 4-9. MFC ranges. A position beyond the fitted MFCs is read but not applied.
    for (int k = 0; k < 6; ++k) {
        response = exchange(parameterRead(0x2D + k));
        if (response.size() <= 8) {
            failed(QStringLiteral("Could Not retrieve MFC %1 range").arg(k + 1), sent);
            continue;
        }
        const QString text = response.mid(7, response.size() - 8);
        const auto range = toDouble(text);
        if (range && k < m_mfcList.size()) {
            m_mfcList.at(k)->setRange(*range);
            Logger::info(QStringLiteral("Loaded MFC %1 Range: ").arg(k + 1) + text);
        }
    }

    // 10. Flow setpoints stored in the board, shown without being sent back.
    for (int k = 0; k < 6; ++k) {
        response = exchange(parameterRead(0x36 + k));
        if (response.size() <= 8)
            continue;
        const auto flow = toDouble(response.mid(7, response.size() - 9));
        if (!flow)
            Logger::info(QStringLiteral("Unable to get MFC Range: check MFC connections"));
        else if (k < m_mfcList.size())
            m_mfcList.at(k)->setRecipeFlowFromController(*flow);
    }

    // 11. Tuner setpoint (both tuners).
    response = exchange(parameterRead(0x3D));
    if (response.size() > 8) {
        const QString text = response.mid(7, 7);
        if (const auto position = toDouble(text)) {
            m_tuner1.setRecipePositionFromController(*position);
            m_tuner2.setRecipePositionFromController(*position);
            Logger::info(QStringLiteral("Loaded MB Setpoint: ") + text + QStringLiteral(" %"));
        }
    } else {
        failed(QStringLiteral("Could Not retrieve MB tuner setpoint"), sent);
    }

    // 12. Maximum forward power.
    response = exchange(parameterRead(0x17));
    if (response.size() >= 8) {
        if (const auto watts = toInt(response.mid(7, response.size() - 8))) {
            m_pwr.setMaxForwardWatts(*watts);
            Logger::info(QStringLiteral("Loaded max RF Power Forward"));
        }
    }

    // 13. RF setpoint.
    response = exchange(parameterRead(0x3C));
    if (response.size() > 7) {
        const QString text = response.mid(7, response.size() - 8);
        if (const auto watts = toDouble(text)) {
            m_pwr.setRecipeWattsFromController(*watts);
            Logger::info(QStringLiteral("Loaded RF Setpoint: ") + text);
        }
    } else {
        failed(QStringLiteral("Could Not retrieve RF setpoint"), sent);
    }

    // 14. Automatic tuning.
    response = exchange(QStringLiteral("$89%"));
    if (response.size() > 3) {
        if (const auto autoTune = toInt(response.mid(3, 2))) {
            m_tuner1.setAutoTuneFromController(*autoTune != 0);
            Logger::info(QStringLiteral("Loaded Tuner Auto Setting: ") + response.mid(3, 2));
        }
    } else {
        failed(QStringLiteral("Could Not retrieve Auto/Manual setting"), sent);
    }

    // 15. The plasma starts off.
    RunRecipe(false);

    // 16. Head temperature.
    response = exchange(QStringLiteral("$8C%"));
    if (response.size() > 3) {
        const QString text = response.mid(3, 4);
        if (const auto temperature = toDouble(text)) {
            m_head.setTemperature(*temperature);
            Logger::info(QStringLiteral("Loaded current temperature: ") + text);
        } else {
            failed(QStringLiteral("Could Not retrieve temperature"), sent);
        }
    }

    // 17-19. Head geometry, from the stage's parameters.
    if (!stageInstalled)
        return;
    struct HeadParameter
    {
        const char *command;
        const char *label;
        const char *failure;
        void (PlasmaHead::*store)(double);
    };
    static const HeadParameter headParameters[] = {
        {"$DA540%", "Plasma Head Slit Length: ", "Could Not get Plasma head slit length", &PlasmaHead::setSlitLength},
        {"$DA541%", "Plasma Head Slit Width: ", "Could Not get Plasma head slit width", &PlasmaHead::setSlitWidth},
        {"$DA542%", "Plasma safety gap: ", "Could Not get Plasma head safety gap", &PlasmaHead::setSafetyGap},
    };
    for (const HeadParameter &row : headParameters) {
        response = exchange(QLatin1String(row.command));
        if (response.size() <= 7) {
            failed(QLatin1String(row.failure), ", last requestData: ");
            continue;
        }
        const QString text = response.mid(7, response.size() - 8);
        if (const auto value = toDouble(text)) {
            (m_head.*row.store)(*value);
            Logger::info(QLatin1String(row.label) + text + QStringLiteral(" (mm)"));
        }
    }
}
