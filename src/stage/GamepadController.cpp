#include "GamepadController.h"

#include "core/Logger.h"

#include <SDL.h>

#include <cstdlib>

GamepadController::GamepadController(QObject *parent) : QObject(parent) {}

GamepadController::~GamepadController()
{
    if (m_controller)
        SDL_GameControllerClose(m_controller);
    SDL_Quit();
}

bool GamepadController::init()
{
    // SDL must leave the program's signals alone, and there is no window to give it focus.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        Logger::info(QStringLiteral("Error: Gamepad initialization failed"));
        return false;
    }
    m_sdlReady = true;
    openFirstController();
    if (!m_controller) {
        Logger::info(QStringLiteral("Error: No gamepad controller found"));
        return false;
    }
    return true;
}

void GamepadController::openFirstController()
{
    m_controller = nullptr;
    if (SDL_NumJoysticks() > 0 && SDL_IsGameController(0))
        m_controller = SDL_GameControllerOpen(0);
}

void GamepadController::poll()
{
    if (!m_sdlReady)
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_JOYAXISMOTION:
            handleAxis(event.jaxis.axis, event.jaxis.value);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            Logger::info(QStringLiteral("Game Controller Connected"));
            if (m_controller)
                SDL_GameControllerClose(m_controller);
            m_controller = SDL_GameControllerOpen(event.cdevice.which);
            emit joystickStateChanged(true);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            handleRemoved(event.cdevice.which);
            break;
        default:
            break;
        }
    }
}

int *GamepadController::lastValue(int axis)
{
    switch (axis) {
    case 0: return &m_lastX;
    case 1: return &m_lastY;
    case 4: return &m_lastZ;
    default: return nullptr;
    }
}

int GamepadController::percentFor(int axis, int value)
{
    const float scale = axis == 4 ? 65534.0f : 32767.0f;
    return static_cast<int>(static_cast<float>(value) / scale * 100.0f);
}

void GamepadController::handleAxis(int axis, int value)
{
    int *last = lastValue(axis);
    if (!last)
        return;
    if (std::abs(value) <= DeadZone) {
        if (*last != 0) {
            *last = 0;
            emit gameControllerMove(axis, 0);
        }
        return;
    }
    const int pct = percentFor(axis, value);
    if (pct == *last)
        return;
    if (pct != 0 && pct != 100 && std::abs(pct - *last) <= 4)
        return;
    *last = pct;
    emit gameControllerMove(axis, pct);
}

void GamepadController::handleRemoved(int instanceId)
{
    // A pad pulled out with a stick deflected must not leave the stage jogging: stop every axis
    // that was last told to move, before anything else, and start from rest with the next pad.
    for (int axis : {0, 1, 4}) {
        int *last = lastValue(axis);
        if (*last != 0) {
            *last = 0;
            emit gameControllerMove(axis, 0);
        }
    }
    Logger::info(QStringLiteral("Game Controller Disconnected"));
    emit joystickStateChanged(false);
    if (m_controller
        && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(m_controller)) == static_cast<SDL_JoystickID>(instanceId)) {
        SDL_GameControllerClose(m_controller);
        openFirstController();
    }
}
