#pragma once

#include "BoardProfile.h"

#include <QElapsedTimer>
#include <QString>

// The simulated controller board: what it stores, what it measures and how its stage moves.
// respond() takes one command ("$..%") and gives the whole response, '#' included. Values evolve
// with real time: flows and power follow their setpoints with a short lag, axes travel at their
// set speed, an axis takes a moment to initialise, the plasma lights shortly after it is enabled.
class Board
{
public:
    // timeScale > 1 runs the board's clock faster: moves, initialisation and the plasma's lag
    // take that many times less time (dry runs and tests).
    explicit Board(const BoardProfile &profile, double timeScale = 1.0);

    QString respond(const QString &command);

    // Events from the control channel.
    void setDoorOpen(bool open);
    void setEstop(bool open);
    void raiseAbort(int code);   // 0 clears
    void setLaserTrip(int axis); // -1 clears every axis
    void setStalled(int axis);   // that axis's moves never finish; -1 frees every axis
    void haltAxis(int axis);     // that axis stops where it is, short of its target, without an error
    void setAxisError(int axis, int code);   // that axis reports the error word code and stops; 0 clears
    void setJoystickButton(bool pressed) { m_button = pressed; }
    void setVacuum(bool on) { m_vacuum = on; }
    void setN2(bool on) { m_n2 = on; }

    QString summary();
    const BoardProfile &profile() const { return m_profile; }

private:
    struct Axis
    {
        double position = 0;
        double target = 0;
        double speed = 10;
        bool moving = false;
        int jogPct = 0;
        bool initialized = false;
        qint64 initDoneAt = -1;   // ms on the board's clock, -1 when not initialising
        int error = 0;
        bool stalled = false;   // moves start but never arrive
    };

    void advance();
    qint64 now() const { return static_cast<qint64>(m_clock.elapsed() * m_timeScale); }
    void stopAll();
    int statusWord() const;
    int stageWord() const;
    int axisState(int axis) const;

    QString controllerStatus();
    QString stageStatus();
    QString parameterRead(const QString &command);
    QString axisParameterRead(const QString &command);
    void setpoint(const QString &command);
    void stageCommand(const QString &command);

    BoardProfile m_profile;
    QElapsedTimer m_clock;
    double m_timeScale;
    qint64 m_lastMs = 0;

    double m_mfcSetpoint[6];
    double m_mfcDirect[6] = {0, 0, 0, 0, 0, 0};
    double m_mfcActual[6] = {0, 0, 0, 0, 0, 0};
    int m_rfSetpoint;
    double m_forward = 0;
    double m_reflected = 0;
    double m_tunerSetpoint;
    double m_tunerActual;
    bool m_autoTune;
    double m_temperature;

    bool m_executing = false;          // "$8701%" received, not yet switched off
    qint64 m_plasmaOnAt = -1;
    bool m_plasma = false;
    bool m_estop = false;
    bool m_abort = false;
    int m_abortCode = 0;

    Axis m_axes[3];
    bool m_doorOpen = false;
    bool m_button = false;
    bool m_vacuum = false;
    bool m_n2 = false;
    bool m_joystickMode = false;
    bool m_laserArmed = false;
    int m_tower = 0;
    int m_lampLevel = 0;
};
