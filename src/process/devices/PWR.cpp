#include "PWR.h"

#include "DeviceValue.h"

PWR::PWR(QObject *parent) : QObject(parent) {}

void PWR::setRecipeWatts(int watts)
{
    m_recipeWatts = watts;
    emit recipeWattsChanged(m_recipeWatts);
}

void PWR::setRecipeWattsFromController(double watts)
{
    m_recipeWatts = truncatedToInt(watts);
    emit recipeWattsRead(m_recipeWatts);
}

void PWR::setForwardWatts(int watts)
{
    if (watts == m_forwardWatts)
        return;
    m_forwardWatts = watts;
    emit forwardWattsChanged(m_forwardWatts);
}

void PWR::setReflectedWatts(int watts)
{
    if (watts == m_reflectedWatts)
        return;
    m_reflectedWatts = watts;
    emit reflectedWattsChanged(m_reflectedWatts);
}

void PWR::setDefaultRecipe(int watts)
{
    m_defaultRecipe = watts;
    emit defaultRecipeChanged();
}
