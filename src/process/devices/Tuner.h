#pragma once

#include <QObject>
#include <QString>

// One tuning capacitor of the matching network (C1 or C2): position setpoint and measured
// position in percent, and whether it tunes automatically.
class Tuner : public QObject
{
    Q_OBJECT
public:
    explicit Tuner(int tunerNum, QObject *parent = nullptr);

    int tunerNum() const { return m_tunerNum; }
    double actualPosition() const { return m_actualPosition; }
    double recipePosition() const { return m_recipePosition; }
    QString recipePositionText() const;
    double defaultRecipe() const { return m_defaultRecipe; }
    bool autoTune() const { return m_autoTune; }

    void setActualPosition(double position);
    void setRecipePosition(double position);
    void setRecipePositionFromController(double position);
    void setDefaultRecipe(double position);
    void setAutoTune(bool autoTune);
    void setAutoTuneFromController(bool autoTune);
    void toggleAutoTune();

signals:
    void recipePositionChanged(int tunerNum, double recipePosition);
    void recipePositionRead(int tunerNum, double m_recipePosition);
    void actualPositionChanged(int tunerNum, double actualPosition);
    void defaultRecipeChanged(int tunerNum, double defaultRecipe);
    void autoTuneChanged(int tunerNum, bool autoTune);
    void autoTuneRead(int tunerNum, bool autoTune);

private:
    double m_actualPosition = 0;
    double m_recipePosition = 0;
    double m_defaultRecipe = 0;
    bool m_autoTune = false;
    int m_tunerNum;
};
