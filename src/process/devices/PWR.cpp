#include "PWR.h"

#include <cmath>
#include <limits>

PWR::PWR(QObject *parent) : QObject(parent) {}

void PWR::setRecipeWatts(int watts)
{
    m_recipeWatts = watts;
    emit recipeWattsChanged(m_recipeWatts);
}

void PWR::setRecipeWattsFromController(double watts)
{
    // A value that is no number or does not fit an int would make the conversion undefined.
    const double whole = std::trunc(watts);
    if (std::isnan(whole))
        m_recipeWatts = 0;
    else if (whole >= std::numeric_limits<int>::max())
        m_recipeWatts = std::numeric_limits<int>::max();
    else if (whole <= std::numeric_limits<int>::min())
        m_recipeWatts = std::numeric_limits<int>::min();
    else
        m_recipeWatts = static_cast<int>(whole);
    emit updateUIRecipeWatts(m_recipeWatts);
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
