#include "PlasmaHead.h"

PlasmaHead::PlasmaHead(QObject *parent) : QObject(parent) {}

void PlasmaHead::setSlitLength(double length)
{
    m_slitLength = length;
    emit headSlitLengthChanged();
}

void PlasmaHead::setSlitWidth(double width)
{
    m_slitWidth = width;
    emit headSlitWidthChanged();
}

void PlasmaHead::setTemperature(double temperature)
{
    m_temperature = temperature;
    emit headTemperatureChanged();
}
