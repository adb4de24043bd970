#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

// One process recipe: steps 1..N, each a map from recipe key to value (text or number; every
// reader converts, so text that is no number reads as 0). Step 1 doubles as the live working set
// of the scan parameters: loadStep(n) copies step n's scan values into it.
class PlasmaRecipe : public QObject
{
    Q_OBJECT
public:
    explicit PlasmaRecipe(QObject *parent = nullptr);

    double thickness(int step) const;
    double gap(int step) const;
    double overlap(int step) const;
    double speed(int step) const;
    double xMin(int step) const;
    double xMax(int step) const;
    double yMin(int step) const;
    double yMax(int step) const;
    int cycles(int step) const;
    bool purge(int step) const;

    QString thicknessText(int step) const;
    QString gapText(int step) const;
    QString overlapText(int step) const;
    QString speedText(int step) const;
    QString xMinText(int step) const;
    QString xMaxText(int step) const;
    QString yMinText(int step) const;
    QString yMaxText(int step) const;
    QString cyclesText(int step) const;

    void setThickness(double value, int step);
    void setGap(double value, int step);
    void setOverlap(double value, int step);
    void setSpeed(double value, int step);
    void setXMin(double value, int step);
    void setXMax(double value, int step);
    void setYMin(double value, int step);
    void setYMax(double value, int step);
    void setCycles(int value, int step);

    bool autoScan() const { return m_autoScan; }
    void setAutoScan(bool autoScan) { m_autoScan = autoScan; }
    int currentStep() const { return m_currentStep; }
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString &path) { m_filePath = path; }

    int stepCount() const { return m_steps.size() - 1; }
    QList<QVariantMap> stepList() const { return m_steps; }
    QVariantMap stepAt(int index) const { return m_steps.value(index); }
    void clearSteps();
    void appendStep(const QVariantMap &step);

    // Copies step n's scan keys into step 1, one setter (and signal) per key in key order.
    void loadStep(int n);

    // Reads filePath(). False, with the recipe unchanged, when the file is missing or has no
    // usable step count.
    bool load();
    // Writes the steps to fileName; filePath() stays. False, with the reason in errorText, when
    // the file could not be written; an existing file is then left as it was.
    bool save(const QString &fileName, QString *errorText = nullptr) const;

signals:
    void thicknessChanged();
    void gapChanged();
    void overlapChanged();
    void speedChanged();
    void autoScanChanged();
    void xLimitsChanged();
    void yLimitsChanged();
    void cyclesChanged();

private:
    QVariant valueOf(const QString &key, int step) const;
    double number(const QString &key, int step) const;
    void store(const QString &key, const QVariant &value, int step);
    void storeAndAnnounce(const QString &key, const QVariant &value, int step, void (PlasmaRecipe::*changed)());

    QString m_filePath;
    QList<QVariantMap> m_steps;
    int m_currentStep = 1;
    bool m_autoScan = true;
};
