#pragma once

#include "core/Version.h"
#include "link/SerialSettings.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <memory>

class AlarmBanner;
class AlarmListView;
class AlarmLog;
class AlarmSound;
class BatchPrompt;
class DialogShield;
class Configuration;
class GamepadController;
class LinkRecovery;
class PlasmaController;
class TrendRecorder;
class StaleDisplay;
class Supervisor;
class EngineerTab;
class MainLoop;
class OperatorSession;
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
class TrendView;

namespace Ui {
class MainWindow;
}

// The program's window: shows what the tool's parts (made by the program's composition and handed
// in) say and forwards what the operator does. Opens the port and hands the board's start-up and
// polling to the Supervisor, shows connection loss and the board's events (on the alarm banner,
// not in boxes that hold the program), opens the line again when it was lost, closes safely, and
// opens and saves recipes.
// No fault of the tool or of the link ends the program: only the operator's close (or a
// termination signal) does, and only after what runs has been stopped.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr const char *Version = AppVersion::Text;

    // What the window shows and drives; they outlive it. The supervisor keeps the records
    // (Supervisor::keepRecords has been called): the window shows them.
    struct Parts {
        Configuration &config;
        PlasmaController &controller;
        Supervisor &supervisor;
        GamepadController &gamepad;
    };

    MainWindow(const Parts &parts, MainLoop *mainLoop, QSplashScreen *splash, QWidget *parent = nullptr);
    ~MainWindow() override;

    void onSerialOpen();
    void onSerialClosed();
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
    AlarmBanner *banner() const { return m_banner; }
    OperatorSession *session() const { return m_session; }
    AlarmSound *alarmSound() const { return m_alarmSound; }
    LinkRecovery *linkRecovery() const { return m_linkRecovery; }
    StaleDisplay *staleDisplay() const { return m_staleDisplay; }
    BatchPrompt *batchPrompt() const { return m_batchPrompt; }
    // A sequence runs or the plasma is on: closing asks first.
    bool runInProgress();
    QLabel *statusLabel() const { return m_statusLabel; }
    AlarmLog *alarmLog() const { return m_alarmLog; }
    AlarmListView *alarmView() const { return m_alarmView; }
    TrendRecorder *trendRecorder() const;
    TrendView *trendView() const { return m_trendView; }
    QString mainState() const;
    static QString baseTitle();

signals:
    // The program should end (the window closed, Exit, a termination signal), what ran stopped;
    // main() ends the event loop on it.
    void quitRequested();
    // A poll cycle has run, in nsecs of wall time (boxes it opened included).
    void pollCycleDone(qint64 nsecs);

public slots:
    void setInitialUIState();
    void openMainPort();
    void closeMainPort();
    void readTimeoutError(QString lastCommand);
    void showBoardAnswering(bool inStep);
    void showBoardSlow(bool slow);
    void startupTimeout();
    void RecipeOpen();
    void RecipeSave();
    void RecipeSaveAs();
    void userEnteredPassword();
    void showUserLevel(bool engineer);
    void displayPasswordDialog();
    void SaveRecipeFileSelected(QString file);
    void OpenRecipeFileSelected(QString file);
    // The window's close and Exit: during a run the operator is asked first ("A run is in
    // progress. Stop it and close?"); then closeSafely().
    void requestClose();
    // Ends the program without asking (a termination signal, or the operator's yes): once the
    // exchange under way is over, the plasma is switched off and the stage stopped (their answers
    // waited for, at most the watchdog's time each), a run under way is recorded as ended for
    // `reason`, and then the program ends.
    void closeSafely(const QString &reason = QStringLiteral("program closed"));

private slots:
    void tabWidget_currentChanged(int index);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    SerialSettings portSettings() const;
    // The start is over (see Supervisor::startupOver): the window shows.
    void startupOver();
    void showWindow();
    void sayConfigurationProblems();
    void showLinkState();
    // The program ends: the interlock first, then quitRequested().
    void endProgram(const QString &reason);
    void quit();
    void wireAlarms();
    // The line is closed by a fault (or would not open): the program keeps its window and tries
    // to open it again.
    void lineLost(const QString &statusText);
    void wireEngineerTab();
    void wireRecipeTab();
    void wireSession();
    void fitToScreen();
    void showFileDialog(QFileDialog *dialog);
    void wireTrends();
    static QString baseName(const QString &file);

    Ui::MainWindow *ui;
    QLabel *m_statusLabel;
    PasswordDialog *m_passwordDialog;
    SettingsDialog *m_settingsDialog;
    Configuration &m_config;
    PlasmaController &m_controller;
    Supervisor *m_supervisor;
    GamepadController &m_gamepad;
    TrendView *m_trendView = nullptr;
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
    QTimer *m_startupTimer;
    QFileDialog *m_openRecipeDialog = nullptr;
    QFileDialog *m_saveRecipeDialog = nullptr;

    bool m_firstShow = true;
    bool m_windowShown = false;
    QString m_connectedText;
    QPointer<QMessageBox> m_configurationBox;
    // The alarm record (the supervisor's) and the alarms' tab.
    AlarmLog *m_alarmLog = nullptr;
    AlarmListView *m_alarmView = nullptr;
    AlarmBanner *m_banner = nullptr;
    OperatorSession *m_session = nullptr;
    DialogShield *m_shield = nullptr;
    AlarmSound *m_alarmSound = nullptr;
    LinkRecovery *m_linkRecovery = nullptr;
    StaleDisplay *m_staleDisplay = nullptr;
    BatchPrompt *m_batchPrompt = nullptr;
    bool m_closing = false;        // closeSafely() has begun: the window may go
    bool m_quitting = false;       // quitRequested() has been said
    QPointer<QMessageBox> m_closeBox;   // "A run is in progress. Stop it and close?", while up
    bool m_lineLost = false;       // the line was lost (or never opened) since it was last open
};
