#include "MainWindow.h"

#include "AlarmBanner.h"
#include "AlarmListView.h"
#include "AlarmSound.h"
#include "BatchPrompt.h"
#include "DialogShield.h"
#include "EngineerTab.h"
#include "StaleDisplay.h"
#include "PasswordDialog.h"
#include "RecipeTab.h"
#include "OperatorSession.h"
#include "RunHistoryView.h"
#include "RunPanel.h"
#include "SettingsDialog.h"
#include "TouchKeypad.h"
#include "TrendView.h"
#include "core/Configuration.h"
#include "core/Format.h"
#include "core/Logger.h"
#include "core/MainLoop.h"
#include "core/PasswordCheck.h"
#include "core/Paths.h"
#include "link/SerialInterface.h"
#include "records/AlarmLog.h"
#include "process/AlarmWatch.h"
#include "process/PlasmaController.h"
#include "process/Supervisor.h"
#include "process/LinkRecovery.h"
#include "process/RunProgress.h"
#include "process/RunRecorder.h"
#include "process/RecordKeepers.h"
#include "recipe/PlasmaRecipe.h"
#include "records/TrendRecorder.h"
#include "stage/GamepadController.h"
#include "recipe/RecipeFile.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QDate>
#include <QElapsedTimer>
#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QSplashScreen>
#include <QTime>
#include <QScreen>
#include <QTimer>

#include <utility>


MainWindow::MainWindow(const Parts &parts, MainLoop *mainLoop, QSplashScreen *splash, QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui::MainWindow),
      m_statusLabel(new QLabel),
      m_passwordDialog(new PasswordDialog(this)),
      m_settingsDialog(new SettingsDialog),
      m_config(parts.config),
      m_controller(parts.controller),
      m_supervisor(&parts.supervisor),
      m_gamepad(parts.gamepad),
      m_splash(splash),
      m_mainLoop(mainLoop),
      m_startupTimer(new QTimer)
{
    ui->setupUi(this);
    statusBar()->addWidget(m_statusLabel);

    m_engineerTab = new EngineerTab(ui, &m_controller, this);
    m_recipeTab = new RecipeTab(ui, &m_controller, this);
    setWindowTitle(baseTitle());

    SerialInterface *serial = m_controller.serial();
    connect(m_passwordDialog, &PasswordDialog::userEnteredPassword, this, &MainWindow::userEnteredPassword);
    // Entry by touch: letters in the password dialog, where the site asks for it.
    if (TouchKeypad::wanted(m_config))
        m_passwordDialog->addKeypad();
    connect(serial, &SerialInterface::serialClosed, this, &MainWindow::onSerialClosed);
    connect(serial, &SerialInterface::serialOpen, this, &MainWindow::onSerialOpen);
    connect(serial, &SerialInterface::readTimeoutError, this, &MainWindow::readTimeoutError);
    connect(serial, &SerialInterface::answersInStepChanged, this, &MainWindow::showBoardAnswering);
    connect(serial, &SerialInterface::answersSlowChanged, this, &MainWindow::showBoardSlow);
    connect(m_supervisor, &Supervisor::startupOver, this, &MainWindow::startupOver);
    connect(m_supervisor, &Supervisor::statusMessage, m_engineerTab, &EngineerTab::appendStatus);
    connect(m_supervisor, &Supervisor::pollCycleDone, this, [this] {
        updateClock();
        if (m_controller.stageInstalled())
            m_runProgress->update();
    });
    connect(m_supervisor, &Supervisor::pollCycleDone, this, &MainWindow::pollCycleDone);
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &MainWindow::tabWidget_currentChanged);
    wireEngineerTab();
    wireRecipeTab();
    wireSession();
    RecordKeepers *records = m_supervisor->records();
    m_alarmLog = records->alarmLog();
    m_runRecorder = records->runRecorder();
    m_batchPrompt = new BatchPrompt(records->batchLogging(), m_config, this, this);
    m_engineerTab->setBatchPrompt(m_batchPrompt);
    connect(m_batchPrompt, &BatchPrompt::said, m_engineerTab, &EngineerTab::appendStatus);
    m_alarmView = new AlarmListView(m_alarmLog, this);
    m_alarmView->placeIn(ui->tabWidget);
    m_linkRecovery = new LinkRecovery(m_controller, [this] { return portSettings(); }, this);
    wireAlarms();
    m_historyView = new RunHistoryView(m_runRecorder->history());
    ui->tabWidget->addTab(m_historyView, QStringLiteral("History"));
    connect(m_runRecorder, &RunRecorder::recorded, m_historyView, &RunHistoryView::addRecord);
    m_runRecorder->setWho([this] { return m_alarmView->userLevel(); });
    // An export that could not be written: said there, and an alarm (the operator may not be
    // looking at the History tab when a long one fails).
    connect(m_historyView, &RunHistoryView::exported, this, [this](int count, const QString &path, const QString &why) {
        if (count < 0)
            m_alarmLog->record(AlarmCatalogue::ExportWrite,
                               QStringLiteral("The run history could not be exported to %1: %2").arg(path, why));
    });
    // Each run's record carries the duration the run-time model gave it as it started.
    m_runRecorder->setExpectedDuration(
        [this] { return m_runProgress->expectedSeconds(m_controller.recipe()->currentStep()).value_or(-1); });
    wireTrends();

    QTimer::singleShot(50, this, &MainWindow::openMainPort);
    m_startupTimer->setSingleShot(true);
    m_startupTimer->setInterval(30000);
    connect(m_startupTimer, &QTimer::timeout, this, &MainWindow::startupTimeout);
    m_startupTimer->start();
    m_runProgress = new RunProgress(m_controller, this);
    m_runProgress->setFastReadingSeconds(m_supervisor->fastReadingSeconds());
    m_runPanel = new RunPanel(ui, &m_controller, m_runProgress, this);
    QTimer::singleShot(0, this, &MainWindow::sayConfigurationProblems);
    // The game controller's start-up takes a moment: it is done while the board's start-up delay
    // runs, not before the port is opened.
    QTimer::singleShot(200, this, [this] { m_gamepad.init(); });

    const QString recipes = Paths::recipeDir();
    for (const QString &name : RecipeFile::removeStaleSaveFiles(recipes))
        Logger::info(QStringLiteral("Removed what an interrupted save left behind: ") + name);
    const QString filter = QStringLiteral("Recipe Files (*.rcp)");
    m_openRecipeDialog = new QFileDialog(this, QStringLiteral("Open Recipe File"), recipes, filter);
    m_openRecipeDialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_openRecipeDialog->setOption(QFileDialog::DontUseNativeDialog);
    // Opening is for operators too: from this dialog the recipes cannot be deleted, renamed or
    // folders made beside them (Save As, at engineer level, writes files).
    m_openRecipeDialog->setOption(QFileDialog::ReadOnly);
    // ReadOnly greys Delete and Rename; New Folder (its button and its menu entry) it leaves.
    if (QAction *newFolder = m_openRecipeDialog->findChild<QAction *>(QStringLiteral("qt_new_folder_action")))
        newFolder->setVisible(false);
    if (QWidget *newFolderButton = m_openRecipeDialog->findChild<QWidget *>(QStringLiteral("newFolderButton")))
        newFolderButton->hide();
    // Opening sends the new step's setpoints: queued on the link behind what is there already.
    connect(m_openRecipeDialog, &QFileDialog::fileSelected, this, &MainWindow::OpenRecipeFileSelected);
    m_saveRecipeDialog = new QFileDialog(this, QStringLiteral("Save Recipe"), recipes, filter);
    m_saveRecipeDialog->setAcceptMode(QFileDialog::AcceptSave);
    m_saveRecipeDialog->setDefaultSuffix(QStringLiteral("rcp"));
    m_saveRecipeDialog->setOption(QFileDialog::DontUseNativeDialog);
    connect(m_saveRecipeDialog, &QFileDialog::fileSelected, this, &MainWindow::SaveRecipeFileSelected);
    for (QFileDialog *dialog : {m_openRecipeDialog, m_saveRecipeDialog}) {
        // The files' sizes, kinds and dates as wide as they are, the name taking the rest (left
        // to the dialog, they share the width and show "179…tes" beside an empty half).
        if (auto *files = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
            files->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
            files->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        }
        // A file name typed and confirmed with Enter can leave the name completer's list up after
        // the dialog has closed; it would take the next click on the window.
        connect(dialog, &QDialog::finished, this, [dialog] {
            for (QCompleter *completer : dialog->findChildren<QCompleter *>()) {
                if (completer->popup())
                    completer->popup()->hide();
            }
        });
    }
}

MainWindow::~MainWindow()
{
    Logger::info(QStringLiteral("Shutting Down -------------------"));
    m_mainLoop->stop();
    // The run recorder outlives the window: nothing of the window's is asked after this.
    m_runRecorder->setWho({});
    m_runRecorder->setExpectedDuration({});
    delete m_trendView;
    m_trendView = nullptr;
    delete m_startupTimer;
    m_splash = nullptr;
    delete ui;
    ui = nullptr;
    delete m_settingsDialog;
    delete m_engineerTab;
    delete m_recipeTab;
    delete m_openRecipeDialog;
    delete m_saveRecipeDialog;
    delete m_statusLabel;
    Logger::info(QStringLiteral("~MainWindow()"));
}

QString MainWindow::baseTitle()
{
    return QStringLiteral("TARVEX3 INTERFACE v") + QLatin1String(Version);
}

TrendRecorder *MainWindow::trendRecorder() const
{
    return m_supervisor->records()->trendRecorder();
}

QString MainWindow::mainState() const
{
    return m_supervisor->stateName();
}

void MainWindow::wireEngineerTab()
{
    EngineerTab *t = m_engineerTab;
    PlasmaController *c = &m_controller;
    AxesController *axes = c->axes();
    PlasmaRecipe *recipe = c->recipe();
    connect(c, &PlasmaController::mfcCountRead, t, &EngineerTab::setNumberOfMFCs);
    connect(c->lightTower(), &LightTower::lightTowerStateChanged, t, &EngineerTab::showLightTower);
    connect(axes, &AxesController::positionsRead, t, &EngineerTab::showAxisPositions);
    connect(axes, &AxesController::stageMessage, t, &EngineerTab::appendStatus);
    connect(&m_gamepad, &GamepadController::joystickStateChanged, t, &EngineerTab::onJoystickStateChanged);
    connect(axes, &AxesController::vacStateChanged, t, &EngineerTab::showVacuum);
    connect(axes, &AxesController::pinsStateChanged, t, &EngineerTab::showPins);
    connect(axes, &AxesController::initialisationDone, t, &EngineerTab::onInitDone);
    connect(axes, &AxesController::homingStarted, t, &EngineerTab::onHomingStarted);
    connect(axes, &AxesController::homingDone, t, &EngineerTab::onHomingDone);
    connect(c, &PlasmaController::scanStarted, t, &EngineerTab::onScanStarted);
    connect(c, &PlasmaController::scanDone, t, &EngineerTab::onScanDone);
    connect(c, &PlasmaController::scanEnded, t, &EngineerTab::onScanEnded);
    connect(c->interlock(), &Interlock::message, t, &EngineerTab::appendStatus);
    connect(c, &PlasmaController::scanMessage, t, &EngineerTab::appendStatus);
    connect(c, &PlasmaController::collisionPassMessage, t, &EngineerTab::appendStatus);
    connect(c, &PlasmaController::plasmaStateChanged, t, &EngineerTab::showPlasmaState);
    connect(c->head(), &PlasmaHead::headTemperatureChanged, t, &EngineerTab::showHeadTemperature);
    connect(c->pwr(), &PWR::reflectedWattsChanged, t, &EngineerTab::showReflectedWatts);
    connect(c->pwr(), &PWR::recipeWattsRead, t, &EngineerTab::showRecipeWatts);
    connect(c->pwr(), &PWR::recipeWattsChanged, t, &EngineerTab::showRecipeWatts);
    connect(c->pwr(), &PWR::forwardWattsChanged, t, &EngineerTab::showForwardWatts);
    connect(c->tuner1(), &Tuner::actualPositionChanged, t, &EngineerTab::showTuner1Position);
    connect(c->tuner2(), &Tuner::actualPositionChanged, t, &EngineerTab::showTuner2Position);
    connect(c->tuner1(), &Tuner::autoTuneChanged, t, &EngineerTab::showAutoTune);
    connect(c->tuner1(), &Tuner::autoTuneRead, t, &EngineerTab::showAutoTune);
    connect(recipe, &PlasmaRecipe::thicknessChanged, t, &EngineerTab::showThickness);
    connect(recipe, &PlasmaRecipe::gapChanged, t, &EngineerTab::showGap);
    connect(recipe, &PlasmaRecipe::overlapChanged, t, &EngineerTab::showOverlap);
    connect(recipe, &PlasmaRecipe::speedChanged, t, &EngineerTab::showSpeed);
    connect(recipe, &PlasmaRecipe::cyclesChanged, t, &EngineerTab::showCycles);
    connect(recipe, &PlasmaRecipe::xLimitsChanged, t, &EngineerTab::showXLimits);
    connect(recipe, &PlasmaRecipe::yLimitsChanged, t, &EngineerTab::showYLimits);
}

void MainWindow::wireTrends()
{
    m_trendView = new TrendView(trendRecorder(), ui->widgetRunTrends);
    ui->widgetRunTrends->layout()->addWidget(m_trendView);
}

void MainWindow::wireAlarms()
{
    // Above the tabs, on every tab; usable while any of the window's dialogs is open.
    m_banner = new AlarmBanner(m_alarmLog, ui->centralwidget);
    ui->verticalLayout_21->insertWidget(0, m_banner);
    m_shield = new DialogShield(this, m_banner);
    m_alarmSound = new AlarmSound(m_alarmLog, m_config, this);
    Interlock *interlock = m_controller.interlock();
    m_banner->setSituation([this, interlock] {
        RecoveryAdvice::Situation situation;
        situation.resetNeededFor = interlock->resetNeededFor();
        situation.doorsOpen = m_controller.axes()->doorState;
        situation.linkDown = !m_controller.isOpen();
        situation.reconnectSeconds = m_linkRecovery->secondsToNextTry();
        situation.estopPressed = m_controller.estopOpen();
        situation.resetAfterDoors = m_controller.doorOpenState() == QLatin1String("Closed");
        return situation;
    });
    connect(m_banner, &AlarmBanner::reconnectRequested, m_linkRecovery, &LinkRecovery::tryNow);
    connect(m_banner, &AlarmBanner::exitRequested, this, &MainWindow::requestClose);
    connect(m_linkRecovery, &LinkRecovery::failed, this, [this](const QString &error) {
        m_statusLabel->setText(QStringLiteral("Disconnected: %1; trying again every %2 s")
                                   .arg(error)
                                   .arg(LinkRecovery::IntervalMs / 1000));
    });
    // The operator's Clear Fault (the only way a laser trip or a seized axis is cleared), pressed
    // in its box, is the acknowledgement of what it cleared.
    connect(interlock, &Interlock::latchedFaultChanged, this, [this](const QString &fault) {
        if (!fault.isEmpty())
            return;
        for (const QString &source : {AlarmCatalogue::LaserTrip, AlarmCatalogue::SeizedAxis})
            m_alarmLog->acknowledgeNewest(source, m_alarmView->userLevel());
    });
    m_staleDisplay = new StaleDisplay(ui, m_engineerTab, &m_controller, this);
    connect(&m_controller, &PlasmaController::doorsClosedAwaitingReset, this, [this] {
        m_engineerTab->appendStatus(QStringLiteral("Doors closed: press Reset to re-initialise the stage and send it to "
                                                   "the load position"));
    });
}

void MainWindow::wireSession()
{
    m_session = new OperatorSession(this);
    QString problem;
    m_session->setIdleSeconds(OperatorSession::idleSecondsFrom(m_config.value(QStringLiteral("AUTO_LOGOFF_S")), &problem));
    if (!problem.isEmpty()) {
        Logger::warning(problem);
        m_engineerTab->appendStatus(problem);
    }
    connect(m_session, &OperatorSession::levelChanged, this, &MainWindow::showUserLevel);
    connect(m_session, &OperatorSession::loggedOffIdle, m_engineerTab, &EngineerTab::appendStatus);
    connect(m_session, &OperatorSession::levelSaid, m_engineerTab, &EngineerTab::appendStatus);
}

void MainWindow::wireRecipeTab()
{
    RecipeTab *t = m_recipeTab;
    PlasmaController *c = &m_controller;
    PlasmaRecipe *recipe = c->recipe();
    connect(c, &PlasmaController::mfcCountRead, t, &RecipeTab::setNumberOfMFCs);
    connect(c->pwr(), &PWR::recipeWattsRead, t, &RecipeTab::showRecipeWatts);
    connect(c->pwr(), &PWR::recipeWattsChanged, t, &RecipeTab::showRecipeWatts);
    connect(c->tuner1(), &Tuner::recipePositionChanged, t, &RecipeTab::showRecipePosition);
    connect(c->tuner2(), &Tuner::recipePositionChanged, t, &RecipeTab::showRecipePosition);
    connect(recipe, &PlasmaRecipe::thicknessChanged, t, &RecipeTab::showThickness);
    connect(recipe, &PlasmaRecipe::gapChanged, t, &RecipeTab::showGap);
    connect(recipe, &PlasmaRecipe::overlapChanged, t, &RecipeTab::showOverlap);
    connect(recipe, &PlasmaRecipe::speedChanged, t, &RecipeTab::showSpeed);
    connect(recipe, &PlasmaRecipe::cyclesChanged, t, &RecipeTab::showCycles);
    connect(recipe, &PlasmaRecipe::xLimitsChanged, t, &RecipeTab::showXLimits);
    connect(recipe, &PlasmaRecipe::yLimitsChanged, t, &RecipeTab::showYLimits);
}

SerialSettings MainWindow::portSettings() const
{
    // The site's SERIAL_PORT, when set, names the port; the dialog gives the rest.
    SerialSettings settings = m_settingsDialog->settings();
    const QString configuredPort = m_config.value(QStringLiteral("SERIAL_PORT"));
    if (!configuredPort.isEmpty())
        settings.name = configuredPort;
    return settings;
}

void MainWindow::openMainPort()
{
    // Only the port the site names: the first port the system happens to list may be anything.
    const bool named = !m_config.value(QStringLiteral("SERIAL_PORT")).isEmpty();
    if (named && m_controller.openPort(portSettings()))
        return;   // onSerialOpen() has run inside the open
    const QString error = named ? m_controller.errorString()
                                : QStringLiteral("No SERIAL_PORT in %1: the board's serial device is not known")
                                      .arg(m_config.filePath());
    Logger::critical(QStringLiteral("Port not opened: ") + error);
    m_statusLabel->setText(QStringLiteral("Open error:  ") + error);
    startupOver();
    // The window stays up with the alarm on the banner; a port that is named is tried again.
    m_supervisor->records()->alarmWatch()->portNotOpened(error);
    if (named) {
        m_lineLost = true;
        m_banner->setLinkDown(true);
        m_staleDisplay->follow();
        m_linkRecovery->start();
    }
    m_supervisor->dropAutoInit();
}

void MainWindow::onSerialOpen()
{
    const bool again = std::exchange(m_lineLost, false);
    m_banner->setLinkDown(false);
    if (again)
        m_engineerTab->appendStatus(QStringLiteral("The board's line is open again: its parameters are read again; "
                                                   "press Reset to re-initialise the stage"));
    // A read timeout during the first exchanges closes the port, and says so after this.
    m_supervisor->lineOpened(again);
    const SerialSettings settings = portSettings();
    m_connectedText = QStringLiteral("Connected to %1 : %2, %3, %4, %5, %6")
                          .arg(settings.name, settings.baudRateText, settings.dataBitsText, settings.parityText,
                               settings.stopBitsText, settings.flowControlText);
    m_statusLabel->setText(m_connectedText);
}

void MainWindow::onSerialClosed()
{
    m_statusLabel->setText(QStringLiteral("Disconnected"));
    m_supervisor->lineClosed();
    if (!m_controller.interlock()->ending() && !m_controller.isOpen())
        lineLost(QStringLiteral("Disconnected: trying to open the line again every %1 s").arg(LinkRecovery::IntervalMs / 1000));
}

void MainWindow::lineLost(const QString &statusText)
{
    m_lineLost = true;
    m_statusLabel->setText(statusText);
    m_banner->setLinkDown(true);
    m_linkRecovery->start();
    m_supervisor->dropAutoInit();
}

void MainWindow::startupOver()
{
    // The window comes up at once, with the banner saying what is wrong (not the splash until
    // the start-up timer).
    m_startupTimer->stop();
    showWindow();
}

void MainWindow::closeMainPort()
{
    if (m_controller.isOpen())
        m_controller.closePort();
}

void MainWindow::updateClock()
{
    if (!ui)
        return;
    ui->lblENGDateTime->setText(clockText(QDateTime::currentDateTime()));
}

namespace {
// The least the window is laid out for: the width of a 1280x800 panel, the height of a 1366x768 one.
constexpr QSize SmallestScreen(1280, 768);
} // namespace

void MainWindow::fitToScreen()
{
    // As shown, once the buttons have their touch size: the window grows as far as the engineer
    // tab needs to show its whole form without scrolling; when the screen has not that room, the
    // window fills the screen (the engineer tab scrolls under the banner and the run strip),
    // never running off its edges.
    const QScreen *where = screen();
    if (!where)
        return;
    const QRect room = where->availableGeometry();
    if (layout())
        layout()->activate();
    QSize wanted = size();
    if (const QWidget *content = ui->scrollEngineer->widget()) {
        const QSize need = content->minimumSizeHint().expandedTo(content->minimumSize());
        const QSize view = ui->scrollEngineer->viewport()->size();
        wanted += QSize(std::max(0, need.width() - view.width()), std::max(0, need.height() - view.height()));
    }
    if (wanted.width() <= room.width() && wanted.height() <= room.height()) {
        if (wanted != size()) {
            resize(wanted);
            Logger::info(QStringLiteral("Screen %1x%2: the window is %3x%4").arg(room.width()).arg(room.height())
                             .arg(wanted.width()).arg(wanted.height()));
        }
        return;
    }
    setGeometry(room);
    setWindowState(windowState() | Qt::WindowMaximized);
    Logger::info(QStringLiteral("Screen %1x%2: the window fills it").arg(room.width()).arg(room.height()));
    if (room.width() < SmallestScreen.width() || room.height() < SmallestScreen.height()) {
        const QString small = QStringLiteral("Screen %1x%2 is smaller than the window is laid out for (%3x%4 at "
                                             "the least): scroll the engineer tab to reach its controls")
                                  .arg(room.width()).arg(room.height())
                                  .arg(SmallestScreen.width()).arg(SmallestScreen.height());
        Logger::warning(small);
        m_engineerTab->appendStatus(small);
    }
}

void MainWindow::showWindow()
{
    // Once only. QSplashScreen::finish() would wait for the window to be exposed while it handles
    // events, and the poll cycles running inside that wait would call this again and nest
    // without end: the window is shown first and the splash simply closed, nothing waits here.
    if (m_windowShown)
        return;
    m_windowShown = true;
    show();
    fitToScreen();
    raise();
    activateWindow();
    if (QSplashScreen *splash = std::exchange(m_splash, nullptr))
        splash->close();
    // The configuration box, still waiting for OK, stays over the window it holds.
    if (m_configurationBox) {
        m_configurationBox->raise();
        m_configurationBox->activateWindow();
    }
}

void MainWindow::startupTimeout()
{
    showWindow();
}

void MainWindow::showBoardAnswering(bool inStep)
{
    // Going out of step is said by the interlock, with what it stopped.
    if (inStep)
        m_engineerTab->appendStatus(QStringLiteral("Board answering in step again"));
    showLinkState();
}

namespace {
// One exchange at a time: a stop waits for the late answer in flight, like everything else.
const QString BoardSlowText =
    QStringLiteral("Board answering slowly: the tool's state is seen late and a stop goes out late");
} // namespace

void MainWindow::showBoardSlow(bool slow)
{
    m_engineerTab->appendStatus(slow ? BoardSlowText : QStringLiteral("Board answering promptly again"));
    showLinkState();
}

void MainWindow::showLinkState()
{
    if (!m_controller.isOpen())
        return;   // the open error or the time-out stands
    const SerialInterface *serial = m_controller.serial();
    if (!serial->answersInStep())
        m_statusLabel->setText(QStringLiteral("Board not answering properly"));
    else if (serial->answersSlow())
        m_statusLabel->setText(BoardSlowText);
    else
        m_statusLabel->setText(m_connectedText);
}

void MainWindow::readTimeoutError(QString lastCommand)
{
    // The line is closed already (serialClosed came first) and being opened again: said on the
    // banner and in the status area, never a box whose only way on is to end the program.
    const QString text = QStringLiteral("Read timeout on command ") + lastCommand + QStringLiteral(" on ") + portSettings().name;
    Logger::critical(text);
    m_engineerTab->appendStatus(text + QStringLiteral(": the line is closed and tried again every %1 s")
                                           .arg(LinkRecovery::IntervalMs / 1000));
}

void MainWindow::setInitialUIState()
{
    // The level as it stands (operator level, unless someone logged on already).
    showUserLevel(m_session->engineer());
}

void MainWindow::sayConfigurationProblems()
{
    // What is wrong in default.cfg is said once, in one box, as the program starts: over the
    // splash, without holding the start-up back until the window is up. A value that cannot be
    // read falls back to the safe side (an unknown status bit holds everything).
    const QStringList problems = m_config.problems();
    if (problems.isEmpty())
        return;
    for (const QString &problem : problems)
        Logger::critical(QStringLiteral("default.cfg: ") + problem);
    // A readable box whatever the file holds: the first ones, and how many more the log names.
    constexpr int Shown = 15;
    QStringList said = problems.mid(0, Shown);
    for (QString &line : said) {
        if (line.size() > 160)
            line = line.left(157) + QStringLiteral("...");
    }
    if (problems.size() > Shown)
        said << QStringLiteral("... and %1 more, all in the log").arg(problems.size() - Shown);
    QMessageBox *box = DialogShield::message(this, QMessageBox::Warning, QStringLiteral("Configuration Error"),
                                             QStringLiteral("%1:\n%2").arg(m_config.filePath(), said.join(QLatin1Char('\n'))));
    // Its OK acknowledges the alarm of a safety input left unknown, which it names.
    connect(box, &QMessageBox::finished, this, [this] {
        if (!m_controller.interlock()->ending())
            m_alarmLog->acknowledgeNewest(AlarmCatalogue::Configuration, m_alarmView->userLevel());
    });
    m_configurationBox = box;
}

void MainWindow::showFileDialog(QFileDialog *dialog)
{
    // Most of the window, so that the files' names, sizes and dates are read whole and several
    // rows of a finger's height are in view.
    dialog->resize(size() * 0.8);
    dialog->show();
}

void MainWindow::RecipeOpen()
{
    showFileDialog(m_openRecipeDialog);
}

void MainWindow::RecipeSave()
{
    SaveRecipeFileSelected(m_controller.recipe()->filePath());
}

void MainWindow::RecipeSaveAs()
{
    showFileDialog(m_saveRecipeDialog);
}

QString MainWindow::baseName(const QString &file)
{
    // The name whole but its ".rcp": etch.v1.rcp and etch.v2.rcp are two recipes, not two "etch".
    const QString name = QFileInfo(file).fileName();
    return name.endsWith(QLatin1String(".rcp"), Qt::CaseInsensitive) ? name.chopped(4) : name;
}

void MainWindow::OpenRecipeFileSelected(QString file)
{
    QString problem;
    // A refused file is said in the status area too, where a successful open is said.
    const auto refuse = [this](const QString &title, const QString &text) {
        m_engineerTab->appendStatus(text);
        DialogShield::message(this, QMessageBox::Critical, title, text);
    };
    switch (m_controller.openRecipe(file, &problem)) {
    case PlasmaController::OpenResult::NoStepCount:
        refuse(QStringLiteral("File Error:"), baseName(file) + QStringLiteral(" is an invalid recipe file, no step count found"));
        return;
    case PlasmaController::OpenResult::InvalidFile:
        refuse(QStringLiteral("File Error:"), baseName(file) + QStringLiteral(" is an invalid recipe file, ") + problem);
        return;
    case PlasmaController::OpenResult::BadValue:
        refuse(QStringLiteral("Recipe Error"), baseName(file) + QStringLiteral(" was not opened. ") + problem);
        return;
    case PlasmaController::OpenResult::Opened:
        break;
    }
    ui->lblEngRecipeName->setText(baseName(file));
    ui->lblRecRecipeName->setText(baseName(file));
    m_controller.loadRecipeStep(1);
    m_recipeTab->loadRecipe(m_controller.recipe()->stepList());
    Logger::info(QStringLiteral("Recipe opened: ") + file);
    const int steps = m_controller.recipe()->stepCount();
    m_engineerTab->appendStatus(QStringLiteral("Recipe opened: %1 (%2 step%3)")
                                    .arg(baseName(file)).arg(steps).arg(steps == 1 ? QString() : QStringLiteral("s")));
}

void MainWindow::SaveRecipeFileSelected(QString file)
{
    QString error;
    // Whichever button saves, the recipe saved is the one the engineer has: the steps as opened
    // with the changes made in the table and on the engineer tab.
    if (!file.isEmpty())
        updateRecipeFromTable();
    // Recipes are saved in the Recipes folder (and its folders), never through a link out of it:
    // one opened from elsewhere is saved into it with Save As.
    const auto save = [this, &file, &error] {
        if (file.isEmpty()) {
            error = QStringLiteral("No recipe file is open: use Save As to name one");
            return false;
        }
        const auto place = RecipeFile::placeInFolder(Paths::recipeDir(), file, &error);
        return place && m_controller.recipe()->save(Paths::recipeDir(), *place, &error);
    };
    const bool saved = save();
    if (saved) {
        // The file saved to is the recipe's file from now on: Save writes there, the window names it.
        m_controller.recipe()->setSaved(file);
        ui->lblEngRecipeName->setText(baseName(file));
        ui->lblRecRecipeName->setText(baseName(file));
        m_engineerTab->appendStatus(QStringLiteral("saved file: ") + file);
        Logger::info(QStringLiteral("Recipe saved: ") + file);
        return;
    }
    m_engineerTab->appendStatus(QStringLiteral("recipe not saved: ") + error);
    Logger::critical(QStringLiteral("Recipe not saved: ") + error);
    DialogShield::message(this, QMessageBox::Critical, QStringLiteral("Save Error"),
                          QStringLiteral("The recipe was not saved.\n") + error);
}

void MainWindow::displayPasswordDialog()
{
    m_passwordDialog->clear();
    m_passwordDialog->show();
    m_passwordDialog->focusPasswordField();
}

void MainWindow::userEnteredPassword()
{
    const bool accepted = PasswordCheck::matches(m_passwordDialog->password(), m_config.value(QStringLiteral("PW")),
                                                 m_config.value(QStringLiteral("PW_HASH")));
    m_passwordDialog->clear();
    // Who came in and who was turned away is recorded; what was typed never is.
    if (accepted) {
        m_session->logOn();
        return;
    }
    Logger::warning(QStringLiteral("Log on refused: incorrect password"));
    m_session->logOff();
    DialogShield::message(this, QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Incorrect password"));
}

void MainWindow::setEngineerMode()
{
    m_session->logOn();
}

void MainWindow::setOperatorMode()
{
    m_session->logOff();
}

void MainWindow::showUserLevel(bool engineer)
{
    const QString level = OperatorSession::levelName(engineer);
    m_engineerTab->setUserLevel(engineer);
    m_alarmView->setUserLevel(level);
    m_banner->setUserLevel(level);
    if (engineer) {
        if (!windowTitle().contains(QLatin1String("ENGINEER MODE")))
            setWindowTitle(windowTitle() + QStringLiteral("      ENGINEER MODE"));
        ui->tabWidget->setTabEnabled(1, true);
        return;
    }
    setWindowTitle(baseTitle());
    // What was opened at engineer level closes with it: a value typed into a dialog left open
    // never reaches the board or the recipe at operator level.
    for (QDialog *dialog : std::initializer_list<QDialog *>{m_engineerTab->inputDialog(), m_recipeTab->inputDialog(),
                                                           m_saveRecipeDialog, m_settingsDialog})
        if (dialog && dialog->isVisible())
            dialog->reject();
    // Off the Recipe tab back to the Engineer tab, not on to a tab after it: what was typed in
    // the table is taken into the recipe as the tab is left, as on any change of tab.
    if (ui->tabWidget->currentIndex() == 1)
        ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget->setTabEnabled(1, false);
}

void MainWindow::updateRecipeFromTable()
{
    PlasmaRecipe *recipe = m_controller.recipe();
    const QList<QVariantMap> steps = m_recipeTab->collectSteps();
    if (steps.size() != recipe->stepCount())
        recipe->noteEdit(0, QStringLiteral("steps"), QString::number(recipe->stepCount()), QString::number(steps.size()));
    recipe->setSteps(steps);
    m_recipeTab->markCollected();
}

void MainWindow::tabWidget_currentChanged(int index)
{
    if (index == 0 || index == 1)
        m_currentTab = index;
    if (m_currentTab == m_previousTab)
        return;
    if (m_previousTab == 1)
        updateRecipeFromTable();
    m_previousTab = m_currentTab;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The window goes only once what runs has been stopped (closeSafely ends the program).
    if (m_closing) {
        event->accept();
        return;
    }
    event->ignore();
    requestClose();
}

bool MainWindow::runInProgress()
{
    return m_controller.interlock()->stageSequenceRunning() || m_controller.plasmaLive();
}

void MainWindow::requestClose()
{
    if (m_closing)
        return;
    if (!runInProgress()) {
        closeSafely();
        return;
    }
    if (m_closeBox) {   // asked already: the same question comes forward
        m_closeBox->raise();
        m_closeBox->activateWindow();
        return;
    }
    Logger::info(QStringLiteral("Close asked during a run: the operator is asked to confirm"));
    QMessageBox *box = DialogShield::message(this, QMessageBox::Question, QStringLiteral("Close"),
                                             QStringLiteral("A run is in progress. Stop it and close?"),
                                             QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    m_closeBox = box;
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (box->clickedButton() == box->button(QMessageBox::Yes))
            closeSafely();
    });
}

void MainWindow::closeSafely(const QString &reason)
{
    if (m_closing)
        return;
    m_closing = true;
    Logger::info(QStringLiteral("Closing: ") + reason);
    m_linkRecovery->stop();
    // The stops go on the line after the exchange under way (the board takes one command at a
    // time), which ends within the watchdog's time; should anything still hold the line after
    // that and the stops' own, the program ends all the same.
    endProgram(reason);
    QTimer::singleShot(3 * SerialInterface::WatchdogMs + 2000, this, [this] {
        if (m_quitting)
            return;
        Logger::critical(QStringLiteral("Closing: the board's line did not come free; the program ends without its stops"));
        quit();
    });
}

void MainWindow::endProgram(const QString &reason)
{
    // From here on nothing starts, moves or lights: what runs is stopped (plasma off, stage
    // stopped), and a box that closes because the program ends acknowledges nothing.
    m_controller.interlock()->programEnding(reason);
    // The stops are queued on the link: the program ends once they have gone out and been
    // answered (or the watchdog has given the board up).
    m_controller.serial()->whenDue(this, [this] { quit(); });
}

void MainWindow::quit()
{
    if (std::exchange(m_quitting, true))
        return;
    emit quitRequested();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_firstShow)
        return;
    m_firstShow = false;
    QTimer::singleShot(50, this, &MainWindow::setInitialUIState);
}
