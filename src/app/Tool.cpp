#include "Tool.h"

#include "core/Logger.h"
#include "core/MainLoop.h"
#include "core/Paths.h"
#include "process/RecordKeepers.h"
#include "plant/PlantPublisher.h"
#include "plant/PlantSettings.h"
#include "stage/AxesController.h"
#include "ui/MainWindow.h"
#include "ui/PlantStatusLabel.h"

#include <QStatusBar>

Tool::Tool(MainLoop *heartbeat, QSplashScreen *splash)
    : m_last{heartbeat}, m_supervisor(m_controller, m_config, heartbeat)
{
    m_supervisor.keepRecords(Paths::logDir(), Paths::dataRoot() + QStringLiteral("/history"));
    QObject::connect(&m_supervisor, &Supervisor::pollingTick, &m_gamepad, &GamepadController::poll);
    QObject::connect(&m_gamepad, &GamepadController::gameControllerMove, m_controller.axes(),
                     &AxesController::gameControllerMove);
    m_window = std::make_unique<MainWindow>(MainWindow::Parts{m_config, m_controller, m_supervisor, m_gamepad},
                                            heartbeat, splash);
    startPlantLink();
    // Once the window shows the alarms and the history: what an earlier session left.
    m_supervisor.records()->checkAtStart();
}

void Tool::startPlantLink()
{
    const PlantSettings settings = PlantSettings::read(m_config, Paths::dataRoot());
    if (!settings.on && settings.problem.isEmpty())
        return;   // no broker named: the tool is not in a plant network
    auto *label = new PlantStatusLabel;
    m_window->statusBar()->addPermanentWidget(label);
    if (!settings.on) {
        const QString off = QStringLiteral("Plant link off: ") + settings.problem;
        Logger::info(off);
        label->setStatus(off, true);
        return;
    }
    m_plant = std::make_unique<PlantPublisher>(settings, m_controller, *m_supervisor.records());
    PlantPublisher *plant = m_plant.get();
    const auto show = [plant, label] { label->setStatus(plant->statusText(), plant->needsAttention()); };
    QObject::connect(plant, &PlantPublisher::statusChanged, label, show);
    QObject::connect(&m_supervisor, &Supervisor::pollCycleDone, plant, &PlantPublisher::sample);
    plant->start();
    show();
}

Tool::~Tool()
{
    m_window.reset();
}

Tool::Last::~Last()
{
    delete heartbeat;
    Logger::clean();
}
