// The process controller's core: construction, the port, and the start-up read-out.
#include "PlasmaController.h"

#include "ProcessProtocol.h"
#include "core/Logger.h"
#include "link/SerialInterface.h"
#include "recipe/PlasmaRecipe.h"
#include "stage/StageProtocol.h"

#include <functional>

namespace {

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

    connect(&m_scan, &ScanSequence::message, this, &PlasmaController::scanMessage);
    connect(&m_scan, &ScanSequence::stepStarting, this, &PlasmaController::scanStepStarting);
    connect(&m_scan, &ScanSequence::stepScanned, this, &PlasmaController::scanStepScanned);
    connect(&m_scan, &ScanSequence::stopped, this, &PlasmaController::scanStopped);
    connect(&m_collision, &CollisionPass::message, this, &PlasmaController::collisionPassMessage);
    connect(&m_collision, &CollisionPass::passed, this, &PlasmaController::collisionPassPassed);
    connect(&m_axes, &AxesController::scanEndRequested, this, &PlasmaController::abandonScan);
    connect(&m_doors, &DoorSequence::closedAwaitingReset, this, &PlasmaController::doorsClosedAwaitingReset);

    m_axes.setSerialInterface(m_serial);
    // A board that stops answering is still told to put the plasma out, stop the stage and leave
    // joystick mode (in which its own joystick would go on moving the stage).
    m_serial->setLastWords(
        {ProcessProtocol::runRecipe(false), StageProtocol::stopAllAxes(), StageProtocol::disableJoystick()});
    m_statusClock.start();

    // The interlock guards every move, looks at every status answer, and hears of the link's end
    // and of every completed initialisation.
    m_axes.setMotionGuard([this](AxesController::Motion kind) { return m_interlock.motionRefusal(kind); });
    connect(&m_axes, &AxesController::stageStatusRead, &m_interlock, &Interlock::evaluate);
    connect(&m_axes, &AxesController::moveHeldBack, &m_interlock, &Interlock::sequenceMoveHeldBack);
    connect(&m_axes, &AxesController::initialisationDone, &m_interlock, &Interlock::stageReinitialised);
    connect(m_serial, &SerialInterface::serialClosed, &m_interlock, &Interlock::linkLost);
    connect(m_serial, &SerialInterface::serialOpen, &m_interlock, &Interlock::linkRestored);
    connect(m_serial, &SerialInterface::answersInStepChanged, &m_interlock, &Interlock::evaluate);
    connect(m_serial, &SerialInterface::answersSlowChanged, &m_interlock, &Interlock::evaluate);
    connect(m_serial, &SerialInterface::lineFault, &m_interlock, &Interlock::message);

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
void PlasmaController::send(const QString &command) { m_serial->send(command); }
QString PlasmaController::lastCommand() const { return m_serial->lastCommand(); }

MFC *PlasmaController::findMFC(int mfcNumber) const
{
    for (MFC *mfc : m_mfcList) {
        if (mfc->mfcNumber() == mfcNumber)
            return mfc;
    }
    return nullptr;
}

void PlasmaController::readStageInstalled(std::function<void(bool)> take)
{
    m_serial->request(ProcessProtocol::StageInstalled, SerialInterface::Retry::Never, {}, this,
                      [take = std::move(take)](const SerialInterface::Reply &reply) {
                          const QString &response = reply.text;
                          take(response.size() < 9 || response.at(7) != QLatin1Char('0'));
                      });
}

void PlasmaController::sendConnectNotice() { send(ProcessProtocol::ConnectNotice); }
void PlasmaController::setHandshake(bool on) { send(ProcessProtocol::handshake(on)); }
void PlasmaController::stepTunerC1Left() { send(ProcessProtocol::TunerC1Left); }
void PlasmaController::stepTunerC1Right() { send(ProcessProtocol::TunerC1Right); }
void PlasmaController::setLampLevel(int percent) { send(ProcessProtocol::lampLevel(percent)); }
void PlasmaController::setMFCFlow(int mfcNumber, double flow) { send(ProcessProtocol::directFlow(mfcNumber, flow)); }

void PlasmaController::enableLaserSensor()
{
    send(ProcessProtocol::LaserOn);
    Logger::info(QStringLiteral("Laser Sensor Active"));
}

void PlasmaController::disableLaserSensor()
{
    send(ProcessProtocol::LaserOff);
    Logger::info(QStringLiteral("Laser Sense Deactived"));
}

void PlasmaController::readValue(const QString &command, int from, int chop, ValueKind kind, int width,
                                 std::function<void(const std::optional<QString> &)> take)
{
    // A read has no side effect: an answer that is not whole and its own is asked for once more.
    const auto cut = [from, chop, width](const QString &answer) {
        return width > 0 ? answer.mid(from, width) : ProcessProtocol::valueText(answer, from, chop);
    };
    const auto whole = [cut, from, chop, kind](const QString &answer) {
        const QString value = cut(answer);
        if (answer.size() <= from + chop || value.isEmpty() || value.contains(QLatin1Char('#')))
            return false;
        bool ok = true;
        if (kind == ValueKind::Number)
            value.toDouble(&ok);
        else if (kind == ValueKind::Integer)
            value.toInt(&ok, 10);
        return ok;
    };
    m_serial->request(command, SerialInterface::Retry::Once, whole, this,
                      [cut, take = std::move(take)](const SerialInterface::Reply &reply) {
                          take(reply.answered() ? std::optional<QString>(cut(reply.text)) : std::nullopt);
                      });
}

void PlasmaController::afterReads(std::function<void()> work)
{
    m_serial->whenDue(this, std::move(work));
}

void PlasmaController::unread(const QString &what, const QString &failure, const char *tail, bool needed)
{
    Logger::critical(failure + QLatin1String(tail) + lastCommand());
    m_unread << what;
    if (needed)
        m_unreadNeeded << what;
}

void PlasmaController::readControllerParameters(bool stageInstalled, std::function<void()> then)
{
    static const char *const sent = ", last requestData sent: ";
    static const char *const data = ", last requestData: ";
    m_stageInstalled = stageInstalled;
    m_unread.clear();
    m_unreadNeeded.clear();
    m_headUnread.clear();
    using K = ValueKind;
    using Value = std::optional<QString>;

    // Every read is queued at once, in this order; each answer is taken in as it comes, in the
    // same order, so that a value read earlier (the number of MFCs) is known to the later ones.

    // 1. Firmware version.
    readValue(QStringLiteral("$8F%"), 3, 0, K::Any, 2, [this](const Value &version) {
        if (version)
            Logger::info(QStringLiteral("CTL Firmware Version: ") + *version);
        else
            unread(QStringLiteral("firmware version"), QStringLiteral("Could Not get CTL Firmware Version"), sent);
    });

    // 2. Number of MFCs. The tool has six; a larger count cannot be served and is cut to six.
    readValue(parameterRead(0x09), 7, 0, K::Integer, 1, [this](const Value &count) {
        if (!count) {
            unread(QStringLiteral("number of MFCs"), QStringLiteral("Could Not set # of MFCs"), data, true);
            return;
        }
        int fitted = count->toInt();
        if (fitted > m_allMfcs.size()) {
            Logger::warning(QStringLiteral("Controller reports %1 MFCs, the tool has %2").arg(fitted).arg(m_allMfcs.size()));
            fitted = m_allMfcs.size();
        }
        m_mfcList = m_allMfcs.mid(0, fitted);
        emit mfcCountRead(fitted);
        Logger::info(QStringLiteral("Number of MFC's: ") + *count);
    });

    // 3. Batch logging.
    readValue(parameterRead(0x11), 7, 0, K::Integer, 1, [this](const Value &active) {
        if (!active) {
            unread(QStringLiteral("batch logging"), QStringLiteral("Could Not retrieve Batch Logging"), sent);
        } else if (active->toInt() != 0) {
            emit batchIDLoggingIsActive();
            Logger::info(QStringLiteral("Batch Logging active"));
        }
    });

    // 4-9. MFC ranges. A position beyond the fitted MFCs is read but not applied.
    for (int k = 0; k < 6; ++k) {
        readValue(parameterRead(0x2D + k), 7, 1, K::Number, 0, [this, k](const Value &range) {
            if (k >= m_mfcList.size())
                return;
            if (range) {
                m_mfcList.at(k)->setRange(range->toDouble());
                Logger::info(QStringLiteral("Loaded MFC %1 Range: ").arg(k + 1) + *range);
            } else {
                unread(QStringLiteral("MFC %1 range").arg(k + 1),
                       QStringLiteral("Could Not retrieve MFC %1 range").arg(k + 1), sent, true);
            }
        });
    }

    // 10. Flow setpoints stored in the board, shown without being sent back.
    for (int k = 0; k < 6; ++k) {
        readValue(parameterRead(0x36 + k), 7, 2, K::Number, 0, [this, k](const Value &flow) {
            if (k >= m_mfcList.size())
                return;
            if (flow) {
                m_mfcList.at(k)->setRecipeFlowFromController(flow->toDouble());
            } else {
                Logger::info(QStringLiteral("Unable to get MFC Range: check MFC connections"));
                unread(QStringLiteral("MFC %1 stored flow").arg(k + 1),
                       QStringLiteral("Could Not retrieve MFC %1 flow setpoint").arg(k + 1), sent);
            }
        });
    }

    // 11. Tuner setpoint (both tuners).
    readValue(parameterRead(0x3D), 7, 0, K::Number, 7, [this](const Value &position) {
        if (!position) {
            unread(QStringLiteral("tuner setpoint"), QStringLiteral("Could Not retrieve MB tuner setpoint"), sent);
            return;
        }
        m_tuner1.setRecipePositionFromController(position->toDouble());
        m_tuner2.setRecipePositionFromController(position->toDouble());
        Logger::info(QStringLiteral("Loaded MB Setpoint: ") + *position + QStringLiteral(" %"));
    });

    // 12. Maximum forward power: the bound of every power setpoint.
    readValue(parameterRead(0x17), 7, 1, K::Integer, 0, [this](const Value &watts) {
        if (!watts) {
            unread(QStringLiteral("maximum RF power"), QStringLiteral("Could Not retrieve max RF Power Forward"), sent, true);
            return;
        }
        m_pwr.setMaxForwardWatts(watts->toInt());
        Logger::info(QStringLiteral("Loaded max RF Power Forward"));
    });

    // 13. RF setpoint.
    readValue(parameterRead(0x3C), 7, 1, K::Number, 0, [this](const Value &watts) {
        if (!watts) {
            unread(QStringLiteral("RF setpoint"), QStringLiteral("Could Not retrieve RF setpoint"), sent);
            return;
        }
        m_pwr.setRecipeWattsFromController(watts->toDouble());
        Logger::info(QStringLiteral("Loaded RF Setpoint: ") + *watts);
    });

    // 14. Automatic tuning.
    readValue(QStringLiteral("$89%"), 3, 0, K::Integer, 2, [this](const Value &autoTune) {
        if (!autoTune) {
            unread(QStringLiteral("auto-tune setting"), QStringLiteral("Could Not retrieve Auto/Manual setting"), sent);
            return;
        }
        m_tuner1.setAutoTuneFromController(autoTune->toInt() != 0);
        Logger::info(QStringLiteral("Loaded Tuner Auto Setting: ") + *autoTune);
    });

    // 15. The plasma starts off.
    afterReads([this] { RunRecipe(false); });

    // 16. Head temperature.
    readValue(QStringLiteral("$8C%"), 3, 0, K::Number, 4, [this](const Value &temperature) {
        if (!temperature) {
            unread(QStringLiteral("head temperature"), QStringLiteral("Could Not retrieve temperature"), sent);
            return;
        }
        m_head.setTemperature(temperature->toDouble());
        Logger::info(QStringLiteral("Loaded current temperature: ") + *temperature);
    });

    // 17-19. Head geometry, from the stage's parameters: the scan's rows are made from it.
    struct HeadParameter
    {
        const char *command;
        const char *name;
        const char *label;
        const char *failure;
        void (PlasmaHead::*store)(double);
    };
    static const HeadParameter headParameters[] = {
        {"$DA540%", "slit length", "Plasma Head Slit Length: ", "Could Not get Plasma head slit length", &PlasmaHead::setSlitLength},
        {"$DA541%", "slit width", "Plasma Head Slit Width: ", "Could Not get Plasma head slit width", &PlasmaHead::setSlitWidth},
        {"$DA542%", "safety gap", "Plasma safety gap: ", "Could Not get Plasma head safety gap", &PlasmaHead::setSafetyGap},
    };
    if (stageInstalled) {
        for (const HeadParameter &row : headParameters) {
            readValue(QLatin1String(row.command), 7, 1, K::Number, 0, [this, &row](const Value &value) {
                if (value) {
                    (m_head.*row.store)(value->toDouble());
                    Logger::info(QLatin1String(row.label) + *value + QStringLiteral(" (mm)"));
                } else {
                    unread(QStringLiteral("head ") + QLatin1String(row.name), QLatin1String(row.failure), data);
                    m_headUnread << QStringLiteral("head ") + QLatin1String(row.name);
                }
            });
        }
    }
    if (then)
        afterReads(std::move(then));
}

bool PlasmaController::isStageSequenceActive() const
{
    return m_axes.isStageBusy() || !m_scan.isIdle() || m_collision.isRunning();
}

void PlasmaController::collisionPassPassed()
{
    m_collisionPassed = true;
    // The plasma that Start asked for comes on now, after the pass; so does the site's
    // RUN_RECIPE_AFTER_COLLISION for a scan started without it.
    if (m_runRecipeAfterCollision || m_plasmaAfterPass) {
        m_plasmaAfterPass = false;
        RunRecipe(true);
    } else {
        m_scan.start();
    }
}

void PlasmaController::runDoorOpenStateMachine() { m_doors.step(); }

bool PlasmaController::operatorReset()
{
    // The door abort ends with the operator's Reset, once the doors are closed (on a reading taken
    // after the abort) and the board's abort has gone.
    if (m_doorAbortLatched && !m_axes.doorState && !m_abortActive && m_axes.statusReadings() != m_doorAbortReading) {
        m_doorAbortLatched = false;
        Logger::info(QStringLiteral("Door abort reset by the operator"));
    }
    if (!m_interlock.permits(Interlock::Start::Initialise))
        return false;
    const bool afterDoors = m_doors.awaitingReset();
    if (afterDoors) {
        Logger::info(QStringLiteral("Stage position lost : doors opened"));
        m_axes.setMachinesIdle();
    }
    m_axes.startInitialisation();
    if (afterDoors)
        m_doors.resetStarted();
    return true;
}
