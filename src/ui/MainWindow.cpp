#include "MainWindow.h"

#include "SettingsDialog.h"
#include "app/Logger.h"
#include "app/MainLoop.h"
#include "link/SerialInterface.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSplashScreen>
#include <QStatusBar>
#include <QTimer>

MainWindow::MainWindow(MainLoop *mainLoop, QSplashScreen *splash, QWidget *parent)
    : QMainWindow(parent),
      m_statusLabel(new QLabel),
      m_settingsDialog(new SettingsDialog),
      m_splash(splash),
      m_mainLoop(mainLoop),
      m_statusView(new QPlainTextEdit(this))
{
    setWindowTitle(QStringLiteral("TARVEX3 INTERFACE v") + QLatin1String(Version));
    setWindowIcon(QIcon(QStringLiteral(":/images/TarvexCleanAppIcon.png")));
    m_statusView->setReadOnly(true);
    m_statusView->setMaximumBlockCount(200);
    setCentralWidget(m_statusView);
    statusBar()->addWidget(m_statusLabel);
    resize(800, 480);

    SerialInterface *serial = m_controller.serial();
    connect(serial, &SerialInterface::serialClosed, this, &MainWindow::onSerialClosed);
    connect(serial, &SerialInterface::serialOpen, this, &MainWindow::onSerialOpen);
    connect(serial, &SerialInterface::readTimeoutError, this, &MainWindow::readTimeoutError);
    connect(m_mainLoop, &MainLoop::runMainStateMachine, this, &MainWindow::runMainStateMachine);

    QTimer::singleShot(50, this, &MainWindow::openMainPort);
}

MainWindow::~MainWindow()
{
    Logger::info(QStringLiteral("Shutting Down -------------------"));
    m_mainLoop->stop();
    m_splash = nullptr;
    delete m_settingsDialog;
    delete m_mainLoop;
    Logger::info(QStringLiteral("~MainWindow()"));
    delete m_statusLabel;
    Logger::clean();
}

void MainWindow::openMainPort()
{
    SerialSettings settings = m_settingsDialog->settings();
    const QString configuredPort = m_config.value(QStringLiteral("SERIAL_PORT"));
    if (!configuredPort.isEmpty())
        settings.name = configuredPort;
    if (!m_controller.openPort(settings)) {
        const QString error = m_controller.errorString();
        m_statusLabel->setText(QStringLiteral("Open error:  ") + error);
        showWindow();
        QMessageBox::critical(this, QStringLiteral("Error:  "), error);
        return;
    }
    m_statusLabel->setText(QStringLiteral("Connected to %1 : %2, %3, %4, %5, %6")
                               .arg(settings.name, settings.baudRateText, settings.dataBitsText,
                                    settings.parityText, settings.stopBitsText, settings.flowControlText));
}

void MainWindow::onSerialOpen()
{
    const QString installed = m_controller.exchange(QStringLiteral("$22000D%"));
    m_stageInstalled = installed.size() < 9 || installed.at(7) != QLatin1Char('0');
    if (m_stageInstalled)
        m_controller.exchange(QStringLiteral("$A9%"));
    m_controller.exchange(QStringLiteral("$90%"));
    m_polling = m_controller.isOpen();
}

void MainWindow::onSerialClosed()
{
    m_statusLabel->setText(QStringLiteral("Disconnected"));
    m_polling = false;
}

void MainWindow::readTimeoutError(QString lastCommand)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Error: "),
                    QStringLiteral("Read timeout on command ") + lastCommand + QStringLiteral(". Press OK to exit"),
                    QMessageBox::Ok, this, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    if (box.exec() == QMessageBox::Ok)
        QApplication::quit();
}

void MainWindow::runMainStateMachine()
{
    if (!m_polling)
        return;
    // A tick delivered while a response is still being read waits for the next one.
    if (m_controller.serial()->isBusy())
        return;
    if (++m_pollTickCount <= 4)
        return;
    m_pollTickCount = 0;
    pollCycle();
}

void MainWindow::pollCycle()
{
    const QString status = m_controller.exchange(QStringLiteral("$91%"));
    QString line = status;
    if (m_stageInstalled && m_controller.isOpen())
        line += QStringLiteral("   ") + m_controller.exchange(QStringLiteral("$C0%"));
    if (!line.trimmed().isEmpty())
        m_statusView->appendPlainText(line);
    showWindow();
}

void MainWindow::showWindow()
{
    if (isVisible())
        return;
    if (m_splash)
        m_splash->finish(this);
    show();
}
