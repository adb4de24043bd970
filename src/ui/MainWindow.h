#pragma once

#include "app/Configuration.h"
#include "app/Version.h"
#include "process/PollCycle.h"
#include "process/PlasmaController.h"
#include "process/TrendRecorder.h"
#include "stage/GamepadController.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <QState>
#include <QStateMachine>

class AlarmListView;
class AlarmLog;
class AlarmWatch;
class EngineerTab;
class MainLoop;
class PasswordDialog;
class QFileDialog;
class QLabel;
class QSplashScreen;
class QTimer;
class RecipeTab;
class RunPanel;
class RunProgress;
class RunHistoryView;
class RunRecorder;
class SettingsDialog;
class TrendSources;
class TrendView;

namespace Ui {
class MainWindow;
}

// The hub of the program: opens the port, runs the start-up sequence, drives all polling through
// its main state machine (one step per 100 ms heartbeat tick, a poll cycle every fifth), shows
// connection loss, read timeouts and aborts, and opens and saves recipes.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr const char *Version = AppVersion::Text;

    MainWindow(MainLoop *mainLoop, QSplashScreen *splash, QWidget *parent = nullptr);
    ~MainWindow() override;

    void onSerialOpen();
    void onSerialClosed();
    void startupReadout();
    void updateClock();
    void setEngineerMode();
    void setOperatorMode();
    void updateRecipeFromTable();

    // For the views and tests.
    Ui::MainWindow *form() const { return ui; }
    PlasmaController *controller() { return &m_controller; }
    EngineerTab *engineerTab() const { return m_engineerTab; }
    RecipeTab *recipeTab() const { return m_recipeTab; }
    RunPanel *runPanel() const { return m_runPanel; }
    RunProgress *runProgress() const { return m_runProgress; }
    RunRecorder *runRecorder() const { return m_runRecorder; }
    RunHistoryView *historyView() const { return m_historyView; }
    PasswordDialog *passwordDialog() const { return m_passwordDialog; }
    QLabel *statusLabel() const { return m_statusLabel; }
    AlarmLog *alarmLog() const { return m_alarmLog.get(); }
    AlarmListView *alarmView() const { return m_alarmView; }
    TrendRecorder *trendRecorder() { return &m_trendRecorder; }
    TrendView *trendView() const { return m_trendView; }
    QString mainState() const;
    static QString baseTitle();

signals:
    void MSM_TransitionPolling();
    void MSM_TransitionStartup();
    void MSM_TransitionShutdown();
    void MSM_TransitionIdle();
    // The program should end (a confirmed read-timeout or shutdown box, or the window closed);
    // main() ends the event loop on it.
    void quitRequested();
    // A poll cycle has run, in nsecs of wall time (boxes it opened included).
    void pollCycleDone(qint64 nsecs);

public slots:
    void setInitialUIState();
    void showAbortMessageBox(QString message, bool shutdown);
    void openMainPort();
    void closeMainPort();
    void readTimeoutError(QString lastCommand);
    void showBoardAnswering(bool inStep);
    void showBoardSlow(bool slow);
    void runMainStateMachine();
    void ISM_Done();
    void startupTimeout();
    void RecipeOpen();
    void RecipeSave();
    void RecipeSaveAs();
    void userEnteredPassword();
    void displayPasswordDialog();
    void SaveRecipeFileSelected(QString file);
    void OpenRecipeFileSelected(QString file);

private slots:
    void tabWidget_currentChanged(int index);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    SerialSettings portSettings() const;
    void pollCycle();
    void pollStep();
    void showWindow();
    void sayConfigurationProblems();
    void showLinkState();
    // The program ends: the interlock first, then quitRequested().
    void endProgram();
    void autoInitialise();
    void wireEngineerTab();
    void wireRecipeTab();
    void wireTrends();
    static QString baseName(const QString &file);

    Ui::MainWindow *ui;
    QLabel *m_statusLabel;
    PasswordDialog *m_passwordDialog;
    SettingsDialog *m_settingsDialog;
    PlasmaController m_controller;
    TrendRecorder m_trendRecorder;
    TrendSources *m_trendSources = nullptr;
    TrendView *m_trendView = nullptr;
    GamepadController m_gamepad;
    Configuration m_config;
    QStateMachine m_mainStateMachine;
    QState *m_startup, *m_idle, *m_polling, *m_shutdown;
    QSplashScreen *m_splash;
    MainLoop *m_mainLoop;
    EngineerTab *m_engineerTab = nullptr;
    RecipeTab *m_recipeTab = nullptr;
    RunProgress *m_runProgress = nullptr;
    RunPanel *m_runPanel = nullptr;
    RunRecorder *m_runRecorder = nullptr;
    RunHistoryView *m_historyView = nullptr;
    int m_currentTab = 0;
    int m_previousTab = 0;
    bool m_stageInstalled = false;
    bool m_autoInit = false;
    QTimer *m_startupTimer;
    QFileDialog *m_openRecipeDialog = nullptr;
    QFileDialog *m_saveRecipeDialog = nullptr;

    int m_startupDelayTicks = 0;
    int m_pollTickCount = 0;
    std::unique_ptr<PollCycle> m_pollCycle;
    bool m_firstShow = true;
    bool m_windowShown = false;
    QString m_connectedText;
    QPointer<QMessageBox> m_configurationBox;
    QString m_autoInitHeldBy;   // why the automatic initialisation waits, as last said
    // The alarm record (after m_controller: it goes first), what feeds it and its tab.
    std::unique_ptr<AlarmLog> m_alarmLog;
    std::unique_ptr<AlarmWatch> m_alarmWatch;
    AlarmListView *m_alarmView = nullptr;
};
