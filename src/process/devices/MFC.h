#pragma once

#include <QObject>
#include <QString>

// One mass-flow controller: its recipe setpoint, its measured flow and its full-scale range.
// setRecipeFlow() announces a setpoint that must reach the board; setRecipeFlowFromController()
// stores one read back from the board and only updates the views.
class MFC : public QObject
{
    Q_OBJECT
public:
    explicit MFC(int mfcNumber, QObject *parent = nullptr);

    int mfcNumber() const { return m_mfcNumber; }
    QString mfcNumberText() const { return QString::number(m_mfcNumber); }
    double recipeFlow() const { return m_recipeFlow; }
    QString recipeFlowText() const;
    double actualFlow() const { return m_actualFlow; }
    double range() const { return m_range; }
    QString rangeText() const;
    double defaultRecipe() const { return m_defaultRecipe; }

    void setRecipeFlow(double recipeFlow);
    void setRecipeFlowFromController(double recipeFlow);
    void setActualFlow(double actualFlow);
    void setRange(double range);
    void setDefaultRecipe(double recipeFlow);

signals:
    void recipeFlowRead(int mfcNumber, double recipeFlow);
    void recipeFlowChanged(int mfcNumber, double recipeFlow);
    void actualFlowChanged(int mfcNumber, double actualFlow);
    void rangeChanged(int mfcNumber, double range);
    void defaultRecipeChanged(int mfcNumber, double recipeFlow);

private:
    int m_mfcNumber;
    double m_recipeFlow = 0;
    double m_actualFlow = 0;
    double m_range = 100.0;
    double m_defaultRecipe = 0;
};
