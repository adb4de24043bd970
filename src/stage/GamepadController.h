#pragma once

#include <QObject>

struct _SDL_GameController;

// An optional game controller for jogging the stage. Sticks 0 and 1 (X, Y) give -100 to 100 %,
// stick 4 (Z) half that; a dead zone and a minimum step keep a resting or drifting stick quiet.
// Polled from the GUI thread; SDL runs without a window.
class GamepadController : public QObject
{
    Q_OBJECT
public:
    static constexpr int DeadZone = 6000;

    explicit GamepadController(QObject *parent = nullptr);
    ~GamepadController() override;

    bool init();
    void poll();

    // The percentage of full speed for a joystick axis value, before the dead zone and filtering.
    static int percentFor(int axis, int value);

signals:
    void gameControllerMove(int axis, int pct);
    void joystickStateChanged(bool state);

private:
    void handleAxis(int axis, int value);
    void handleRemoved(int instanceId);
    void openFirstController();
    int *lastValue(int axis);

    _SDL_GameController *m_controller = nullptr;
    bool m_sdlReady = false;
    int m_lastX = 0;
    int m_lastY = 0;
    int m_lastZ = 0;
};
