#pragma once

#include <QMetaType>
#include <QObject>

enum class LightState { Off = 0, Red = 1, Green = 2, Yellow = 3 };
Q_DECLARE_METATYPE(LightState)

// The tool's light tower. Every setState() is announced, even when the state stays the same.
class LightTower : public QObject
{
    Q_OBJECT
public:
    explicit LightTower(QObject *parent = nullptr);

    LightState state() const { return m_state; }
    void setState(LightState state);

signals:
    void lightTowerStateChanged(LightState state);

private:
    LightState m_state = LightState::Off;
};
