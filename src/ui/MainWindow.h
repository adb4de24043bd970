#pragma once

#include "app/Configuration.h"
#include "process/PlasmaController.h"

#include <QMainWindow>

class MainLoop;
class QLabel;
class QPlainTextEdit;
class QSplashScreen;
class SettingsDialog;

// The operator's window. Opens the main port 50 ms after construction, tells the board it is
// connected and polls its status every fifth heartbeat tick (500 ms).
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr const char *Version = "02.00.2";

    MainWindow(MainLoop *mainLoop, QSplashScreen *splash, QWidget *parent = nullptr);
    ~MainWindow() override;

public slots:
    void openMainPort();
    void readTimeoutError(QString lastCommand);
    void runMainStateMachine();

private:
    void onSerialOpen();
    void onSerialClosed();
    void pollCycle();
    void showWindow();

    QLabel *m_statusLabel;
    SettingsDialog *m_settingsDialog;
    PlasmaController m_controller;
    Configuration m_config;
    QSplashScreen *m_splash;
    MainLoop *m_mainLoop;
    QPlainTextEdit *m_statusView;
    bool m_polling = false;
    bool m_stageInstalled = false;
    int m_pollTickCount = 0;
};
