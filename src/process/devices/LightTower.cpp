#include "LightTower.h"

LightTower::LightTower(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<LightState>();
}

void LightTower::setState(LightState state)
{
    m_state = state;
    emit lightTowerStateChanged(m_state);
}
