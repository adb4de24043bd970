// Gamepad jogging through SDL's virtual joystick: no hardware needed.
#include "support/LogCapture.h"

#include "stage/GamepadController.h"

#include <QSignalSpy>
#include <QtTest>

#include <SDL.h>

namespace {

// A virtual game controller with six axes, plugged in for the life of the object.
class VirtualPad
{
public:
    VirtualPad()
    {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // Six plain axes: no trigger among them, so none rests at its minimum.
        desc.naxes = 6;
        desc.axis_mask = (1 << SDL_CONTROLLER_AXIS_LEFTX) | (1 << SDL_CONTROLLER_AXIS_LEFTY)
                         | (1 << SDL_CONTROLLER_AXIS_RIGHTX) | (1 << SDL_CONTROLLER_AXIS_RIGHTY);
        desc.nbuttons = 4;
        desc.name = "Tarvex test pad";
        m_index = SDL_JoystickAttachVirtualEx(&desc);
        if (m_index >= 0) {
            m_joystick = SDL_JoystickOpen(m_index);
            m_id = SDL_JoystickInstanceID(m_joystick);
        }
    }
    ~VirtualPad() { unplug(); }

    bool isPlugged() const { return m_joystick != nullptr; }
    void move(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(m_joystick, axis, value); }
    void unplug()
    {
        if (!m_joystick)
            return;
        SDL_JoystickClose(m_joystick);
        SDL_JoystickDetachVirtual(deviceIndex());
        m_joystick = nullptr;
    }

private:
    int deviceIndex() const
    {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == m_id)
                return i;
        }
        return -1;
    }

    int m_index = -1;
    SDL_Joystick *m_joystick = nullptr;
    SDL_JoystickID m_id = -1;
};

using Moves = QList<QPair<int, int>>;

Moves movesOf(const QSignalSpy &spy)
{
    Moves moves;
    for (const QVariantList &args : spy)
        moves.append({args.at(0).toInt(), args.at(1).toInt()});
    return moves;
}

} // namespace

class TestGamepad : public QObject
{
    Q_OBJECT
private slots:
    void percentages_data();
    void percentages();
    void connectionAndJogging();
    void removalStopsADeflectedStick();
};

void TestGamepad::percentages_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("pct");
    QTest::newRow("6001 on X") << 0 << 6001 << 18;
    QTest::newRow("6001 on Z") << 4 << 6001 << 9;
    QTest::newRow("full on Y") << 1 << 32767 << 100;
    QTest::newRow("full on Z") << 4 << 32767 << 50;
    QTest::newRow("lowest on X") << 0 << -32768 << -100;
    QTest::newRow("lowest on Z") << 4 << -32768 << -50;
}

void TestGamepad::percentages()
{
    QFETCH(int, axis);
    QFETCH(int, value);
    QFETCH(int, pct);
    QCOMPARE(GamepadController::percentFor(axis, value), pct);
}

void TestGamepad::connectionAndJogging()
{
    GamepadController pad;
    LogCapture log;
    pad.init();
    QSignalSpy moves(&pad, &GamepadController::gameControllerMove);
    QSignalSpy state(&pad, &GamepadController::joystickStateChanged);
    VirtualPad stick;
    QVERIFY(stick.isPlugged());
    pad.poll();
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.first().at(0).toBool(), true);
    QVERIFY(log.texts(QtInfoMsg).contains(QStringLiteral("Game Controller Connected")));

    // Each row: axis, value; what is sent is checked after all of them.
    const QList<QPair<int, Sint16>> steps{
        {0, 6000},    // dead zone, nothing was moving: nothing
        {0, 6001},    // 18
        {0, 7000},    // 21: within 4 of 18, nothing
        {0, 8200},    // 25: sent
        {0, 32000},   // 97
        {0, 32767},   // 100: always sent, though within 4
        {0, 3000},    // back in the dead zone: one 0
        {0, -2000},   // still in it: nothing
        {1, -32100},  // -97
        {1, -32768},  // -100: within 4 and not exempt, nothing
        {4, 32767},   // 50
        {2, 32767},   // axes 2, 3 and 5 never jog
        {3, -32768},
        {5, 20000},
    };
    for (const auto &step : steps) {
        stick.move(step.first, step.second);
        pad.poll();
    }
    QCOMPARE(movesOf(moves), (Moves{{0, 18}, {0, 25}, {0, 97}, {0, 100}, {0, 0}, {1, -97}, {4, 50}}));
}

void TestGamepad::removalStopsADeflectedStick()
{
    GamepadController pad;
    pad.init();
    QSignalSpy moves(&pad, &GamepadController::gameControllerMove);
    QSignalSpy state(&pad, &GamepadController::joystickStateChanged);
    {
        VirtualPad stick;
        pad.poll();
        stick.move(1, 20000);
        stick.move(4, -20000);
        pad.poll();
        QCOMPARE(movesOf(moves), (Moves{{1, 61}, {4, -30}}));
        moves.clear();
        state.clear();
        // Every move signal must come before the removal is announced.
        connect(&pad, &GamepadController::joystickStateChanged, this,
                [&] { QCOMPARE(movesOf(moves), (Moves{{1, 0}, {4, 0}})); });
        stick.unplug();
        pad.poll();
    }
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.first().at(0).toBool(), false);
    QCOMPARE(movesOf(moves), (Moves{{1, 0}, {4, 0}}));

    // A new pad starts from rest: its first small deflection is sent in full.
    VirtualPad next;
    pad.poll();
    moves.clear();
    next.move(1, 21000);
    pad.poll();
    QCOMPARE(movesOf(moves), (Moves{{1, 64}}));
}

QTEST_MAIN(TestGamepad)
#include "tst_gamepad.moc"
