#include "Tool.h"

#include "core/Logger.h"
#include "core/MainLoop.h"
#include "core/Paths.h"
#include "process/RecordKeepers.h"
#include "stage/AxesController.h"
#include "ui/MainWindow.h"

Tool::Tool(MainLoop *heartbeat, QSplashScreen *splash)
    : m_last{heartbeat}, m_supervisor(m_controller, m_config, heartbeat)
{
    m_supervisor.keepRecords(Paths::logDir(), Paths::dataRoot() + QStringLiteral("/history"));
    QObject::connect(&m_supervisor, &Supervisor::pollingTick, &m_gamepad, &GamepadController::poll);
    QObject::connect(&m_gamepad, &GamepadController::gameControllerMove, m_controller.axes(),
                     &AxesController::gameControllerMove);
    m_window = std::make_unique<MainWindow>(MainWindow::Parts{m_config, m_controller, m_supervisor, m_gamepad},
                                            heartbeat, splash);
    // Once the window shows the alarms and the history: what an earlier session left.
    m_supervisor.records()->checkAtStart();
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
