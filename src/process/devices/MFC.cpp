#include "MFC.h"

#include "DeviceValue.h"

MFC::MFC(int mfcNumber, QObject *parent) : QObject(parent), m_mfcNumber(mfcNumber) {}

QString MFC::recipeFlowText() const { return QString::number(m_recipeFlow, 'f', 2); }
QString MFC::rangeText() const { return QString::number(m_range, 'f', 2); }

void MFC::setRecipeFlow(double recipeFlow)
{
    m_recipeFlow = recipeFlow;
    emit recipeFlowChanged(m_mfcNumber, m_recipeFlow);
}

void MFC::setRecipeFlowFromController(double recipeFlow)
{
    m_recipeFlow = recipeFlow;
    emit recipeFlowRead(m_mfcNumber, m_recipeFlow);
}

void MFC::setActualFlow(double actualFlow)
{
    if (!differs(m_actualFlow, actualFlow))
        return;
    m_actualFlow = actualFlow;
    emit actualFlowChanged(m_mfcNumber, m_actualFlow);
}

void MFC::setRange(double range)
{
    m_range = range;
    emit rangeChanged(m_mfcNumber, m_range);
}

void MFC::setDefaultRecipe(double recipeFlow)
{
    m_defaultRecipe = recipeFlow;
    emit defaultRecipeChanged(m_mfcNumber, m_defaultRecipe);
}
