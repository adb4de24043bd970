#pragma once

#include "core/Configuration.h"
#include "process/PlasmaController.h"
#include "process/Supervisor.h"
#include "stage/GamepadController.h"

#include <memory>

class MainLoop;
class MainWindow;
class PlantPublisher;
class QSplashScreen;

// The program put together: the site's configuration, the board's controller, the game
// controller, the supervisor that runs the board and keeps the records (alarms in the log
// folder, run history under the data root's "history"), and the window that shows them and
// forwards what the operator does; and, where default.cfg names a broker, the publisher that
// tells the plant what the tool does. Made in that order and ended in the other: the window goes
// first, then the supervisor with the records (a run still under way is written as it ends),
// then the controller; the heartbeat and the log end last.
class Tool
{
public:
    // heartbeat: started, and owned from now on; splash: shown until the window shows.
    Tool(MainLoop *heartbeat, QSplashScreen *splash);
    ~Tool();
    Tool(const Tool &) = delete;
    Tool &operator=(const Tool &) = delete;

    MainWindow *window() const { return m_window.get(); }
    Supervisor &supervisor() { return m_supervisor; }
    PlantPublisher *plant() const { return m_plant.get(); }

private:
    void startPlantLink();
    // Ends last, after every part: the heartbeat and then the log.
    struct Last {
        MainLoop *heartbeat;
        ~Last();
    } m_last;
    Configuration m_config;
    PlasmaController m_controller;
    GamepadController m_gamepad;
    // Made once the records are, and ended after them: a run the program's end cuts short is
    // still told to the plant (kept in its outbox). None when the plant link is off.
    std::unique_ptr<PlantPublisher> m_plant;
    Supervisor m_supervisor;
    std::unique_ptr<MainWindow> m_window;
};
