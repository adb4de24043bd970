#pragma once

#include <QList>
#include <QObject>
#include <QSet>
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
    // A scan value as the views show it: as its text getter gives it, or blank when the step has
    // no value for the key (absent or blank), so that a missing value is never shown as 0.
    QString shownText(const QString &key, int step) const;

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

    // Reads filePath(). False, with the recipe unchanged, when the file is refused (no step
    // count, a bad count, a value that is not one text).
    bool load();
    // Makes the steps read from path the whole recipe: nothing of the previous one is kept.
    void setOpened(const QString &path, const QList<QVariantMap> &steps, const QString &sha256);
    // Writes the steps to fileName; filePath() stays. False, with the reason in errorText, when
    // the file could not be written; an existing file is then left as it was.
    bool save(const QString &fileName, QString *errorText = nullptr) const;
    // The same for the file at `place` inside `folder`, never leaving the folder on the way.
    bool save(const QString &folder, const QString &place, QString *errorText) const;
    // The recipe now is what fileName holds: its file, its fingerprint, nothing edited since.
    void setSaved(const QString &fileName);

    // The steps as the engineer has them (the recipe editor's table collected): they replace
    // the recipe's steps, and step 1 as written from now on.
    void setSteps(const QList<QVariantMap> &steps);
    // Step k as the file (or the last collected table) has it. Unlike stepAt(1), step 1 here is
    // not the live working set that loadStep rewrites.
    QVariantMap writtenStep(int k) const;

    // An engineer's change of a value: logged with its old and new value; for step 1 (the live
    // working set) the key is remembered until the table is collected. Step 0 is the recipe as a
    // whole (its step count).
    void noteEdit(int step, const QString &key, const QString &from, const QString &to);
    bool liveEdited(const QString &key) const { return m_liveEdits.contains(key); }
    // For the record of a run: the SHA-256 of the bytes the recipe was opened from (or last
    // saved to), and whether it was edited since.
    QString sha256() const { return m_sha256; }
    bool editedSinceOpened() const { return m_editedSinceOpened; }

signals:
    void thicknessChanged();
    void gapChanged();
    void overlapChanged();
    void speedChanged();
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
    QVariantMap m_writtenStepOne;
    QSet<QString> m_liveEdits;
    QString m_sha256;
    bool m_editedSinceOpened = false;
    int m_currentStep = 1;
    bool m_autoScan = true;
};
