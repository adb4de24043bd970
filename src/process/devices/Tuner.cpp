#include "Tuner.h"

#include "DeviceValue.h"

Tuner::Tuner(int tunerNum, QObject *parent) : QObject(parent), m_tunerNum(tunerNum) {}

QString Tuner::recipePositionText() const { return QString::number(m_recipePosition, 'f', 2); }

void Tuner::setActualPosition(double position)
{
    if (!differs(m_actualPosition, position))
        return;
    m_actualPosition = position;
    emit actualPositionChanged(m_tunerNum, m_actualPosition);
}

void Tuner::setRecipePosition(double position)
{
    m_recipePosition = position;
    emit recipePositionChanged(m_tunerNum, m_recipePosition);
}

void Tuner::setRecipePositionFromController(double position)
{
    m_recipePosition = position;
    emit recipePositionRead(m_tunerNum, m_recipePosition);
}

void Tuner::setDefaultRecipe(double position)
{
    m_defaultRecipe = position;
    emit defaultRecipeChanged(m_tunerNum, m_defaultRecipe);
}

void Tuner::setAutoTune(bool autoTune)
{
    m_autoTune = autoTune;
    emit autoTuneChanged(m_tunerNum, m_autoTune);
}

void Tuner::setAutoTuneFromController(bool autoTune)
{
    m_autoTune = autoTune;
    emit autoTuneRead(m_tunerNum, m_autoTune);
}

void Tuner::toggleAutoTune()
{
    setAutoTune(!m_autoTune);
}
