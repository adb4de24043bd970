#pragma once

#include "EntryDialog.h"
#include "process/devices/LightTower.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class EngineerOnly;
class MainWindow;
class PlasmaController;
class Configuration;
class QAbstractButton;
class QProgressBar;
class QPushButton;
class QSlider;
class QTextEdit;

namespace Ui {
class MainWindow;
}

// The engineer page: binds the form's widgets to the process controller, the devices, the recipe
// and the stage, and shows what their signals report. It holds no process state of its own.
class EngineerTab : public QObject
{
    Q_OBJECT
public:
    // Lines the status box keeps.
    static constexpr int StatusLines = 2000;

    EngineerTab(Ui::MainWindow *form, PlasmaController *controller, MainWindow *window, QObject *parent = nullptr);
    ~EngineerTab() override;

    void setUserLevel(bool engineer);
    EngineerOnly *engineerOnly() const { return m_engineerOnly; }
    void appendStatus(const QString &text);
    void setNumberOfMFCs(int numMFCs);
    EntryDialog *inputDialog() const { return m_inputDialog; }

    // Displays, each fed by one signal (the main window makes the connections).
    void showRecipeFlow(int mfcNumber, double recipeFlow);
    void showActualFlow(int mfcNumber, double actualFlow);
    void showRecipeWatts(int watts);
    void showForwardWatts(int watts);
    void showReflectedWatts(int watts);
    void showTuner1Position(int tunerNum, double actualPosition);
    void showTuner2Position(int tunerNum, double actualPosition);
    void showAutoTune(int tunerNum, bool autoTune);
    void showHeadTemperature();
    void showPlasmaState(bool plasmaActive);
    void showLightTower(LightState state);
    void showThickness();
    void showGap();
    void showOverlap();
    void showSpeed();
    void showCycles();
    void showXLimits();
    void showYLimits();
    void showAxisPositions();
    void showVacuum(bool state);
    void showPins(bool state);
    void onInitDone();
    void onHomingStarted();
    void onHomingDone();
    void onScanStarted();
    void onScanDone();
    void onScanEnded(bool completed);
    void onJoystickStateChanged(bool state);
    void showPlasmaRequest();
    // Clear Fault: the standing fault named, and cleared only when the operator confirms.
    void confirmClearFault();

    // The texts of the value displays: the actual value large, the setpoint small.
    static QString flowText(double actual, double setpoint, const QString &unit);
    static QString powerText(int actual, int setpoint);
    static int flowBarValue(double actual, double range);

private:
    void connectControls();
    // Whether the step the scan would run may be scanned; says why not, when not.
    bool scanAllowed();
    void onClick(QAbstractButton *button, const std::function<void(bool)> &action);
    void openEntry(const QString &key, int mfcNumber = 0);
    void acceptEntry(const QString &fullKey, const QString &text);
    static void setCentredHtml(QTextEdit *edit, const QString &html);
    int percentOfMaxPower(int watts) const;
    void enableTunerJog();

    Ui::MainWindow *m_form;
    PlasmaController *m_controller;
    MainWindow *m_window;
    EntryDialog *m_inputDialog;
    Configuration *m_config;
    bool m_gamepadConnected = false;
    bool m_engineer = false;
    EngineerOnly *m_engineerOnly = nullptr;
    std::optional<LightState> m_shownLight;   // the tower as the lamps show it

    std::array<QPushButton *, 6> m_mfcFlowButtons{};
    std::array<QPushButton *, 6> m_mfcOnButtons{};
    std::array<QPushButton *, 6> m_mfcOffButtons{};
    std::array<QProgressBar *, 6> m_mfcBars{};
    std::array<QSlider *, 6> m_mfcSliders{};
    std::array<QTextEdit *, 6> m_mfcTexts{};
    bool m_mfcButtonsConnected = false;
};
