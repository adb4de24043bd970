// The main window against the board simulator: start-up, polling, the boxes, user levels,
// the entry dialogs of both tabs, the recipe table and a whole recipe run.
#include "support/LogCapture.h"
#include "stage/StageTest.h"
#include "support/WindowRig.h"

#include "core/PasswordCheck.h"
#include "core/Paths.h"
#include "link/SerialInterface.h"
#include "process/RecipeLimits.h"
#include "recipe/PlasmaRecipe.h"
#include "recipe/RecipeKeys.h"
#include "records/AlarmLog.h"
#include "process/LinkRecovery.h"
#include "ui/AlarmBanner.h"
#include "ui/DialogShield.h"
#include "process/devices/MFC.h"
#include "ui/EngineerTab.h"
#include "ui/EntryDialog.h"
#include "ui/EngineerOnly.h"
#include "ui/OperatorSession.h"
#include "ui/StaleDisplay.h"
#include "ui_AlarmBanner.h"
#include "ui/PasswordDialog.h"
#include "ui/RecipeTab.h"
#include "ui_MainWindow.h"

#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSplashScreen>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeView>
#include <QHeaderView>
#include <QtTest>

#include <algorithm>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <functional>
#include <memory>

namespace {

// The tool the entry bounds are checked on: MFC 2 to 20 slpm, 300 W, X base 150, Z base 30.
const QByteArray BoundsProfile = "MFC2_RANGE=20\nMAX_RF_POWER=300\nX_BASE=150\nZ_BASE=30\nY_MAX_SPEED=100\n";

void enterPassword(MainWindow *window, const QString &text)
{
    window->displayPasswordDialog();
    auto *edit = window->passwordDialog()->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    edit->setText(text);
    auto *box = window->passwordDialog()->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    box->button(QDialogButtonBox::Ok)->click();
}

// A folder of the test's own in the Recipes folder, where the window saves recipes.
QString inRecipeFolder()
{
    QDir().mkpath(Paths::recipeDir());
    return Paths::recipeDir() + QStringLiteral("/tst_mainwindow-XXXXXX");
}

QString writeRecipe(const QTemporaryDir &dir, const QString &name, const QByteArray &contents)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(contents);
    return file.fileName();
}

const QByteArray FourSteps =
    "[metadata]\nsteps=4\n\n"
    "[step1]\nCYCLES=1\nGAP=1.5\nMFC1=10.00\nMFC2=0.00\nMFC3=5.00\nMFC4=0.00\nOVERLAP=5.00\nPWR=300\nSPEED=20.00\n"
    "THICKNESS=0.70\nTUNER1=45.5\nTUNER2=60\nXMAX=-5.00\nXMIN=5.00\nYMAX=-10.00\nYMIN=10.00\n\n"
    "[step2]\nCYCLES=2\nGAP=2.00\nMFC1=12.00\nPWR=350\nSPEED=30.00\nTUNER1=50.00\nTUNER2=55.00\n\n"
    "[step3]\nMFC1=1.50\nPWR=100\n\n"
    "[step4]\nSPEED=40\nPURGE=1\n";

// The two-step recipe as the editor saves it: blanks in step 2, the live tuners and the gap of
// step 1 in their shortest form.
const QByteArray TwoStepExample =
    "[metadata]\nsteps=2\n\n"
    "[step1]\nCYCLES=2\nGAP=1.5\nMFC1=10.00\nMFC2=0.00\nMFC3=5.00\nMFC4=0.00\nMFC5=0.00\nMFC6=0.00\nOVERLAP=2.00\n"
    "PWR=300\nSPEED=20.00\nTHICKNESS=0.70\nTUNER1=45.5\nTUNER2=60\nXMAX=50.00\nXMIN=-50.00\nYMAX=40.00\nYMIN=-40.00\n\n"
    "[step2]\nCYCLES=1\nGAP=2.00\nMFC1=12.00\nMFC2=\nMFC3=\nMFC4=\nMFC5=\nMFC6=\nOVERLAP=\nPWR=350\nSPEED=\n"
    "THICKNESS=\nTUNER1=50.00\nTUNER2=55.00\nXMAX=\nXMIN=\nYMAX=\nYMIN=\n";

// Ten steps as an engineer might write them by hand: some keys left out, some blank, a purge
// flag, a key the editor does not show, values in more than one form.
QByteArray tenSteps()
{
    // Sections in the order the writer puts them (step10 after step1).
    QByteArray text = "[metadata]\nsteps=10\n";
    for (int k : {1, 10, 2, 3, 4, 5, 6, 7, 8, 9}) {
        text += "\n[step" + QByteArray::number(k) + "]\n";
        text += "CYCLES=" + QByteArray::number(1 + k % 3) + "\n";
        if (k % 4 != 0)
            text += "GAP=" + QByteArray(k % 2 ? "1.5" : "2.00") + "\n";
        text += "MFC1=" + QByteArray::number(k) + ".00\nMFC2=\n";
        if (k % 3 == 0)
            text += "MFC5=1.00\nNOTE=rinse\n";
        text += "OVERLAP=2\n";
        if (k == 1)
            text += "PURGE=1\n";
        text += "PWR=" + QByteArray::number(100 + 10 * k) + "\nSPEED=20.00\nTHICKNESS=0.7\nTUNER1=45.5\nTUNER2=60\n"
                "XMAX=50.00\nXMIN=-50.00\nYMAX=40.00\nYMIN=-40.00\n";
    }
    return text;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// An entry in the recipe editor's dialog, as the engineer makes it.
void enterCell(RecipeTab *tab, int row, int column, const QString &text)
{
    tab->editCell(row, column);
    tab->inputDialog()->setTextValue(text);
    tab->inputDialog()->accept();   // taken at once: its setpoint queues on the link
}

// Into the recipe editor and out again, as an engineer looks at a recipe.
void visitRecipeTab(MainWindow *w)
{
    enterPassword(w, QStringLiteral("Tarvex"));
    w->form()->tabWidget->setCurrentIndex(1);
    QTest::qWait(50);
    w->form()->tabWidget->setCurrentIndex(0);
}

// Runs action while an exchange with the board is under way: a click that comes while the link
// waits for an answer, whose commands must queue behind it.
bool duringExchange(SerialInterface *link, const std::function<void()> &action)
{
    bool done = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (done || !link->isBusy())
            return;
        done = true;
        action();
    });
    timer.start();
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 10000)
        QTest::qWait(5);
    return done;
}

// Waits on the clock, not on a count of event-loop turns: with a late board one turn of the event
// loop can hold a whole poll cycle.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

bool containsAll(const QStringList &list, const QStringList &wanted)
{
    return std::all_of(wanted.begin(), wanted.end(), [&](const QString &w) { return list.contains(w); });
}

// What the board was told from trace line `from` on, its polls left out.
QStringList sentSince(const BoardSim &sim, int from)
{
    QStringList sent;
    for (const QString &line : sim.trace().mid(from)) {
        if (line.startsWith(QLatin1String("RX ")) && line != QLatin1String("RX $91%") && line != QLatin1String("RX $C0%")
            && !line.startsWith(QLatin1String("RX $CB")))
            sent << line.mid(3);
    }
    return sent;
}

QMessageBox *boxSaying(const QString &text)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible() && box->text().contains(text))
            return box;
    }
    return nullptr;
}

// A recipe of one slow row (5 mm/s), opened and started with Start: true once a row is being
// swept, the plasma on.
bool startSlowRun(MainWindow *w, const QTemporaryDir &dir, const QString &name)
{
    w->OpenRecipeFileSelected(writeRecipe(dir, name,
                                          "[metadata]\nsteps=1\n\n[step1]\nCYCLES=1\nGAP=2\nMFC1=1.00\nOVERLAP=5\n"
                                          "PWR=100\nSPEED=5\nTHICKNESS=0.7\nTUNER1=45\nTUNER2=50\nXMAX=-20\nXMIN=20\n"
                                          "YMAX=-20\nYMIN=20\n"));
    w->form()->btnEngStart->click();
    return QTest::qWaitFor([w] { return w->controller()->scanState() == QLatin1String("ScanColSubstate"); }, 20000);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
    // One window for all the entry-bound rows: each row checks its own change.
    std::unique_ptr<WindowRig> m_bounds;
    WindowRig *boundsRig()
    {
        if (!m_bounds) {
            m_bounds = std::make_unique<WindowRig>(QByteArray(), BoundsProfile);
            m_bounds->waitForPolling();
        }
        return m_bounds.get();
    }

private slots:
    void cleanupTestCase() { m_bounds.reset(); }
    void startsUpAndPolls();
    void aLostLinkKeepsTheProgram();
    void slowBoardIsSaid();
    void autoInitialisationAtTheStartOnly();
    void noFaultEndsTheProgram();
    void closingDuringARunStopsItFirst();
    void theBannerStaysUsableUnderADialog();
    void closingWhileTheBoardIsSilentStillEnds();
    void aBoardSilentAtStartUpNeverStartsTheStage();
    void aLaserTripStandsUntilClearFault();
    void userLevels();
    void hashedPasswordWins();
    void engineerEntries_data();
    void engineerEntries();
    void recipeEditorEntries_data();
    void recipeEditorEntries();
    void recipeTableFillsAndCollects();
    void stepColumnsAndWidths();
    void openAndSaveRecipes();
    void oddFilesAreRefusedWhileThePollGoesOn();
    void recipeRunFromStartToEnd();
    void badRecipeValuesNeverReachTheBoard();
    void engineersStartTeachingAndTheStageTest();
    void userActionsWaitForALateBoard();
    void windowShownOnceOverTheSplash();
    void buttonsRefusedWithTheDoorsOpen();
    void tunerJogIsForEngineersOnly();
    void stoppedRunIsNotCompleted();
    void buttonsFollowTheMachinesAfterAStop();
    void operatorCannotEditRecipes();
    void operatorLevelChangesNothingOfTheProcess();
    void engineerLevelEndsByItself();
    void configurationProblemsAreSaidAndHeldSafe_data();
    void configurationProblemsAreSaidAndHeldSafe();
    void noSerialPortConfiguredOpensNone();
    void recipesComeBackFromTheEditorUnchanged_data();
    void recipesComeBackFromTheEditorUnchanged();
    void nothingCarriesOverToTheNextRecipe();
    void editsAreSavedLoggedAndRecorded();
    void valuesAreCheckedAsTheyWillBeSent();
    void recipesWithoutAStage();
    void theOpenDialogLeavesTheRecipesAsTheyAre();
    void badRecipeFilesAreRefusedWithTheirReason();
};

void TestMainWindow::startsUpAndPolls()
{
    WindowRig rig("<AUTO_INIT>1\n<HANDSHAKE>1\n");
    MainWindow *w = rig.window;
    QVERIFY(!w->isVisible());
    QVERIFY(rig.waitForPolling());
    QVERIFY(!w->isVisible());   // with AUTO_INIT it waits for the stage
    QCOMPARE(w->statusLabel()->text(),
             QStringLiteral("Connected to %1 : 57600, 8, None, 1, None").arg(rig.sim.device()));
    QTRY_VERIFY_WITH_TIMEOUT(w->controller()->axes()->stageInitialized, 10000);
    QTRY_VERIFY(w->isVisible());   // shown when the initialisation is done
    QCOMPARE(w->windowTitle(), QStringLiteral("TARVEX3 INTERFACE v02.00.2"));
    QTRY_VERIFY(!w->form()->tabWidget->isTabEnabled(1));   // operator level, 50 ms after showing
    QCOMPARE(w->form()->tabWidget->currentIndex(), 0);
    QVERIFY(w->form()->btnEngMFC1off->isChecked());
    QVERIFY(!w->form()->btnRecDelete->isEnabled());
    QVERIFY(!w->form()->sliderEngMFC1Recipe->isEnabled());
    QVERIFY(w->form()->btnEngMFC5Flow->isHidden());   // four MFCs fitted
    QCOMPARE(w->form()->btnEngMFC1Flow->text(), QString());   // no MFC_LABEL_1 in this configuration
    QTRY_COMPARE(w->form()->editEngXPos->text(), QStringLiteral("200 mm"));
    // Green once nothing waits: what earlier runs left in the record seen too.
    w->alarmLog()->acknowledgeAll(QStringLiteral("Operator"));
    QTRY_COMPARE(w->form()->frameOPGreenLight->styleSheet(), QStringLiteral("QFrame { background-color: rgb(115, 210, 22) }"));
    QVERIFY(w->form()->texteditStatus->toPlainText().contains(QLatin1String("Stage Initialized")));
}

void TestMainWindow::slowBoardIsSaid()
{
    // Answers over a second late keep the link, but every poll cycle then takes seconds: the
    // status bar says the tool's state is seen late, and says so no more once the board is prompt.
    WindowRig rig("<PW>Tarvex\n");
    BoxWatcher boxes;
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    const QString connected = w->statusLabel()->text();
    QVERIFY(connected.startsWith(QLatin1String("Connected to")));
    QVERIFY(rig.sim.control(QStringLiteral("late 1200")));
    QTRY_COMPARE_WITH_TIMEOUT(w->statusLabel()->text(),
                              QStringLiteral("Board answering slowly: the tool's state is seen late and a stop goes out late"), 8000);
    QVERIFY(rig.sim.control(QStringLiteral("answer")));
    QTRY_COMPARE_WITH_TIMEOUT(w->statusLabel()->text(), connected, 10000);
    QVERIFY(boxes.boxes.isEmpty());
}

void TestMainWindow::autoInitialisationAtTheStartOnly()
{
    // AUTO_INIT with the doors open at start-up: the initialisation is not started, said once,
    // and the window comes up. Closing the doors starts nothing by itself: Reset does.
    LogCapture log;
    WindowRig rig("<PW>Tarvex\n<AUTO_INIT>1\n");
    QVERIFY(rig.sim.control(QStringLiteral("door open")));
    BoxWatcher boxes;
    QVERIFY(rig.waitForPolling());
    QTRY_VERIFY(rig.window->isVisible());
    QVERIFY(rig.waitForCycles(4));
    QCOMPARE(log.texts(QtWarningMsg)
                 .filter(QStringLiteral("Automatic initialisation not started: doors open; press Reset once that is "
                                        "dealt with"))
                 .size(),
             1);
    QVERIFY(log.all().filter(QStringLiteral("Initialisation stopped")).isEmpty());
    QCOMPARE(rig.sim.trace().filter(QRegularExpression(QStringLiteral("^RX \\$B(3|5)"))), QStringList());
    QVERIFY(rig.sim.control(QStringLiteral("door closed")));
    QVERIFY(rig.waitForCycles(6));
    QCOMPARE(rig.sim.trace().filter(QRegularExpression(QStringLiteral("^RX \\$B(3|5)"))), QStringList());
    QVERIFY(!rig.window->controller()->axes()->stageInitialized);
    QVERIFY(rig.resetStage(20000));
    QVERIFY(boxes.boxes.isEmpty());
}

void TestMainWindow::aLostLinkKeepsTheProgram()
{
    // The board stops answering: the line is closed (its last words sent), the live values are
    // shown as unknown, the window stays with the alarm on the banner and the line is tried again;
    // when the board answers again its parameters are read again and the stage waits for Reset.
    WindowRig rig;
    BoxWatcher boxes;
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    Ui::MainWindow *f = w->form();
    QVERIFY(rig.resetStage());
    QTemporaryDir dir;
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("kept.rcp"),
                                          "[metadata]\nsteps=1\n\n[step1]\nCYCLES=1\nGAP=2\nMFC1=7.25\nOVERLAP=5\n"
                                          "PWR=123\nSPEED=5\nTHICKNESS=0.7\nTUNER1=45\nTUNER2=50\nXMAX=-20\nXMIN=20\n"
                                          "YMAX=-20\nYMIN=20\n"));
    QTRY_VERIFY(f->editEngXPos->text() != StaleDisplay::unknownText() && f->editEngXPos->isEnabled());
    LogCapture log;
    QSignalSpy quit(w, &MainWindow::quitRequested);
    QVERIFY(rig.sim.control(QStringLiteral("silent")));
    QTRY_VERIFY_WITH_TIMEOUT(!w->controller()->isOpen(), 8000);
    QVERIFY(!log.all().filter(QStringLiteral("Comms error: $")).isEmpty());
    QTRY_VERIFY(w->statusLabel()->text().startsWith(QLatin1String("Disconnected")));
    QCOMPARE(int(w->controller()->lightTower()->state()), int(LightState::Red));   // the state is unknown now
    QTRY_COMPARE(w->mainState(), QStringLiteral("Idle"));
    // Never the last number as if it were current.
    for (QWidget *value : std::initializer_list<QWidget *>{f->editEngXPos, f->editEngZPos, f->lblEngHeadTemp}) {
        QVERIFY(!value->isEnabled());
        const QString text = qobject_cast<QLineEdit *>(value) ? qobject_cast<QLineEdit *>(value)->text()
                                                              : qobject_cast<QLabel *>(value)->text();
        QCOMPARE(text, StaleDisplay::unknownText());
    }
    QVERIFY(f->editEngMFC1flow->toPlainText().contains(StaleDisplay::unknownText()));
    AlarmLog *alarms = w->alarmLog();
    QVERIFY(alarms->isActive(AlarmCatalogue::Link));
    QCOMPARE(w->banner()->form()->lblBannerText->text(), alarms->activeText(AlarmCatalogue::Link));
    QVERIFY(w->banner()->form()->btnBannerReconnect->isVisible());
    QVERIFY(w->linkRecovery()->waiting());
    QTest::qWait(1500);
    QCOMPARE(quit.count(), 0);
    QVERIFY(boxes.boxes.isEmpty());

    // The board answers again; Reconnect tries at once.
    QVERIFY(rig.sim.control(QStringLiteral("answer")));
    const int mark = rig.sim.trace().size();
    w->banner()->form()->btnBannerReconnect->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->controller()->isOpen(), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(w->mainState(), QStringLiteral("Polling"), 8000);
    QTRY_VERIFY_WITH_TIMEOUT(!alarms->isActive(AlarmCatalogue::Link), 5000);
    QVERIFY(!w->banner()->form()->btnBannerReconnect->isVisible());
    QTRY_VERIFY(f->editEngXPos->isEnabled() && f->editEngXPos->text() != StaleDisplay::unknownText());
    QTRY_VERIFY(f->lblEngHeadTemp->isEnabled() && f->lblEngHeadTemp->text() != StaleDisplay::unknownText());
    // The board's parameters read as at start-up, the open recipe's setpoints sent again (the
    // board may have lost them, or be another one); nothing moves or lights before Reset.
    QTRY_VERIFY_WITH_TIMEOUT(sentSince(rig.sim, mark).contains(QStringLiteral("$420123%")), 5000);
    const QStringList sent = sentSince(rig.sim, mark);
    QVERIFY2(sent.contains(QStringLiteral("$8F%")), qPrintable(sent.join(' ')));
    QVERIFY2(sent.contains(QStringLiteral("$410107.25%")), qPrintable(sent.join(' ')));
    QVERIFY2(sent.filter(QRegularExpression(QStringLiteral("^\\$B[456]|^\\$8701"))).isEmpty(), qPrintable(sent.join(' ')));
    const auto refusal = w->controller()->interlock()->refusal(Interlock::Start::LoadPosition);
    QVERIFY2(refusal && refusal->contains(QLatin1String("initialise it again (Reset)")), qPrintable(refusal.value_or(QString())));
    QVERIFY(rig.resetStage());
    QTRY_COMPARE(w->controller()->interlock()->refusal(Interlock::Start::LoadPosition), std::nullopt);
    QCOMPARE(quit.count(), 0);
}

void TestMainWindow::noFaultEndsTheProgram()
{
    // An abort and the emergency stop: on the banner and in the list, no box, and the program goes
    // on. Released, the emergency stop has the board's parameters read again, and the stage
    // waits for Reset: nothing moves by itself.
    WindowRig rig;
    BoxWatcher boxes;
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    QVERIFY(rig.resetStage());
    AlarmLog *alarms = w->alarmLog();
    QSignalSpy quit(w, &MainWindow::quitRequested);
    QVERIFY(rig.sim.control(QStringLiteral("abort 3")));   // MFC_1 Low Flow
    QTRY_COMPARE_WITH_TIMEOUT(alarms->activeText(AlarmCatalogue::Abort), QStringLiteral("MFC_1 Low Flow"), 3000);
    QTRY_COMPARE(w->banner()->form()->lblBannerText->text(), QStringLiteral("MFC_1 Low Flow"));
    QVERIFY(rig.sim.control(QStringLiteral("abort 0")));
    QVERIFY(rig.sim.control(QStringLiteral("estop on")));
    QTRY_COMPARE_WITH_TIMEOUT(alarms->activeText(AlarmCatalogue::EmergencyStop), QStringLiteral("ESTOP ACTIVE"), 3000);
    QTRY_COMPARE(w->banner()->form()->lblBannerText->text(), QStringLiteral("ESTOP ACTIVE"));
    QVERIFY(w->banner()->form()->lblBannerNext->text().contains(QLatin1String("Release the emergency stop")));
    QVERIFY(rig.waitForCycles(2));
    const int mark = rig.sim.trace().size();
    QVERIFY(rig.sim.control(QStringLiteral("estop off")));
    QTRY_VERIFY_WITH_TIMEOUT(sentSince(rig.sim, mark).contains(QStringLiteral("$8F%")), 5000);
    QTRY_VERIFY(!alarms->isActive(AlarmCatalogue::EmergencyStop));
    QVERIFY(rig.waitForCycles(4));
    const QStringList sent = sentSince(rig.sim, mark);
    QVERIFY2(sent.filter(QRegularExpression(QStringLiteral("^\\$B[456]|^\\$8701"))).isEmpty(), qPrintable(sent.join(' ')));
    QTRY_VERIFY(w->banner()->form()->lblBannerNext->text().contains(QLatin1String("press Reset"), Qt::CaseInsensitive));
    QCOMPARE(int(w->controller()->lightTower()->state()), int(LightState::Red));   // two alarms nobody has seen
    alarms->acknowledgeAll(QStringLiteral("Operator"));
    QTRY_COMPARE(int(w->controller()->lightTower()->state()), int(LightState::Yellow));   // Reset awaited
    QVERIFY(rig.resetStage());
    QTRY_COMPARE(int(w->controller()->lightTower()->state()), int(LightState::Green));
    QCOMPARE(quit.count(), 0);
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.join('\n')));
}

void TestMainWindow::closingDuringARunStopsItFirst()
{
    // The window closed while the plasma is on: asked first; No leaves the run going, Yes switches
    // the plasma off and stops the stage (their answers waited for) before the program ends, and
    // the run is recorded as ended because the program closed.
    WindowRig rig;
    rig.loop->setInterval(25);
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    QVERIFY(rig.resetStage());
    QSignalSpy quit(w, &MainWindow::quitRequested);
    QSignalSpy ended(w->controller(), &PlasmaController::scanEnded);
    QTemporaryDir dir;
    QVERIFY(startSlowRun(w, dir, QStringLiteral("closing.rcp")));
    QVERIFY(w->runInProgress());

    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        const int mark = rig.sim.trace().size();
        QVERIFY(!w->close());   // the window stays until what runs has stopped
        QTRY_VERIFY(visibleBox(QStringLiteral("Close")));
        QCOMPARE(visibleBox(QStringLiteral("Close"))->text(), QStringLiteral("A run is in progress. Stop it and close?"));
        visibleBox(QStringLiteral("Close"))->button(answer)->click();
        if (answer == QMessageBox::No) {
            QVERIFY(rig.waitForCycles(2));
            QCOMPARE(quit.count(), 0);
            QVERIFY(w->controller()->plasmaLive());
            QVERIFY(!sentSince(rig.sim, mark).contains(QStringLiteral("$8700%")));
            continue;
        }
        QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, 10000);
        // Sent and answered before the program ends.
        const QStringList trace = rig.sim.trace().mid(mark);
        for (const char *command : {"$8700%", "$B3%"}) {
            const int sentAt = trace.indexOf(QStringLiteral("RX ") + QLatin1String(command));
            QVERIFY2(sentAt >= 0, qPrintable(trace.join(' ')));
            const QString answer = QStringLiteral("TX ") + QString::fromLatin1(command).chopped(1) + QLatin1Char('#');
            QVERIFY2(trace.indexOf(answer, sentAt) > sentAt,
                     qPrintable(trace.join(' ')));
        }
    }
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().at(0).toBool(), false);
    QCOMPARE(ended.first().at(1).toString(), QStringLiteral("program closed"));
}

void TestMainWindow::closingWhileTheBoardIsSilentStillEnds()
{
    // A termination signal just as the board stops answering, during a run: the exchange under
    // way ends with the watchdog, the stops go out blind, and the program ends.
    WindowRig rig;
    rig.loop->setInterval(25);
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    QVERIFY(rig.resetStage());
    QSignalSpy quit(w, &MainWindow::quitRequested);
    QTemporaryDir dir;
    QVERIFY(startSlowRun(w, dir, QStringLiteral("silent.rcp")));
    QVERIFY(rig.sim.control(QStringLiteral("silent")));
    // The signal comes while a command is in flight that will get no answer (the read handles
    // events while it waits: a timer there is what a signal's notifier is).
    bool asked = false;
    QTimer hand;
    connect(&hand, &QTimer::timeout, this, [&] {
        if (!asked && w->controller()->serial()->isBusy()) {
            asked = true;
            w->closeSafely();
        }
    });
    hand.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(asked, 5000);
    // Within the watchdog's time (and a little): not only by the close's own last resort.
    QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, 2 * SerialInterface::WatchdogMs);
    QVERIFY(w->controller()->interlock()->ending());
}

void TestMainWindow::aBoardSilentAtStartUpNeverStartsTheStage()
{
    // AUTO_INIT, and the board silent as the program starts: the window comes up at once with the
    // lost line on the banner; when the board answers, nothing moves until Reset.
    WindowRig rig("<AUTO_INIT>1\n");
    QVERIFY(rig.sim.control(QStringLiteral("silent")));
    MainWindow *w = rig.window;
    QTRY_VERIFY_WITH_TIMEOUT(!w->controller()->isOpen() && w->linkRecovery()->waiting(), 8000);
    QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), 2000);   // not the splash until the start-up timer
    QVERIFY(rig.sim.control(QStringLiteral("answer")));
    const int mark = rig.sim.trace().size();
    QTRY_COMPARE_WITH_TIMEOUT(w->mainState(), QStringLiteral("Polling"), 12000);
    QVERIFY(rig.waitForCycles(6));
    const QStringList sent = sentSince(rig.sim, mark);
    QVERIFY2(sent.filter(QRegularExpression(QStringLiteral("^\\$B[3456]"))).isEmpty(), qPrintable(sent.join(' ')));
    QVERIFY(!w->controller()->axes()->stageInitialized);
    QVERIFY(rig.resetStage(20000));
}

void TestMainWindow::theBannerStaysUsableUnderADialog()
{
    // A box of the window holds the window as a modal one would, all but the banner.
    WindowRig rig;
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    AlarmLog *alarms = w->alarmLog();
    alarms->acknowledgeAll(QStringLiteral("Operator"));
    QVERIFY(rig.sim.control(QStringLiteral("door open")));
    QTRY_VERIFY(alarms->isActive(AlarmCatalogue::Doors));
    QTRY_COMPARE(w->banner()->form()->lblBannerText->text(), QStringLiteral("Doors open"));
    const int index = w->banner()->shownIndex();

    QMessageBox *box = DialogShield::message(w, QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Incorrect password"));
    QVERIFY(QTest::qWaitForWindowExposed(box));
    // Neither a box nor a file dialog comes up over the banner, on a panel's screen too.
    const auto banner = [w] { return QRect(w->banner()->mapToGlobal(QPoint(0, 0)), w->banner()->size()); };
    QTRY_VERIFY2(!box->frameGeometry().intersects(banner()), qPrintable(QStringLiteral("box at %1,%2").arg(box->y()).arg(banner().bottom())));
    QFileDialog *open = nullptr;
    for (QFileDialog *dialog : w->findChildren<QFileDialog *>())
        if (dialog->windowTitle() == QLatin1String("Open Recipe File"))
            open = dialog;
    QVERIFY(open);
    open->resize(1200, 760);
    open->show();
    QVERIFY(QTest::qWaitForWindowExposed(open));
    QTRY_VERIFY(!open->frameGeometry().intersects(banner()));
    open->reject();
    QSignalSpy logOn(w->form()->btnEngLogon, &QPushButton::clicked);
    QTest::mouseClick(w->form()->btnEngLogon, Qt::LeftButton);
    QCOMPARE(logOn.count(), 0);   // the window under the box takes nothing
    QTest::mouseClick(w->banner()->form()->btnBannerAcknowledge, Qt::LeftButton);
    QVERIFY(alarms->entry(index).acknowledged());
    QVERIFY(box->isVisible());
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!visibleBox());
    QTest::mouseClick(w->form()->btnEngLogon, Qt::LeftButton);
    QCOMPARE(logOn.count(), 1);   // and everything once it is gone
    QVERIFY(rig.sim.control(QStringLiteral("door closed")));
}

void TestMainWindow::aLaserTripStandsUntilClearFault()
{
    // Reset does not clear a laser trip: the operator's Clear Fault does, after a box that names it.
    WindowRig rig;
    rig.loop->setInterval(25);
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    Ui::MainWindow *f = w->form();
    QVERIFY(rig.resetStage());
    QVERIFY(!f->btnEngClearFault->isEnabled());
    QVERIFY(rig.sim.control(QStringLiteral("laser x")));
    QTRY_VERIFY(f->btnEngClearFault->isEnabled());
    QVERIFY(rig.sim.control(QStringLiteral("laser clear")));   // the beam free again: the trip still stands
    QVERIFY(rig.waitForCycles(1));
    QVERIFY(f->btnEngClearFault->isEnabled());

    const QString refused = QStringLiteral("Not started: laser sensor tripped on X (check the substrate, then Clear Fault)");
    int mark = rig.sim.trace().size();
    f->btnEngReset->click();
    QTRY_VERIFY(f->texteditStatus->toPlainText().contains(refused));
    QVERIFY(rig.waitForCycles(1));
    QCOMPARE(sentSince(rig.sim, mark), QStringList());

    // Cancel leaves it standing; Clear Fault clears it, on the board too.
    for (const QString &answer : {QStringLiteral("Cancel"), QStringLiteral("Clear Fault")}) {
        QTimer::singleShot(300, [answer] {
            QMessageBox *box = boxSaying(QStringLiteral("Laser sensor tripped on X."));
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("Clear Fault"));
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == answer)
                    button->click();
            }
        });
        mark = rig.sim.trace().size();
        f->btnEngClearFault->click();
        QVERIFY(rig.waitForCycles(1));
        if (answer == QLatin1String("Cancel")) {
            QVERIFY(f->btnEngClearFault->isEnabled());
            QCOMPARE(sentSince(rig.sim, mark), QStringList());
        }
    }
    QTRY_VERIFY(!f->btnEngClearFault->isEnabled());
    QCOMPARE(sentSince(rig.sim, mark), QStringList{"$BA00%"});
    QVERIFY(f->texteditStatus->toPlainText().contains(QStringLiteral("Fault cleared by the operator: laser sensor tripped on X")));
    mark = rig.sim.trace().size();
    f->btnEngReset->click();
    QTRY_VERIFY(sentSince(rig.sim, mark).contains(QStringLiteral("$B500%")));
}

void TestMainWindow::userLevels()
{
    WindowRig rig("<PW>Tarvex\n");
    BoxWatcher boxes;
    MainWindow *w = rig.window;
    QVERIFY(rig.waitForPolling());
    w->setInitialUIState();
    Ui::MainWindow *f = w->form();
    QVERIFY(!f->btnEngRFPower->isEnabled());
    QCOMPARE(f->lblEngUseLevel->text(), QStringLiteral("Operator"));

    enterPassword(w, QStringLiteral("Tarvex"));
    enterPassword(w, QStringLiteral("Tarvex"));
    QCOMPARE(w->windowTitle(), QStringLiteral("TARVEX3 INTERFACE v02.00.2      ENGINEER MODE"));
    QVERIFY(f->tabWidget->isTabEnabled(1));
    QVERIFY(f->btnEngRFPower->isEnabled());
    QVERIFY(f->btnEngMFC2on->isEnabled());
    QCOMPARE(f->lblEngUseLevel->text(), QStringLiteral("Engineer"));
    QVERIFY(!f->btnEngC1left->isEnabled());   // auto-tune: the jog buttons stay off
    QVERIFY(boxes.boxes.isEmpty());

    // On the Recipe tab, a change in a step column; then a wrong password (letter case differs).
    f->tabWidget->setCurrentIndex(1);
    f->RecTableWidget->item(13, 2)->setText(QStringLiteral("12.00"));
    enterPassword(w, QStringLiteral("tarvex"));
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first(), QStringLiteral("Error|Incorrect password"));
    QCOMPARE(w->windowTitle(), QStringLiteral("TARVEX3 INTERFACE v02.00.2"));
    QVERIFY(!f->tabWidget->isTabEnabled(1));
    QCOMPARE(f->tabWidget->currentIndex(), 0);
    // Leaving the Recipe tab handed the table to the recipe.
    QCOMPARE(w->controller()->recipe()->stepAt(1).value("SPEED"), QVariant(QStringLiteral("12.00")));
    QCOMPARE(w->controller()->recipe()->stepAt(1).size(), 18);
    QVERIFY(!f->btnEngRFPower->isEnabled());

    // Cancel keeps the level; Log Off returns to operator.
    enterPassword(w, QStringLiteral("Tarvex"));
    w->displayPasswordDialog();
    w->passwordDialog()->reject();
    QVERIFY(w->windowTitle().contains(QLatin1String("ENGINEER MODE")));
    f->btnEngLogOff->click();
    QVERIFY(!w->windowTitle().contains(QLatin1String("ENGINEER MODE")));
    QCOMPARE(f->lblEngUseLevel->text(), QStringLiteral("Operator"));
}

void TestMainWindow::hashedPasswordWins()
{
    QVERIFY(PasswordCheck::matches(QStringLiteral("plain"), QStringLiteral("plain"), QString()));
    QVERIFY(!PasswordCheck::matches(QString(), QString(), QString()));   // no PW: nothing is accepted
    const QString entry = PasswordCheck::makeHashEntry(QStringLiteral("s3cret"), 1000);
    QVERIFY(entry.startsWith(QLatin1String("pbkdf2-sha256:1000:")));
    QVERIFY(entry != PasswordCheck::makeHashEntry(QStringLiteral("s3cret"), 1000));   // salted
    QVERIFY(!PasswordCheck::matches(QStringLiteral("broken"), QString(), QStringLiteral("pbkdf2-sha256:x:y:z")));

    WindowRig rig("<PW>plain\n<PW_HASH>" + entry.toLatin1() + "\n");
    BoxWatcher boxes;
    LogCapture log;
    MainWindow *w = rig.window;
    QVERIFY(rig.waitForPolling());
    enterPassword(w, QStringLiteral("plain"));
    QTRY_COMPARE(boxes.boxes.size(), 1);
    enterPassword(w, QStringLiteral("s3cret"));
    QVERIFY(w->windowTitle().contains(QLatin1String("ENGINEER MODE")));
    // Both logons are recorded, and what was typed never is.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Log on refused: incorrect password")), 1);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Log on: engineer level granted")), 1);
    QVERIFY(!log.all().join('\n').contains(QLatin1String("s3cret")));
    QVERIFY(!log.all().join('\n').contains(QLatin1String("plain")));
    QVERIFY(w->passwordDialog()->password().isEmpty());
}

void TestMainWindow::engineerEntries_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("said");   // in the dialog, when refused

    QTest::newRow("MFC 2 at its range") << "btnEngMFC2Flow" << "20" << true << "";
    QTest::newRow("MFC 2 above") << "btnEngMFC2Flow" << "20.01" << false << "Not accepted: MFC 2 flow 20.01, allowed 0.00 to 20.00 slpm";
    QTest::newRow("MFC 2 negative") << "btnEngMFC2Flow" << "-1" << false << "Not accepted: MFC 2 flow -1, allowed 0.00 to 20.00 slpm";
    QTest::newRow("MFC 2 text") << "btnEngMFC2Flow" << "lots" << false << "Not accepted: MFC 2 flow lots, allowed 0.00 to 20.00 slpm";
    QTest::newRow("MFC 2 empty") << "btnEngMFC2Flow" << "" << false << "Not accepted: MFC 2 flow blank, allowed 0.00 to 20.00 slpm";
    QTest::newRow("RF at its maximum") << "btnEngRFPower" << "300" << true << "";
    QTest::newRow("RF not whole") << "btnEngRFPower" << "300.5" << false << "Not accepted: RF Power 300.5, allowed 0 to 300 W";
    QTest::newRow("RF zero") << "btnEngRFPower" << "0" << true << "";
    QTest::newRow("RF above") << "btnEngRFPower" << "301" << false << "Not accepted: RF Power 301, allowed 0 to 300 W";
    QTest::newRow("cycles 0") << "btnEngCycles" << "0" << false << "Not accepted: Cycles 0, allowed 1 to 100";
    QTest::newRow("cycles 101") << "btnEngCycles" << "101" << false << "Not accepted: Cycles 101, allowed 1 to 100";
    QTest::newRow("cycles 1") << "btnEngCycles" << "1" << true << "";
    QTest::newRow("cycles 100") << "btnEngCycles" << "100" << true << "";
    QTest::newRow("speed 0") << "btnEngSpeed" << "0" << false << "Not accepted: Speed 0, allowed above 0.00 up to 100.00 mm/s";
    QTest::newRow("speed at Y max") << "btnEngSpeed" << "100" << true << "";
    QTest::newRow("X min at -base") << "btnEngX1" << "-150" << true << "";
    QTest::newRow("X min at base") << "btnEngX1" << "150" << true << "";
    QTest::newRow("X min beyond") << "btnEngX1" << "150.01" << false << "Not accepted: X1 150.01, allowed -150.00 to 150.00 mm";
    QTest::newRow("gap below 0.5") << "btnEngGap" << "0.49" << false << "Not accepted: Gap 0.49, allowed 0.50 to 30.00 mm";
    QTest::newRow("gap 0.5") << "btnEngGap" << "0.5" << true << "";
    QTest::newRow("gap at Z room") << "btnEngGap" << "30" << true << "";
    QTest::newRow("thickness above Z room") << "btnEngThickness" << "30.01" << false << "Not accepted: Thickness 30.01, allowed 0.00 to 30.00 mm";
    QTest::newRow("tuner 100") << "btnEngC2Tune" << "100" << true << "";
    QTest::newRow("tuner above") << "btnEngC1Tune" << "100.1" << false << "Not accepted: Tuner C1 and C2 100.1, allowed 0.00 to 100.00 %";
    QTest::newRow("overlap at slit") << "btnEngOverlap" << "30" << true << "";
    QTest::newRow("overlap above") << "btnEngOverlap" << "30.5" << false << "Not accepted: Overlap 30.5, allowed 0.00 to 30.00 mm";
}

void TestMainWindow::engineerEntries()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, said);
    WindowRig &rig = *boundsRig();
    QCOMPARE(rig.window->mainState(), QStringLiteral("Polling"));
    PlasmaController *c = rig.window->controller();
    auto *b = rig.window->findChild<QPushButton *>(button);
    QVERIFY(b);
    rig.window->session()->logOn();   // some of them are for engineers
    const int mark = rig.sim.trace().size();
    const QVariantMap before = c->recipe()->stepAt(1);
    const double flowBefore = c->findMFC(2)->recipeFlow();
    const int wattsBefore = c->pwr()->recipeWatts();
    const double tunerBefore = c->tuner2()->recipePosition();
    b->click();
    EntryDialog *dialog = rig.window->engineerTab()->inputDialog();
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->refusal().isEmpty());
    dialog->setTextValue(text);
    dialog->accept();
    // Refused in the dialog, by the name on the button and with the unit; it waits for another value.
    QCOMPARE(dialog->isVisible(), !accepted);
    QCOMPARE(dialog->refusal(), said);
    const bool changed = c->recipe()->stepAt(1) != before || c->findMFC(2)->recipeFlow() != flowBefore
                         || c->pwr()->recipeWatts() != wattsBefore || c->tuner2()->recipePosition() != tunerBefore;
    QCOMPARE(changed, accepted);
    if (button == QLatin1String("btnEngMFC2Flow")) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("MFC Setpoint"));
        QCOMPARE(dialog->labelText(), QStringLiteral("Format xx.yy (max value: 20.00)   "));
        if (accepted)
            QTRY_VERIFY(rig.sim.trace().mid(mark).contains(QStringLiteral("RX $410220.00%")));
    }
    if (button == QLatin1String("btnEngThickness"))
        QCOMPARE(dialog->labelText(), QStringLiteral("Format xx.yy (max value: 30.00)"));
    if (button == QLatin1String("btnEngCycles"))
        QCOMPARE(dialog->labelText(), QStringLiteral("Format xxx (max value: 100)       "));
}

void TestMainWindow::recipeEditorEntries_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");   // what column 3 shows afterwards; empty: unchanged (blank)

    QTest::newRow("MFC 2 at range") << 2 << "20" << "20.00";
    QTest::newRow("MFC 2 zero") << 2 << "0" << "0.00";
    QTest::newRow("MFC 2 above") << 2 << "20.01" << "";
    QTest::newRow("MFC 2 below zero") << 2 << "-0.01" << "";
    QTest::newRow("RF integer") << 7 << "250" << "250";
    QTest::newRow("RF not whole") << 7 << "250.5" << "";
    QTest::newRow("speed 0") << 13 << "0" << "";
    QTest::newRow("speed at Y max") << 13 << "100" << "100.00";
    QTest::newRow("gap 0.49") << 11 << "0.49" << "";
    QTest::newRow("gap 0.5") << 11 << "0.5" << "0.50";
    QTest::newRow("cycles 0") << 14 << "0" << "";
    QTest::newRow("cycles 101") << 14 << "101" << "";
    QTest::newRow("cycles 2.5") << 14 << "2.5" << "";
    QTest::newRow("cycles 100") << 14 << "100" << "100";
    QTest::newRow("thickness at Z room") << 10 << "30" << "30.00";
    QTest::newRow("Y2 at -base") << 18 << "-100" << "-100.00";
    QTest::newRow("tuner C2") << 9 << "45.5" << "45.50";
}

void TestMainWindow::recipeEditorEntries()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, cell);
    WindowRig &rig = *boundsRig();
    RecipeTab *tab = rig.window->recipeTab();
    QTableWidget *table = rig.window->form()->RecTableWidget;
    tab->resetTable();
    tab->addStep();   // column 3: a step that is not live, blank
    tab->editCell(row, 3);
    EntryDialog *dialog = tab->inputDialog();
    QVERIFY(dialog->isVisible());
    if (row == 2) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("MFC2 Setpoint"));
        QCOMPARE(dialog->labelText(), QStringLiteral("Format xx.yy (max value: 20.00)   "));
        QCOMPARE(dialog->prompt(), QStringLiteral("Step 2: MFC 2 flow (slpm), not set"));
    }
    dialog->setTextValue(text);
    dialog->accept();
    QTRY_COMPARE(table->item(row, 3)->text(), cell);
    // A refused entry says why in the dialog, by the row's name, and the dialog stays for another
    // value; no box on top of it.
    QCOMPARE(dialog->isVisible(), cell.isEmpty());
    QVERIFY(!visibleBox());
    if (cell.isEmpty()) {
        const QMap<int, QString> names{{2, "MFC 2 flow"}, {7, "RF Power"}, {11, "Gap"}, {13, "Scan Speed"}, {14, "Cycles"}};
        QVERIFY2(dialog->refusal().startsWith(QStringLiteral("Step 2: Not accepted: %1 %2, allowed ").arg(names.value(row), text)),
                 qPrintable(dialog->refusal()));
        QVERIFY(dialog->refusal().endsWith(row == 14 ? QStringLiteral("1 to 100") : QLatin1Char(' ') + RecipeLimits::unit(RecipeKeys::recipeKeys().at(row))));
    }

    // Header row and name columns open nothing.
    dialog->hide();
    tab->editCell(0, 3);
    tab->editCell(row, 1);
    QVERIFY(!dialog->isVisible());

    // The live column goes to the live owner; the cell follows its signal.
    if (row == 2 && !cell.isEmpty()) {
        tab->editCell(2, 2);
        dialog->setTextValue(text);
        dialog->accept();
        QTRY_COMPARE(rig.window->controller()->findMFC(2)->recipeFlow(), text.toDouble());
        QCOMPARE(table->item(2, 2)->text(), cell);
    }
}

void TestMainWindow::recipeTableFillsAndCollects()
{
    WindowRig rig;
    QVERIFY(rig.waitForPolling());
    QTemporaryDir dir;
    MainWindow *w = rig.window;
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("four.rcp"), FourSteps));
    QTableWidget *table = w->form()->RecTableWidget;
    QCOMPARE(table->columnCount(), 6);
    QCOMPARE(table->width(), 1085);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Step1"));
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("Step4"));
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("10.00"));   // live MFC 1
    QCOMPARE(table->item(1, 3)->text(), QStringLiteral("12.00"));   // from the file
    QCOMPARE(table->item(7, 3)->text(), QStringLiteral("350"));
    QCOMPARE(table->item(11, 2)->text(), QStringLiteral("1.5"));     // GAP as loaded
    QCOMPARE(table->item(13, 5)->text(), QStringLiteral("40.00"));
    QCOMPARE(table->item(8, 2)->text(), QStringLiteral("45.5"));     // the live tuner, shortest form
    QCOMPARE(w->form()->lblEngRecipeName->text(), QStringLiteral("four"));
    QVERIFY(table->isRowHidden(5) && table->isRowHidden(6));

    // Collected unchanged, the recipe is the file's: no key added, none dropped, blanks blank.
    w->updateRecipeFromTable();
    PlasmaRecipe *recipe = w->controller()->recipe();
    QCOMPARE(recipe->stepCount(), 4);
    QCOMPARE(recipe->stepAt(1).size(), 16);
    QCOMPARE(recipe->stepAt(1).value("THICKNESS"), QVariant(QStringLiteral("0.70")));
    QCOMPARE(recipe->stepAt(2).size(), 7);
    QCOMPARE(recipe->stepAt(2).value("MFC1"), QVariant(QStringLiteral("12.00")));
    QVERIFY(!recipe->stepAt(3).contains("SPEED"));
    QCOMPARE(recipe->stepAt(4).value("PURGE"), QVariant(QStringLiteral("1")));
    QVERIFY(!recipe->stepAt(1).contains("MFC5"));   // a hidden row adds nothing

    // A column added in the table is a new step: every row as shown.
    w->recipeTab()->addStep();
    w->updateRecipeFromTable();
    QCOMPARE(recipe->stepCount(), 5);
    QCOMPARE(recipe->stepAt(5).size(), 18);
    QCOMPARE(recipe->stepAt(5).value("GAP"), QVariant(QString()));
}

void TestMainWindow::stepColumnsAndWidths()
{
    WindowRig rig;
    RecipeTab *tab = rig.window->recipeTab();
    QTableWidget *table = rig.window->form()->RecTableWidget;
    tab->resetTable();
    tab->removeStep();
    QCOMPARE(table->columnCount(), 3);
    QCOMPARE(table->width(), 542);
    QList<int> widths;
    for (int i = 0; i < 5; ++i) {
        tab->addStep();
        widths << table->width();
    }
    QCOMPARE(widths, (QList<int>{723, 904, 1085, 1266, 1266}));
    QCOMPARE(table->columnCount(), 8);
    QCOMPARE(table->item(0, 7)->text(), QStringLiteral("Step6"));
    QVERIFY(!(table->item(3, 7)->flags() & Qt::ItemIsEditable));
    tab->removeStep();   // 8 columns: the width stays
    QCOMPARE(table->width(), 1266);
    tab->removeStep();   // 7: one step narrower
    QCOMPARE(table->width(), 1085);
    QCOMPARE(table->columnCount(), 6);
}

void TestMainWindow::openAndSaveRecipes()
{
    WindowRig rig;
    BoxWatcher boxes;
    QVERIFY(rig.waitForPolling());
    QTemporaryDir dir;
    MainWindow *w = rig.window;
    const QString opened = writeRecipe(dir, QStringLiteral("run.v2.rcp"), FourSteps);
    w->OpenRecipeFileSelected(opened);
    // Named whole but for ".rcp": run.v1.rcp is another recipe.
    QCOMPARE(w->form()->lblEngRecipeName->text(), QStringLiteral("run.v2"));
    QCOMPARE(w->form()->lblRecRecipeName->text(), QStringLiteral("run.v2"));

    // A recipe opened from outside the Recipes folder is not saved back there: Save says where
    // recipes are saved, and the file stays as it was.
    QFile file(opened);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray openedBytes = file.readAll();
    file.close();
    RecipeLimits::applyLive(QStringLiteral("SPEED"), 66, *w->controller());
    w->RecipeSave();
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QVERIFY2(boxes.boxes.takeLast().contains(QStringLiteral("is not in the Recipes folder ") + Paths::recipeDir()),
             qPrintable(boxes.boxes.join('\n')));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), openedBytes);
    file.close();

    // Save As under a new name in the folder (a folder of its own there), change something, then
    // Save: the new file gets it, the opened one stays as it was, and the window names the new file.
    QVERIFY(QDir().mkpath(Paths::recipeDir()));
    QTemporaryDir recipes(Paths::recipeDir() + QStringLiteral("/tst_mainwindow-XXXXXX"));
    const QString other = recipes.filePath(QStringLiteral("other.rcp"));
    w->SaveRecipeFileSelected(other);
    QVERIFY(QFile::exists(other));
    QCOMPARE(w->form()->lblEngRecipeName->text(), QStringLiteral("other"));
    QCOMPARE(w->form()->lblRecRecipeName->text(), QStringLiteral("other"));
    RecipeLimits::applyLive(QStringLiteral("SPEED"), 77, *w->controller());   // as an entry does
    w->RecipeSave();
    QFile saved(other);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains("SPEED=77"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), openedBytes);
    file.close();
    QVERIFY(w->form()->texteditStatus->toPlainText().contains(QStringLiteral("saved file: ") + other));

    // A file without a step count is refused with the box, and the recipe stays.
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("bad.rcp"), "[step1]\nPWR=1\n"));
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first(), QStringLiteral("File Error:|bad is an invalid recipe file, no step count found"));
    QVERIFY(w->form()->texteditStatus->toPlainText().contains(QStringLiteral("bad is an invalid recipe file, no step count found")));
    QCOMPARE(w->controller()->recipe()->stepCount(), 4);
    QCOMPARE(w->controller()->recipe()->filePath(), other);   // Save never writes into the failed file
    QCOMPARE(w->form()->lblEngRecipeName->text(), QStringLiteral("other"));

    // A save that fails says so, and never "saved file:": onto a folder, and through a link in
    // the Recipes folder that leads out of it (nothing there touched).
    QVERIFY(QDir().mkpath(recipes.filePath(QStringLiteral("a-folder.rcp"))));
    w->SaveRecipeFileSelected(recipes.filePath(QStringLiteral("a-folder.rcp")));
    QTRY_COMPARE(boxes.boxes.size(), 2);
    QVERIFY(QFile::link(dir.path(), recipes.filePath(QStringLiteral("elsewhere"))));
    w->SaveRecipeFileSelected(recipes.filePath(QStringLiteral("elsewhere/run.v2.rcp")));
    QTRY_COMPARE(boxes.boxes.size(), 3);
    QVERIFY2(boxes.boxes.last().contains(QStringLiteral("elsewhere is a symbolic link or not a folder")),
             qPrintable(boxes.boxes.last()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), openedBytes);
    file.close();
    QVERIFY(boxes.boxes.last().startsWith(QLatin1String("Save Error|")));
    QVERIFY(!w->form()->texteditStatus->toPlainText().contains(QStringLiteral("saved file: ") + recipes.path() + QStringLiteral("/a")));
    QVERIFY(w->form()->texteditStatus->toPlainText().contains(QStringLiteral("recipe not saved: ")));
}

void TestMainWindow::oddFilesAreRefusedWhileThePollGoesOn()
{
    // Save As onto, and Open of, what is not a recipe file in the Recipes folder: a link out of
    // it, a FIFO (opened, it would wait for a writer for ever), a device, a folder. Each refused
    // with its reason at once, nothing outside touched, the board read on throughout.
    WindowRig rig;
    BoxWatcher boxes;
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    QTemporaryDir outside;
    const QString notes = writeRecipe(outside, QStringLiteral("operator-notes.txt"), "my notes");
    QVERIFY(QDir().mkpath(Paths::recipeDir()));
    QTemporaryDir recipes(Paths::recipeDir() + QStringLiteral("/tst_mainwindow-XXXXXX"));
    w->OpenRecipeFileSelected(writeRecipe(outside, QStringLiteral("in-hand.rcp"), FourSteps));
    QCOMPARE(w->controller()->recipe()->stepCount(), 4);
    const QString inHand = w->controller()->recipe()->filePath();

    struct Case
    {
        const char *kind;
        const char *saveReason;
        const char *openReason;
    };
    const Case cases[] = {
        {"link", "is a symbolic link", "is a symbolic link, not a regular file"},
        {"fifo", "is not a regular file", "is not a regular file (a FIFO, a device or a socket)"},
        {"device", "is not a regular file", "is not a regular file (a FIFO, a device or a socket)"},
        {"folder", "is a folder", "is a folder, not a regular file"},
    };
    for (const Case &c : cases) {
        const QString kind = QLatin1String(c.kind);
        const QString target = recipes.filePath(kind + QStringLiteral(".rcp"));
        const QByteArray name = QFile::encodeName(target);
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(notes, target));
        else if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        else if (kind == QLatin1String("device") && ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            continue;   // only root makes a device node: the FIFO stands for it
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(target));
        const int from = rig.sim.now();
        boxes.boxes.clear();
        w->SaveRecipeFileSelected(target);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QVERIFY2(boxes.boxes.first().startsWith(QLatin1String("Save Error|"))
                     && boxes.boxes.first().contains(QLatin1String(c.saveReason)),
                 qPrintable(kind + ": " + boxes.boxes.first()));
        w->OpenRecipeFileSelected(target);
        QTRY_COMPARE(boxes.boxes.size(), 2);
        QVERIFY2(boxes.boxes.last().contains(QLatin1String(c.openReason)), qPrintable(kind + ": " + boxes.boxes.last()));
        QCOMPARE(w->controller()->recipe()->filePath(), inHand);
        QVERIFY(rig.waitForCycles(2));
        const int longest = rig.sim.longestQuiet(from);
        QVERIFY2(longest < 1000, qPrintable(kind + QStringLiteral(": the board not read for %1 ms").arg(longest)));
    }
    QFile kept(notes);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("my notes"));
    QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestMainWindow::recipeRunFromStartToEnd()
{
    WindowRig rig(QByteArray(), "X_BASE=200\nY_BASE=100\nZ_BASE=80\nPINS_BURIED=30\n",
                  {QStringLiteral("--time-scale"), QStringLiteral("10")});
    rig.loop->setInterval(25);   // a poll cycle every 125 ms
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    QVERIFY(rig.resetStage());
    QTemporaryDir dir;
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("short.rcp"),
                                          "[metadata]\nsteps=1\n\n[step1]\nCYCLES=1\nGAP=2\nMFC1=10.00\nMFC2=2.00\n"
                                          "MFC3=0\nMFC4=0\nOVERLAP=5\nPWR=300\nSPEED=40\nTHICKNESS=0.7\nTUNER1=45\n"
                                          "TUNER2=50\nXMAX=-20\nXMIN=20\nYMAX=-20\nYMIN=20\n"));
    const int mark = rig.sim.trace().size();
    w->form()->btnEngStart->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->form()->texteditStatus->toPlainText().contains(QLatin1String("Scanning Completed")), 60000);
    // Homed to the load position, Z parked: the pins are down.
    QTRY_VERIFY_WITH_TIMEOUT(rig.sim.trace().mid(mark).contains(QStringLiteral("RX $B60010.00%"))
                                 && !w->controller()->interlock()->stageSequenceRunning()
                                 && w->form()->btnEngLoadPos->text() == QLatin1String("Load Pos.")
                                 && w->form()->btnEngLiftPins->text() == QLatin1String("Lift Pins Down"), 20000);
    const QStringList commands = sentSince(rig.sim, mark);
    const int on = commands.indexOf(QStringLiteral("$8701%"));
    const int off = commands.indexOf(QStringLiteral("$8700%"));
    QVERIFY(on >= 0 && off > on);
    QVERIFY(commands.contains(QStringLiteral("$B60277.30%")));                  // process height
    QCOMPARE(commands.count(QStringLiteral("$B40140.00%")), 2);                 // two rows at 40 mm/s
    QVERIFY(commands.indexOf(QStringLiteral("$B60010.00%")) > off);             // then home to load
    QCOMPARE(w->form()->btnEngRunStage->text(), QStringLiteral("Run Stage"));
    QVERIFY(w->form()->texteditStatus->toPlainText().contains(QLatin1String("Scan Cycle #1 of 1 Traversal #2 of 2")));
}

void TestMainWindow::badRecipeValuesNeverReachTheBoard()
{
    WindowRig rig("<PW>Tarvex\n");
    BoxWatcher boxes;
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    QTemporaryDir dir;
    const QByteArray good = "CYCLES=1\nGAP=2\nMFC1=10.00\nOVERLAP=5\nSPEED=20\nTHICKNESS=0.7\nTUNER1=45\nTUNER2=50\n"
                            "XMAX=-20\nXMIN=20\nYMAX=-20\nYMIN=20\n";
    const auto settingCommands = [&](int from) {
        QStringList sent;
        for (const QString &line : rig.sim.trace().mid(from)) {
            for (const char *code : {"RX $41", "RX $42", "RX $43", "RX $860"})
                if (line.startsWith(QLatin1String(code)))
                    sent << line;
        }
        return sent;
    };

    // Power above the generator's 600 W: refused at open, nothing sent, the recipe unchanged.
    int mark = rig.sim.trace().size();
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("hot.rcp"), "[metadata]\nsteps=1\n\n[step1]\nPWR=700\n" + good));
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first(), QStringLiteral("Recipe Error|hot was not opened. Recipe step 1: RF Power is 700, allowed 0 to 600 W."));
    QVERIFY(rig.waitForCycles(1));
    QCOMPARE(settingCommands(mark), QStringList());
    QCOMPARE(w->form()->lblEngRecipeName->text(), QString());
    QVERIFY(w->controller()->recipe()->filePath().isEmpty());

    // A bad value in a later step is found at open, not in the middle of a run.
    mark = rig.sim.trace().size();
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("two.rcp"),
                                          "[metadata]\nsteps=2\n\n[step1]\nPWR=300\n" + good + "\n[step2]\nPWR=300\nSPEED=0\n"));
    QTRY_COMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes.last(),
             QStringLiteral("Recipe Error|two was not opened. Recipe step 2: Speed is 0, allowed above 0.00 up to 100.00 mm/s."));
    QCOMPARE(settingCommands(mark), QStringList());

    // A valid file opens and sends its setpoints as before.
    mark = rig.sim.trace().size();
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("fine.rcp"), "[metadata]\nsteps=1\n\n[step1]\nPWR=300\n" + good));
    QVERIFY(settingCommands(mark).contains(QStringLiteral("RX $420300%")));
    QCOMPARE(w->form()->lblEngRecipeName->text(), QStringLiteral("fine"));

    // A step added in the editor has blank scan cells: Start refuses it and says which.
    enterPassword(w, QStringLiteral("Tarvex"));
    w->form()->tabWidget->setCurrentIndex(1);
    w->recipeTab()->addStep();
    w->form()->tabWidget->setCurrentIndex(0);   // hands the table to the recipe
    PlasmaRecipe *recipe = w->controller()->recipe();
    QCOMPARE(recipe->stepCount(), 2);
    recipe->loadStep(2);
    mark = rig.sim.trace().size();
    LogCapture log;
    w->form()->btnEngStart->click();
    QTRY_COMPARE(boxes.boxes.size(), 3);
    QVERIFY2(boxes.boxes.last().startsWith(QLatin1String("Recipe Error|Scan not started: Recipe step 2 has no value for Thickness, Gap, Overlap, Speed, Cycles")),
             qPrintable(boxes.boxes.last()));
    QVERIFY(log.texts(QtWarningMsg).contains(boxes.boxes.last().section(QLatin1Char('|'), 1)));   // and in the log
    QVERIFY(rig.waitForCycles(1));
    QVERIFY(!rig.sim.trace().mid(mark).contains(QStringLiteral("RX $8701%")));
}

void TestMainWindow::engineersStartTeachingAndTheStageTest()
{
    WindowRig rig("<PW>Tarvex\n");
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    Ui::MainWindow *f = w->form();
    AxesController *axes = w->controller()->axes();
    QVERIFY(!f->btnEngTeachBox->isEnabled() && !f->btnEngStageTest->isEnabled());   // operator level
    enterPassword(w, QStringLiteral("Tarvex"));
    QVERIFY(rig.resetStage());

    f->btnEngStageTest->click();
    QTRY_VERIFY(axes->stageTest()->moves(0) >= 1);
    f->btnEngStageTest->click();
    QTRY_VERIFY(!axes->isStageTestRunning());

    const int mark = rig.sim.trace().size();
    f->btnEngTeachBox->click();
    QTRY_COMPARE(f->btnEngTeachBox->text(), QStringLiteral("Teaching..."));
    QVERIFY(axes->isTwoSpotRunning());
    QVERIFY(axes->joystickEnabled);
    QVERIFY(rig.sim.trace().mid(mark).contains(QStringLiteral("RX $BD%")));
}

void TestMainWindow::userActionsWaitForALateBoard()
{
    // Every answer comes 600 ms late: the actions below all arrive while a poll is reading one.
    WindowRig rig("<PW>Tarvex\n", "MFC2_RANGE=20\n");
    BoxWatcher boxes;
    LogCapture log;
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    SerialInterface *link = w->controller()->serial();
    QVERIFY(rig.sim.control(QStringLiteral("late 600")));
    QTemporaryDir dir;
    const auto setpoints = [&](int from) {
        QStringList sent;
        for (const QString &line : rig.sim.trace().mid(from)) {
            for (const char *code : {"RX $41", "RX $42", "RX $43", "RX $860"})
                if (line.startsWith(QLatin1String(code)))
                    sent << line.mid(3);
        }
        return sent;
    };

    // A recipe picked in the open dialog while an answer is pending: all its setpoints go out.
    auto *open = w->findChild<QFileDialog *>();
    QVERIFY(open && open->windowTitle() == QLatin1String("Open Recipe File"));
    const QString file = writeRecipe(dir, QStringLiteral("late.rcp"),
                                     "[metadata]\nsteps=1\n\n[step1]\nMFC1=3.00\nMFC2=4.00\nMFC3=5.00\nMFC4=1.00\n"
                                     "PWR=123\nTUNER1=40\nTUNER2=40\n");
    int mark = rig.sim.trace().size();
    QVERIFY(duringExchange(link, [&] { emit open->fileSelected(file); }));
    const QStringList recipeSetpoints{"$410103.00%", "$410204.00%", "$410305.00%", "$410401.00%", "$420123%", "$430040%"};
    QVERIFY2(waitFor([&] { return containsAll(setpoints(mark), recipeSetpoints); }, 40000),
             qPrintable(setpoints(mark).join(' ') + " | " + boxes.boxes.join('\n')));
    QCOMPARE(w->form()->lblEngRecipeName->text(), QStringLiteral("late"));

    // Two live cells of the editor entered one after the other while an answer is pending: each
    // value lands in its own cell and goes to its own MFC.
    RecipeTab *tab = w->recipeTab();
    QInputDialog *dialog = tab->inputDialog();
    mark = rig.sim.trace().size();
    tab->addStep();
    QVERIFY(duringExchange(link, [&] {
        tab->editCell(1, RecipeTab::LiveColumn);
        dialog->setTextValue(QStringLiteral("7"));
        dialog->accept();
        tab->editCell(2, RecipeTab::LiveColumn);
        dialog->setTextValue(QStringLiteral("8"));
        dialog->accept();
        // And two cells of another step.
        tab->editCell(13, 3);
        dialog->setTextValue(QStringLiteral("25"));
        dialog->accept();
        tab->editCell(14, 3);
        dialog->setTextValue(QStringLiteral("3"));
        dialog->accept();
    }));
    QVERIFY2(waitFor([&] { return setpoints(mark).size() >= 2; }, 40000), qPrintable(setpoints(mark).join(' ')));
    QCOMPARE(setpoints(mark), (QStringList{"$410107.00%", "$410208.00%"}));
    // (Each entry waits for the board's answer to the one before it.)
    QTRY_COMPARE_WITH_TIMEOUT(w->form()->RecTableWidget->item(13, 3)->text(), QStringLiteral("25.00"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(w->form()->RecTableWidget->item(14, 3)->text(), QStringLiteral("3"), 10000);
    QCOMPARE(w->form()->RecTableWidget->item(1, 2)->text(), QStringLiteral("7.00"));
    QCOMPARE(w->form()->RecTableWidget->item(2, 2)->text(), QStringLiteral("8.00"));

    // An engineer-tab entry, the dialog reopened for another before the board is free.
    enterPassword(w, QStringLiteral("Tarvex"));
    QInputDialog *entry = w->engineerTab()->inputDialog();
    mark = rig.sim.trace().size();
    QVERIFY(duringExchange(link, [&] {
        w->form()->btnEngMFC3Flow->click();
        entry->setTextValue(QStringLiteral("1.5"));
        entry->accept();
        w->form()->btnEngRFPower->click();
        entry->setTextValue(QStringLiteral("200"));
        entry->accept();
    }));
    QVERIFY2(waitFor([&] { return setpoints(mark).size() >= 2; }, 40000), qPrintable(setpoints(mark).join(' ')));
    QCOMPARE(setpoints(mark), (QStringList{"$410301.50%", "$420200%"}));

    QVERIFY(rig.sim.control(QStringLiteral("answer")));
    for (const QString &line : log.all())
        QVERIFY2(!line.startsWith(QLatin1String("Command not sent")), qPrintable(line));
    QVERIFY(boxes.boxes.isEmpty());
}

void TestMainWindow::windowShownOnceOverTheSplash()
{
    // The splash closes when the window comes up, at the first poll cycle without AUTO_INIT, and
    // showing never waits inside a poll cycle: the poll goes on at its pace meanwhile.
    ConfigFile config{QByteArray()};
    BoardSim sim;
    config.write(QStringLiteral("default.cfg"),
                 ProcessRig::StandardConfig + "<SERIAL_PORT>" + sim.device().toLocal8Bit() + "\n<ALARM_SOUND>0\n");
    QSplashScreen splash(QPixmap(QStringLiteral(":/images/Halden LogoReduced.png")));
    splash.show();
    auto *loop = new MainLoop;
    loop->start();
    Tool tool(loop, &splash);
    MainWindow &window = *tool.window();
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 6000);
    QVERIFY(!splash.isVisible());
    const int polls = sim.trace().count(QStringLiteral("RX $91%"));
    QTRY_VERIFY_WITH_TIMEOUT(sim.trace().count(QStringLiteral("RX $91%")) >= polls + 2, 5000);
    QVERIFY(window.isVisible());
}

void TestMainWindow::buttonsRefusedWithTheDoorsOpen()
{
    // Every button that would move the stage or light the plasma: nothing goes to the board, and
    // the status area says why.
    WindowRig rig("<PW>Tarvex\n");
    BoxWatcher boxes;
    rig.loop->setInterval(25);
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    Ui::MainWindow *f = w->form();
    enterPassword(w, QStringLiteral("Tarvex"));
    QVERIFY(rig.resetStage());
    QTemporaryDir dir;
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("doors.rcp"),
                                          "[metadata]\nsteps=1\n\n[step1]\nCYCLES=1\nGAP=2\nMFC1=1.00\nOVERLAP=5\n"
                                          "PWR=100\nSPEED=40\nTHICKNESS=0.7\nTUNER1=45\nTUNER2=50\nXMAX=-20\nXMIN=20\n"
                                          "YMAX=-20\nYMIN=20\n"));
    QVERIFY(rig.sim.control(QStringLiteral("door open")));
    QTRY_VERIFY(w->controller()->axes()->doorState);
    for (QPushButton *button : {f->btnEngStart, f->btnEngRunStage, f->btnEngPowerOn, f->btnEngReset, f->btnEngLoadPos,
                                f->btnEngLiftPins, f->btnEngTeachBox, f->btnEngStageTest}) {
        const int mark = rig.sim.trace().size();
        const int lines = f->texteditStatus->toPlainText().count(QStringLiteral("Not started: doors open"));
        button->click();
        QTRY_COMPARE(f->texteditStatus->toPlainText().count(QStringLiteral("Not started: doors open")), lines + 1);
        QVERIFY(rig.waitForCycles(1));
        QStringList sent;
        for (const QString &line : rig.sim.trace().mid(mark)) {
            if (line.startsWith(QLatin1String("RX ")) && line != QLatin1String("RX $91%") && line != QLatin1String("RX $C0%")
                && !line.startsWith(QLatin1String("RX $CB")))
                sent << line;
        }
        QVERIFY2(sent.isEmpty(), qPrintable(button->objectName() + QLatin1String(": ") + sent.join(' ')));
        QVERIFY2(!button->isChecked() || button == f->btnEngLiftPins, qPrintable(button->objectName()));
    }
    QVERIFY(boxes.boxes.isEmpty());
}

void TestMainWindow::tunerJogIsForEngineersOnly()
{
    WindowRig rig("<PW>Tarvex\n");
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    Ui::MainWindow *f = w->form();
    w->setInitialUIState();
    const QList<QPushButton *> jog{f->btnEngC1left, f->btnEngC1right, f->btnEngC2left, f->btnEngC2right};
    w->controller()->tuner1()->setAutoTuneFromController(false);   // the tuners on manual
    QVERIFY(f->radiobtnEngTuner1Manual->isChecked());
    for (QPushButton *b : jog)
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));   // an operator cannot step them
    enterPassword(w, QStringLiteral("Tarvex"));
    for (QPushButton *b : jog)
        QVERIFY(b->isEnabled());
    w->controller()->tuner1()->setAutoTuneFromController(true);
    for (QPushButton *b : jog)
        QVERIFY(!b->isEnabled());
    w->controller()->tuner1()->setAutoTuneFromController(false);
    f->btnEngLogOff->click();
    for (QPushButton *b : jog)
        QVERIFY(!b->isEnabled());
}

void TestMainWindow::stoppedRunIsNotCompleted()
{
    WindowRig rig(QByteArray(), "X_BASE=200\nY_BASE=100\nZ_BASE=80\nPINS_BURIED=30\n",
                  {QStringLiteral("--time-scale"), QStringLiteral("10")});
    rig.loop->setInterval(25);
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    Ui::MainWindow *f = w->form();
    QVERIFY(rig.resetStage());
    QTemporaryDir dir;
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("stopped.rcp"),
                                          "[metadata]\nsteps=1\n\n[step1]\nCYCLES=2\nGAP=2\nMFC1=10.00\nMFC2=2.00\n"
                                          "MFC3=0\nMFC4=0\nOVERLAP=5\nPWR=300\nSPEED=20\nTHICKNESS=0.7\nTUNER1=45\n"
                                          "TUNER2=50\nXMAX=-50\nXMIN=50\nYMAX=-40\nYMIN=40\n"));
    f->btnEngStart->click();
    QTRY_VERIFY_WITH_TIMEOUT(f->texteditStatus->toPlainText().contains(QLatin1String("Traversal #2 of 5")), 30000);
    f->btnEngStop->click();
    QTRY_VERIFY_WITH_TIMEOUT(f->texteditStatus->toPlainText().contains(QLatin1String("Scanning Manually Stopped")), 5000);
    QVERIFY(rig.waitForCycles(1));
    QVERIFY(!f->texteditStatus->toPlainText().contains(QLatin1String("Scanning Completed")));
    QCOMPARE(f->btnEngRunStage->text(), QStringLiteral("Run Stage"));
}

void TestMainWindow::buttonsFollowTheMachinesAfterAStop()
{
    WindowRig rig("<PW>Tarvex\n", "X_BASE=200\nY_BASE=100\nZ_BASE=80\nPINS_BURIED=30\n",
                  {QStringLiteral("--time-scale"), QStringLiteral("10")});
    BoxWatcher boxes;
    rig.loop->setInterval(25);
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    Ui::MainWindow *f = w->form();
    AxesController *axes = w->controller()->axes();
    enterPassword(w, QStringLiteral("Tarvex"));
    QVERIFY(rig.resetStage());

    // The stage test, stopped by the interlock: its button comes back up.
    f->btnEngStageTest->click();
    QTRY_VERIFY(axes->stageTest()->moves(0) >= 1);
    QVERIFY(f->btnEngStageTest->isChecked());
    QVERIFY(rig.sim.control(QStringLiteral("abort 3")));
    QTRY_VERIFY(!axes->isStageTestRunning());
    QTRY_VERIFY(!f->btnEngStageTest->isChecked());
    QVERIFY(rig.sim.control(QStringLiteral("abort 0")));
    QTRY_VERIFY(!w->controller()->abortActive());
    f->btnEngReset->click();
    QTRY_VERIFY_WITH_TIMEOUT(axes->stageInitialized && !w->controller()->interlock()->motionLocked(), 10000);

    // Teaching, likewise.
    f->btnEngTeachBox->click();
    QTRY_COMPARE(f->btnEngTeachBox->text(), QStringLiteral("Teaching..."));
    QVERIFY(rig.sim.control(QStringLiteral("abort 3")));
    QTRY_COMPARE(f->btnEngTeachBox->text(), QStringLiteral("Teach Box"));
    QVERIFY(rig.sim.control(QStringLiteral("abort 0")));
    QTRY_VERIFY(!w->controller()->abortActive());
    f->btnEngReset->click();
    QTRY_VERIFY_WITH_TIMEOUT(axes->stageInitialized && !w->controller()->interlock()->motionLocked(), 10000);

    // RF On refused during a lit scan: the pair keeps showing the plasma on.
    QTemporaryDir dir;
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("lit.rcp"),
                                          "[metadata]\nsteps=1\n\n[step1]\nCYCLES=2\nGAP=2\nMFC1=10.00\nMFC2=2.00\n"
                                          "MFC3=0\nMFC4=0\nOVERLAP=5\nPWR=300\nSPEED=20\nTHICKNESS=0.7\nTUNER1=45\n"
                                          "TUNER2=50\nXMAX=-50\nXMIN=50\nYMAX=-40\nYMIN=40\n"));
    f->btnEngStart->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->controller()->scanState() == QLatin1String("ScanColSubstate"), 20000);
    QVERIFY(f->btnEngPowerOn->isChecked());
    f->btnEngPowerOn->click();
    QTRY_VERIFY(f->texteditStatus->toPlainText().contains(QLatin1String("Not started: a scan is running")));
    QVERIFY(f->btnEngPowerOn->isChecked());
    f->btnEngStop->click();
    QTRY_VERIFY(f->btnEngPowerOff->isChecked());
}

void TestMainWindow::operatorCannotEditRecipes()
{
    WindowRig rig("<PW>Tarvex\n");
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    Ui::MainWindow *f = w->form();
    w->setInitialUIState();
    QVERIFY(!f->btnEngRecipeSave->isEnabled());
    QVERIFY(!f->btnEngRecipeSaveAs->isEnabled());
    QVERIFY(f->btnEngRecipeLoad->isEnabled());
    // Shown, not usable, and a touch says why.
    QVERIFY(!f->btnEngRecipeEditView->isEnabled());
    QTest::mouseClick(f->btnEngRecipeEditView, Qt::LeftButton);
    QCOMPARE(f->tabWidget->currentIndex(), 0);
    QVERIFY(f->texteditStatus->toPlainText().contains(QLatin1String("Edit View) needs engineer level: log on first")));
    enterPassword(w, QStringLiteral("Tarvex"));
    QVERIFY(f->btnEngRecipeSave->isEnabled());
    f->btnEngRecipeEditView->click();
    QCOMPARE(f->tabWidget->currentIndex(), 1);
}

void TestMainWindow::operatorLevelChangesNothingOfTheProcess()
{
    WindowRig rig("<PW>Tarvex\n");
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    Ui::MainWindow *f = w->form();
    QTemporaryDir dir;
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("four.rcp"), FourSteps));
    PlasmaRecipe *recipe = w->controller()->recipe();
    QCOMPARE(recipe->stepCount(), 4);
    const QList<QVariantMap> before = recipe->stepList();
    const int waferIndex = f->wafer_diameter->currentIndex();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->banner()->form()->lblBannerUserLevel->text(), QStringLiteral("Operator level"));

    const int mark = rig.sim.trace().size();
    const auto controls = w->engineerTab()->engineerOnly()->controls();
    QVERIFY(controls.size() >= 12);
    int tried = 0;
    for (const auto &[control, label] : controls) {
        if (!control->isVisible())
            continue;   // the rows of gas lines this tool has not
        ++tried;
        QVERIFY2(!control->isEnabled(), qPrintable(label));
        f->texteditStatus->clear();
        QTest::mouseClick(control, Qt::LeftButton);
        QTest::keyClick(control, Qt::Key_Down);
        QVERIFY2(!w->engineerTab()->inputDialog()->isVisible(), qPrintable(label));
        QVERIFY2(f->texteditStatus->toPlainText().contains(label + QStringLiteral(" needs engineer level: log on first")),
                 qPrintable(f->texteditStatus->toPlainText()));
        QVERIFY2(!control->toolTip().isEmpty(), qPrintable(label));
    }
    // The scan values and area, the wafer, Edit View, the RF power, four gas lines by hand, the
    // tuners and their arrows, the teaching, Save and Save As.
    QVERIFY2(tried >= 12 + 17 + 4 * 3, qPrintable(QString::number(tried)));
    // The recipe tab stays locked, by touch and by keys; a touch on it says why.
    f->texteditStatus->clear();
    QTest::mouseClick(f->tabWidget->tabBar(), Qt::LeftButton, {}, f->tabWidget->tabBar()->tabRect(1).center());
    QVERIFY2(f->texteditStatus->toPlainText().contains(QStringLiteral("The recipe (Recipe tab) needs engineer level: log on first")),
             qPrintable(f->texteditStatus->toPlainText()));
    f->texteditStatus->clear();
    QTest::mouseClick(f->tabWidget->tabBar(), Qt::LeftButton, {}, f->tabWidget->tabBar()->tabRect(0).center());
    QVERIFY2(f->texteditStatus->toPlainText().isEmpty(), qPrintable(f->texteditStatus->toPlainText()));
    QTest::keyClick(f->tabWidget->tabBar(), Qt::Key_Right);
    QTest::keyClick(f->tabWidget, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(f->tabWidget->currentIndex() == 1, false);
    // Two poll cycles more: nothing of the above reached the board or the recipe.
    QTRY_VERIFY(rig.sim.trace().mid(mark).count(QStringLiteral("RX $91%")) >= 2);
    QCOMPARE(sentSince(rig.sim, mark), QStringList());
    QCOMPARE(recipe->stepList(), before);
    QCOMPARE(f->wafer_diameter->currentIndex(), waferIndex);
    QVERIFY(!recipe->editedSinceOpened());

    // At engineer level the same controls work, and the banner says who is at the panel.
    enterPassword(w, QStringLiteral("Tarvex"));
    QCOMPARE(w->banner()->form()->lblBannerUserLevel->text(), QStringLiteral("Engineer level"));
    // (The tuners' arrows step the capacitors with the tuners on Manual only.)
    const QList<QWidget *> arrows{f->btnEngC1left, f->btnEngC1right, f->btnEngC2left, f->btnEngC2right};
    const bool manual = f->radiobtnEngTuner1Manual->isChecked();
    for (const auto &[control, label] : controls)
        QVERIFY2(control->isEnabled() == (!arrows.contains(control) || manual) && control->toolTip().isEmpty(),
                 qPrintable(label));
    QTest::mouseClick(f->btnEngSpeed, Qt::LeftButton);
    QTRY_VERIFY(w->engineerTab()->inputDialog()->isVisible());
    w->engineerTab()->inputDialog()->reject();
}

void TestMainWindow::theOpenDialogLeavesTheRecipesAsTheyAre()
{
    // Opening is for operators too: the dialog offers no delete, rename or new folder in the
    // Recipes folder.
    WindowRig rig("<PW>Tarvex\n");
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    QVERIFY(QDir().mkpath(Paths::recipeDir()));
    const QString newFolder = QDir(Paths::recipeDir()).filePath(QStringLiteral("New Folder"));
    QDir(newFolder).removeRecursively();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::mouseClick(w->form()->btnEngRecipeLoad, Qt::LeftButton);
    QFileDialog *dialog = nullptr;
    for (QFileDialog *d : w->findChildren<QFileDialog *>())
        if (d->windowTitle() == QLatin1String("Open Recipe File"))
            dialog = d;
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY2(dialog->width() >= w->width() / 2, "the dialog is most of the window");
    // Delete and Rename are offered greyed: the dialog's folder is read-only (its delete and
    // rename then do nothing, whatever is selected).
    for (const char *name : {"qt_delete_action", "qt_rename_action"}) {
        QAction *action = dialog->findChild<QAction *>(QLatin1String(name));
        QVERIFY2(action && !action->isEnabled(), name);
    }
    auto *model = dialog->findChild<QFileSystemModel *>();
    QVERIFY(model && model->isReadOnly());
    // New Folder is not offered at all (neither in its menu nor as its button).
    QAction *newFolderAction = dialog->findChild<QAction *>(QStringLiteral("qt_new_folder_action"));
    QVERIFY(newFolderAction && !newFolderAction->isVisible());
    auto *newFolderButton = dialog->findChild<QAbstractButton *>(QStringLiteral("newFolderButton"));
    QVERIFY(newFolderButton && newFolderButton->isHidden());
    // A recipe's size, kind and date shown whole, beside its name.
    QFile recipe(QDir(Paths::recipeDir()).filePath(QStringLiteral("tst_mainwindow-columns.rcp")));
    QVERIFY(recipe.open(QIODevice::WriteOnly));
    recipe.write(FourSteps);
    recipe.close();
    auto *files = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    QVERIFY(files);
    QTRY_VERIFY(files->model()->rowCount(files->rootIndex()) > 0);
    QTest::qWait(50);
    for (int column = 1; column < files->header()->count(); ++column) {
        if (files->isColumnHidden(column))
            continue;
        const auto needs = [&] {
            const QString text = files->model()->index(0, column, files->rootIndex()).data().toString();
            return files->fontMetrics().horizontalAdvance(text);
        };
        QTRY_VERIFY2(files->columnWidth(column) >= needs(),
                     qPrintable(QStringLiteral("column %1: %2 of %3 px").arg(column).arg(files->columnWidth(column)).arg(needs())));
    }
    // Opened, it says so where the operator looks.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(QFileInfo(recipe.fileName()).fileName());
    QTest::keyClick(name, Qt::Key_Return);
    QTRY_VERIFY2(w->form()->texteditStatus->toPlainText().contains(QStringLiteral("Recipe opened: tst_mainwindow-columns (4 steps)")),
                 qPrintable(w->form()->texteditStatus->toPlainText()));
    recipe.remove();
}

void TestMainWindow::engineerLevelEndsByItself()
{
    WindowRig rig("<PW>Tarvex\n<AUTO_LOGOFF_S>5\n");
    LogCapture log;
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    Ui::MainWindow *f = w->form();
    enterPassword(w, QStringLiteral("Tarvex"));
    f->tabWidget->setCurrentIndex(1);
    QCOMPARE(f->tabWidget->currentIndex(), 1);
    QVERIFY(w->windowTitle().contains(QLatin1String("ENGINEER MODE")));
    // Nobody at the panel for 5 s: operator level everywhere, said on screen and in the log.
    QTRY_VERIFY_WITH_TIMEOUT(!f->btnEngSpeed->isEnabled(), 9000);
    QCOMPARE(f->tabWidget->currentIndex(), 0);
    QVERIFY(!f->tabWidget->isTabEnabled(1));
    QVERIFY(!w->windowTitle().contains(QLatin1String("ENGINEER MODE")));
    QCOMPARE(w->banner()->form()->lblBannerUserLevel->text(), QStringLiteral("Operator level"));
    QVERIFY(f->texteditStatus->toPlainText().contains(QLatin1String("Engineer level ended after 5 s without input")));
    QVERIFY(log.texts(QtInfoMsg).contains(QStringLiteral("Log off: Engineer level ended after 5 s without input: operator level")));

    // A setpoint dialog opened at engineer level and left open closes with it: what is typed
    // into it afterwards reaches neither the board nor the recipe.
    enterPassword(w, QStringLiteral("Tarvex"));
    QTest::mouseClick(f->btnEngMFC1Flow, Qt::LeftButton);
    EntryDialog *entry = w->engineerTab()->inputDialog();
    QTRY_VERIFY(entry->isVisible());
    const double before = w->controller()->findMFC(1)->recipeFlow();
    QTRY_VERIFY_WITH_TIMEOUT(!f->btnEngSpeed->isEnabled(), 9000);
    QVERIFY(!entry->isVisible());
    const int mark = rig.sim.trace().size();
    entry->setTextValue(QStringLiteral("5"));
    entry->accept();   // as if the dialog had stayed: the entry is refused all the same
    QTRY_VERIFY(rig.sim.trace().mid(mark).count(QStringLiteral("RX $91%")) >= 2);
    QCOMPARE(sentSince(rig.sim, mark), QStringList());
    QCOMPARE(w->controller()->findMFC(1)->recipeFlow(), before);
}

void TestMainWindow::configurationProblemsAreSaidAndHeldSafe_data()
{
    // The door's status bit set wrong, two ways; the box's line that names it.
    QTest::addColumn<QByteArray>("doorLines");
    QTest::addColumn<QString>("said");
    QTest::newRow("no status bit") << QByteArray("<DOOR_STATUS_BIT>99\n")
                                   << "DOOR_STATUS_BIT is \"99\", not a status bit from 0 to 15";
    QTest::newRow("given twice") << QByteArray("<DOOR_STATUS_BIT>2\n<DOOR_STATUS_BIT>9\n")
                                 << "DOOR_STATUS_BIT is given 2 times (\"2\", \"9\"): none of them is taken";
}

void TestMainWindow::configurationProblemsAreSaidAndHeldSafe()
{
    // A door bit that is no status bit, or one of two: never taken as another bit; the tool's
    // state is unknown, so nothing moves or lights, the tower is red, and one box names the key
    // and its values.
    QFETCH(QByteArray, doorLines);
    QFETCH(QString, said);
    WindowRig rig("<PW>Tarvex\n<FOO>1\n<AUTO_INIT>yes\n");
    rig.config.write(QStringLiteral("default.cfg"),
                     "<PLASMA_STATUS_BIT>0\n<ESTOP_STATUS_BIT>1\n<ABORT_STATUS_BIT>2\n<VAC_STATUS_BIT>0\n"
                     "<N2_PURGE_STATUS_BIT>1\n" + doorLines + "<SERIAL_PORT>" + rig.sim.device().toLocal8Bit()
                     + "\n<FOO>1\n<AUTO_INIT>yes\n<ALARM_SOUND>0\n");
    // (The window above read the file at construction: a second one reads this one.)
    BoxWatcher boxes;
    rig.remakeWindow();
    MainWindow *w = rig.window;
    // Said as the program starts, over the splash: not held back until the window is up.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes.size(), 1, 3000);
    QVERIFY(!w->isVisible());
    QVERIFY(rig.waitForPolling());
    w->show();
    QVERIFY(rig.waitForCycles(1));
    QCOMPARE(boxes.boxes.size(), 1);
    const QString box = boxes.boxes.first();
    QVERIFY2(box.startsWith(QLatin1String("Configuration Error|")), qPrintable(box));
    QVERIFY2(box.contains(said), qPrintable(box));
    QVERIFY(box.contains(QLatin1String("unknown key FOO")));
    QVERIFY(box.contains(QLatin1String("AUTO_INIT is \"yes\", not a whole number")));
    QTRY_COMPARE(w->controller()->lightTower()->state(), LightState::Red);
    const std::optional<QString> held(QStringLiteral("status bits not set up in default.cfg: DOOR_STATUS_BIT"));
    for (Interlock::Start start : {Interlock::Start::PlasmaOnly, Interlock::Start::Recipe, Interlock::Start::Initialise,
                                   Interlock::Start::Jog, Interlock::Start::LoadPosition})
        QCOMPARE(w->controller()->interlock()->refusal(start), held);
    QVERIFY(!w->controller()->axes()->doorState);   // bit 3 of the word is never read for it
    // Reset pressed all the same: nothing goes to the board that would move or light.
    w->form()->btnEngReset->click();
    QVERIFY(rig.waitForCycles(2));
    const QStringList sent = rig.sim.trace().filter(QRegularExpression(QStringLiteral("^RX \\$(B5|B6|8701)")));
    QVERIFY2(sent.isEmpty(), qPrintable(sent.join(' ')));
}

void TestMainWindow::noSerialPortConfiguredOpensNone()
{
    // Without SERIAL_PORT the board's device is not known: no port is guessed at, the status bar
    // and the configuration box say so, and nothing reaches any line.
    WindowRig rig("<PW>Tarvex\n");
    rig.config.write(QStringLiteral("default.cfg"), ProcessRig::StandardConfig + "<ALARM_SOUND>0\n");
    rig.remakeWindow();
    BoxWatcher boxes;
    MainWindow *w = rig.window;
    w->show();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes.filter(QStringLiteral("Configuration Error|")).isEmpty(), 5000);
    QVERIFY(boxes.boxes.filter(QStringLiteral("Configuration Error|")).first().contains(
        QLatin1String("SERIAL_PORT is missing or empty")));
    QVERIFY(!w->controller()->isOpen());
    QVERIFY2(w->statusLabel()->text().startsWith(QLatin1String("Open error")), qPrintable(w->statusLabel()->text()));
    QTest::qWait(1000);
    QVERIFY(rig.sim.trace().filter(QRegularExpression(QStringLiteral("^RX "))).isEmpty());
    QCOMPARE(boxes.boxes.size(), 1);   // one box says it, not a second one for the port
}

void TestMainWindow::recipesComeBackFromTheEditorUnchanged_data()
{
    QTest::addColumn<QByteArray>("recipe");
    QTest::addColumn<int>("gases");

    QTest::newRow("two steps, four gas lines") << TwoStepExample << 4;
    QTest::newRow("two steps, six gas lines") << TwoStepExample << 6;
    QTest::newRow("ten steps, four gas lines") << tenSteps() << 4;
    QTest::newRow("ten steps, six gas lines") << tenSteps() << 6;
}

void TestMainWindow::recipesComeBackFromTheEditorUnchanged()
{
    QFETCH(QByteArray, recipe);
    QFETCH(int, gases);
    WindowRig rig("<PW>Tarvex\n", "MFC_COUNT=" + QByteArray::number(gases) + "\n");
    BoxWatcher boxes;
    QVERIFY(rig.waitForPolling());
    QTemporaryDir dir(inRecipeFolder());
    MainWindow *w = rig.window;
    const QString path = writeRecipe(dir, QStringLiteral("kept.rcp"), recipe);
    w->OpenRecipeFileSelected(path);
    QCOMPARE(w->controller()->recipe()->filePath(), path);

    // Looked at in the editor, saved with both Save buttons: the same bytes.
    visitRecipeTab(w);
    QVERIFY(rig.waitForCycles(2));   // a few poll cycles: the live values are reported meanwhile
    w->RecipeSave();
    QCOMPARE(fileBytes(path), recipe);
    w->form()->tabWidget->setCurrentIndex(1);
    w->form()->btnRecSave->click();
    QCOMPARE(fileBytes(path), recipe);
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.join('\n')));
}

void TestMainWindow::nothingCarriesOverToTheNextRecipe()
{
    WindowRig rig("<PW>Tarvex\n");
    BoxWatcher boxes;
    QVERIFY(rig.waitForPolling());
    QTemporaryDir dir(inRecipeFolder());
    MainWindow *w = rig.window;
    QTableWidget *table = w->form()->RecTableWidget;
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("first.rcp"), FourSteps));
    visitRecipeTab(w);

    // The second recipe has no gap and no thickness, and purges.
    const QByteArray second = "[metadata]\nsteps=2\n\n[step1]\nMFC1=3.00\nPURGE=1\nPWR=200\n\n[step2]\nTHICKNESS=\nPWR=100\n";
    const QString path = writeRecipe(dir, QStringLiteral("second.rcp"), second);
    w->OpenRecipeFileSelected(path);
    QCOMPARE(table->columnCount(), 4);
    QCOMPARE(table->item(11, 2)->text(), QString());   // no gap shown from the first recipe
    QCOMPARE(table->item(10, 2)->text(), QString());
    QCOMPARE(table->item(7, 4 - 1)->text(), QStringLiteral("100"));
    // Nor on the engineer tab: what the recipe does not give is blank, not the previous one's.
    for (QLineEdit *edit : {w->form()->editEngGap, w->form()->editEngThickness, w->form()->editEngSpeed,
                            w->form()->editEngCycles, w->form()->editEngX1, w->form()->editEngY2})
        QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName() + QLatin1Char('=') + edit->text()));
    visitRecipeTab(w);
    PlasmaRecipe *recipe = w->controller()->recipe();
    QVERIFY(!recipe->stepAt(1).contains("GAP"));
    QVERIFY(!recipe->stepAt(1).contains("THICKNESS"));
    QVERIFY(recipe->purge(1));
    // A blank scan value still stops a scan after the visit.
    const auto refusal = w->controller()->runRefusal(1);
    QVERIFY(refusal && refusal->contains(QStringLiteral("no value for")));
    w->RecipeSave();
    QCOMPARE(fileBytes(path), QByteArray("[metadata]\nsteps=2\n\n[step1]\nMFC1=3.00\nPURGE=1\nPWR=200\n\n[step2]\nPWR=100\nTHICKNESS=\n"));
    QVERIFY(boxes.boxes.isEmpty());
}

void TestMainWindow::editsAreSavedLoggedAndRecorded()
{
    WindowRig rig("<PW>Tarvex\n");
    BoxWatcher boxes;
    QVERIFY(rig.waitForPolling());
    QTemporaryDir dir(inRecipeFolder());
    MainWindow *w = rig.window;
    const QString path = writeRecipe(dir, QStringLiteral("edited.rcp"), TwoStepExample);
    w->OpenRecipeFileSelected(path);
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(TwoStepExample, QCryptographicHash::Sha256).toHex());
    LogCapture log;

    // Started as opened: the record names the file and its bytes.
    w->controller()->recordRecipe(QStringLiteral("Run started"));
    QVERIFY2(log.all().contains(QStringLiteral("Run started: recipe %1, SHA-256 %2, not edited since opened").arg(path, sha)),
             qPrintable(log.all().join('\n')));

    // One cell of step 2 and one live value of step 1.
    enterPassword(w, QStringLiteral("Tarvex"));
    RecipeTab *tab = w->recipeTab();
    enterCell(tab, 11, 3, QStringLiteral("3"));
    enterCell(tab, 13, 2, QStringLiteral("25"));
    QVERIFY(log.all().contains(QStringLiteral("Recipe edit: step 2, GAP: 2.00 -> 3.00")));
    QVERIFY2(log.all().contains(QStringLiteral("Recipe edit: step 1, SPEED: 20.00 -> 25.00")), qPrintable(log.all().filter("edit").join('\n')));
    w->controller()->recordRecipe(QStringLiteral("Run started"));
    QVERIFY(log.all().contains(QStringLiteral("Run started: recipe %1, SHA-256 %2, edited since opened").arg(path, sha)));

    w->RecipeSave();
    QByteArray expected = TwoStepExample;
    expected.replace("SPEED=20.00", "SPEED=25.00").replace("[step2]\nCYCLES=1\nGAP=2.00", "[step2]\nCYCLES=1\nGAP=3.00");
    QCOMPARE(fileBytes(path), expected);
    // Saved, the recipe is the file: its new fingerprint, nothing edited since.
    w->controller()->recordRecipe(QStringLiteral("Run started"));
    const QString newSha = QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex());
    QVERIFY(log.all().contains(QStringLiteral("Run started: recipe %1, SHA-256 %2, not edited since opened").arg(path, newSha)));
    QVERIFY(boxes.boxes.isEmpty());
}

void TestMainWindow::valuesAreCheckedAsTheyWillBeSent()
{
    WindowRig rig("<PW>Tarvex\n");
    BoxWatcher boxes;
    QVERIFY(rig.waitForPolling());
    QTemporaryDir dir;
    MainWindow *w = rig.window;

    // A speed the board would get as 0.00: refused in the file as 0 is.
    QByteArray slow = TwoStepExample;
    slow.replace("SPEED=20.00", "SPEED=0.004");
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("slow.rcp"), slow));
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QVERIFY2(boxes.boxes.first().contains(QStringLiteral("Speed is 0.004 (sent as 0.00), allowed above 0.00 up to")),
             qPrintable(boxes.boxes.first()));

    // In the table, in a step column and in the live column.
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("ok.rcp"), TwoStepExample));
    enterPassword(w, QStringLiteral("Tarvex"));
    RecipeTab *tab = w->recipeTab();
    QTableWidget *table = w->form()->RecTableWidget;
    enterCell(tab, 13, 3, QStringLiteral("0.004"));
    QCOMPARE(table->item(13, 3)->text(), QString());
    QCOMPARE(tab->inputDialog()->refusal(),
             QStringLiteral("Step 2: Not accepted: Scan Speed 0.004 (sent as 0.00), allowed above 0.00 up to 100.00 mm/s"));
    enterCell(tab, 13, 2, QStringLiteral("0.004"));
    QCOMPARE(w->controller()->recipe()->speed(1), 20.0);
    QVERIFY(tab->inputDialog()->isVisible());
    QVERIFY(w->form()->texteditStatus->toPlainText().contains(QStringLiteral("Step 1: Not accepted: Scan Speed 0.004")));
    enterCell(tab, 13, 3, QStringLiteral("0.006"));   // sent as 0.01
    QCOMPARE(table->item(13, 3)->text(), QStringLiteral("0.01"));
}

void TestMainWindow::recipesWithoutAStage()
{
    WindowRig rig(QByteArray(), "STAGE_INSTALLED=0\n");
    BoxWatcher boxes;
    QVERIFY(rig.waitForPolling());
    QTemporaryDir dir;
    MainWindow *w = rig.window;
    const QString path = writeRecipe(dir, QStringLiteral("nostage.rcp"), TwoStepExample);
    w->OpenRecipeFileSelected(path);
    QVERIFY(rig.waitForCycles(1));
    QVERIFY2(boxes.boxes.filter(QStringLiteral("Recipe Error")).isEmpty(), qPrintable(boxes.boxes.join('\n')));
    PlasmaRecipe *recipe = w->controller()->recipe();
    QCOMPARE(recipe->filePath(), path);
    QCOMPARE(recipe->writtenStep(1).value("XMIN"), QVariant(QStringLiteral("-50.00")));
    const auto refusal = w->controller()->runRefusal(1);
    QVERIFY(refusal);
    QCOMPARE(*refusal, QStringLiteral("Scan not started: no stage installed"));
    // Its gases are still checked.
    QByteArray tooMuch = TwoStepExample;
    tooMuch.replace("PWR=350", "PWR=35000");
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("toomuch.rcp"), tooMuch));
    QTRY_VERIFY(!boxes.boxes.filter(QStringLiteral("Recipe Error")).isEmpty());
    QCOMPARE(recipe->filePath(), path);
}

void TestMainWindow::badRecipeFilesAreRefusedWithTheirReason()
{
    WindowRig rig;
    BoxWatcher boxes;
    QVERIFY(rig.waitForPolling());
    QTemporaryDir dir;
    MainWindow *w = rig.window;
    const QString good = writeRecipe(dir, QStringLiteral("good.rcp"), TwoStepExample);
    w->OpenRecipeFileSelected(good);
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("huge.rcp"), "[metadata]\nsteps=2147483647\n\n[step1]\nPWR=1\n"));
    QVERIFY(clock.elapsed() < 1000);
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first(), QStringLiteral("File Error:|huge is an invalid recipe file, its step count 2147483647 is not a "
                                                 "whole number from 1 to 1000"));
    w->OpenRecipeFileSelected(writeRecipe(dir, QStringLiteral("list.rcp"), "[metadata]\nsteps=1\n\n[step1]\nGAP=1,5\n"));
    QTRY_COMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes.last(), QStringLiteral("File Error:|list is an invalid recipe file, step 1: GAP is \"1,5\", which is not one value"));
    QCOMPARE(w->controller()->recipe()->filePath(), good);
    QCOMPARE(w->controller()->recipe()->stepCount(), 2);
    QVERIFY(!log.all().filter(QStringLiteral("Recipe not opened: ")).isEmpty());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
