#pragma once

#include <QObject>
#include <QString>

// The RF generator: power setpoint, measured forward and reflected power, and the maximum
// forward power the board reports. Powers are whole watts.
class PWR : public QObject
{
    Q_OBJECT
public:
    explicit PWR(QObject *parent = nullptr);

    int recipeWatts() const { return m_recipeWatts; }
    QString recipeWattsText() const { return QString::number(m_recipeWatts); }
    int forwardWatts() const { return m_forwardWatts; }
    int reflectedWatts() const { return m_reflectedWatts; }
    int defaultRecipe() const { return m_defaultRecipe; }
    int maxForwardWatts() const { return m_maxForwardWatts; }
    QString maxForwardWattsText() const { return QString::number(m_maxForwardWatts); }

    void setRecipeWatts(int watts);
    // A setpoint read back from the board; its fraction is dropped.
    void setRecipeWattsFromController(double watts);
    void setForwardWatts(int watts);
    void setReflectedWatts(int watts);
    void setDefaultRecipe(int watts);
    void setMaxForwardWatts(int watts) { m_maxForwardWatts = watts; }

signals:
    void recipeWattsRead(int watts);
    void recipeWattsChanged(int watts);
    void forwardWattsChanged(int watts);
    void reflectedWattsChanged(int watts);
    void defaultRecipeChanged();

private:
    int m_recipeWatts = 0;
    int m_forwardWatts = 0;
    int m_reflectedWatts = 0;
    int m_defaultRecipe = 0;
    int m_maxForwardWatts = 0;
};
