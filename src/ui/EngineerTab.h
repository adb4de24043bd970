#pragma once

#include "EntryDialog.h"
#include "ShownState.h"
#include "process/devices/LightTower.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class BatchPrompt;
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
    // Where batches are logged, Start asks for the run's batch ID through prompt first.
    void setBatchPrompt(BatchPrompt *prompt) { m_batchPrompt = prompt; }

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
    // The vacuum and lift-pin toggles show the state the stage is in: the vacuum as its status bit
    // reports it, the pins up or down by where Z is. showVacuum takes a reported state; showPins
    // a pins move that was sent (up when exposed is true), shown until the readings agree.
    void showVacuum(bool state);
    void showPins(bool exposed);
    void showStageToggles();
    // The gas On/Off pairs show whether each gas flows as the board reports it, whoever set it
    // flowing (the pair, a recipe run).
    void showGasStates();
    // A gas flows when its measured flow is above 1 % of the controller's full scale.
    static bool gasFlowing(double actual, double range);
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
    // The name an entry goes by on this tab: the gas's label and "flow" for an MFC, else the
    // button's caption.
    QString entryName(const QString &fullKey, int mfcNumber) const;
    // Where the stage's Z puts the lift pins: up, down, or not known yet.
    std::optional<bool> pinsUpByZ() const;
    void acceptEntry(const QString &fullKey, const QString &text, const QString &name);
    static void setCentredHtml(QTextEdit *edit, const QString &html);
    // Step 1's value for a scan key with its unit; blank when step 1 has none.
    QString scanValueText(const QString &key) const;
    int percentOfMaxPower(int watts) const;
    void enableTunerJog();

    Ui::MainWindow *m_form;
    PlasmaController *m_controller;
    MainWindow *m_window;
    EntryDialog *m_inputDialog;
    BatchPrompt *m_batchPrompt = nullptr;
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
    std::array<ShownState, 6> m_gasShown{};
    ShownState m_vacuumShown;
    ShownState m_pinsDownShown;
};
