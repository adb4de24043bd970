#include "EngineerTab.h"

#include "BatchPrompt.h"

#include "DialogShield.h"
#include "EngineerOnly.h"
#include "core/Configuration.h"
#include "core/Format.h"
#include "core/Logger.h"
#include "link/SerialInterface.h"
#include "MainWindow.h"
#include "process/PlasmaController.h"
#include "process/RecipeLimits.h"
#include "recipe/PlasmaRecipe.h"
#include "recipe/RecipeKeys.h"
#include "TouchKeypad.h"
#include "TouchSize.h"
#include "ui_MainWindow.h"

#include <QGridLayout>
#include <QCoreApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QScrollBar>
#include <QTime>

namespace {

// The texts of the buttons that say their state: set where the state changes, and each
// button keeps the room of the widest of its own.
const QString VacuumOn = QStringLiteral("Vacuum On"), VacuumOff = QStringLiteral("Vacuum Off");
const QString PinsUp = QStringLiteral("Lift Pins Up"), PinsDown = QStringLiteral("Lift Pins Down");
const QString TeachBoxText = QStringLiteral("Teach Box"), Teaching = QStringLiteral("Teaching...");
const QString LoadPosition = QStringLiteral("Load Pos."), RunStage = QStringLiteral("Run Stage"), StopText = QStringLiteral("Stop");
const QString GameController = QStringLiteral("Game controller connected"), NoGameController = QStringLiteral("No game controller");

const char *MfcNumberProperty = "MFCNumber";
const char *EntryMfcProperty = "MFC_Num";

QString lampStyle(bool lit, const char *colour)
{
    return lit ? QStringLiteral("QFrame { background-color: %1 }").arg(QLatin1String(colour))
               : QStringLiteral("QFrame { background-color: palette(base) }");
}

} // namespace

EngineerTab::EngineerTab(Ui::MainWindow *form, PlasmaController *controller, MainWindow *window, QObject *parent)
    : QObject(parent),
      m_form(form),
      m_controller(controller),
      m_window(window),
      m_inputDialog(new EntryDialog(window)),
      m_config(new Configuration(this))
{
    // Entry by touch: a keypad in the dialog, where the site asks for it.
    if (TouchKeypad::wanted(*m_config))
        m_inputDialog->addKeypad();
    // Buttons whose text says their state keep the room of their widest text: nothing beside
    // them moves under a finger when the state changes.
    const std::pair<QWidget *, QStringList> toggles[] = {
        {form->btnEngVacuum, {VacuumOn, VacuumOff}},
        {form->btnEngLiftPins, {PinsUp, PinsDown}},
        {form->btnEngTeachBox, {TeachBoxText, Teaching}},
        {form->btnEngLoadPos, {LoadPosition, StopText}},
        {form->btnEngRunStage, {RunStage, StopText}},
        {form->radioButtonJoystickConnected, {GameController, NoGameController}},
    };
    for (const auto &[button, texts] : toggles)
        TouchSize::keepRoomFor(button, texts);
    // The status box runs for weeks: it keeps the latest lines (the log keeps them all) and no
    // undo history of its own.
    form->texteditStatus->setUndoRedoEnabled(false);
    form->texteditStatus->document()->setMaximumBlockCount(StatusLines);
    m_mfcFlowButtons = {form->btnEngMFC1Flow, form->btnEngMFC2Flow, form->btnEngMFC3Flow,
                        form->btnEngMFC4Flow, form->btnEngMFC5Flow, form->btnEngMFC6Flow};
    m_mfcOnButtons = {form->btnEngMFC1on, form->btnEngMFC2on, form->btnEngMFC3on,
                      form->btnEngMFC4on, form->btnEngMFC5on, form->btnEngMFC6on};
    m_mfcOffButtons = {form->btnEngMFC1off, form->btnEngMFC2off, form->btnEngMFC3off,
                       form->btnEngMFC4off, form->btnEngMFC5off, form->btnEngMFC6off};
    m_mfcBars = {form->pbarEngMFC1Recipe, form->pbarEngMFC2Recipe, form->pbarEngMFC3Recipe,
                 form->pbarEngMFC4Recipe, form->pbarEngMFC5Recipe, form->pbarEngMFC6Recipe};
    m_mfcSliders = {form->sliderEngMFC1Recipe, form->sliderEngMFC2Recipe, form->sliderEngMFC3Recipe,
                    form->sliderEngMFC4Recipe, form->sliderEngMFC5Recipe, form->sliderEngMFC6Recipe};
    m_mfcTexts = {form->editEngMFC1flow, form->editEngMFC2flow, form->editEngMFC3flow,
                  form->editEngMFC4flow, form->editEngMFC5flow, form->editEngMFC6flow};

    connectControls();

    for (QTextEdit *edit : m_mfcTexts)
        setCentredHtml(edit, edit->toHtml());
    setCentredHtml(form->editEngPowerForward, form->editEngPowerForward->toHtml());
    setCentredHtml(form->editEngPowerReflected, form->editEngPowerReflected->toHtml());

    form->btnEngTwoWay->hide();
    form->framePlasmaFlow->hide();
    // The scan boxes' titles at their tops with their entries under them; what room the column
    // leaves goes below.
    for (QGridLayout *grid : {form->gridLayout_9, form->gridLayout_10})
        grid->setRowStretch(grid->rowCount(), 1);

    {
        const QSignalBlocker blocker(form->wafer_diameter);
        form->wafer_diameter->addItems(controller->waferSizeNames());
        form->wafer_diameter->setCurrentIndex(0);
    }
    // What changes the process is set at engineer level; an operator sees it, and is told why a
    // touch on it does nothing.
    m_engineerOnly = new EngineerOnly(this);
    for (QPushButton *b : {form->btnEngThickness, form->btnEngGap, form->btnEngOverlap, form->btnEngSpeed,
                           form->btnEngCycles, form->btnEngX1, form->btnEngY1, form->btnEngX2, form->btnEngY2,
                           form->btnEngOneWay})
        m_engineerOnly->add(b, b->text());
    m_engineerOnly->add(form->wafer_diameter, QStringLiteral("Wafer Diameter"));
    m_engineerOnly->add(form->btnEngRecipeEditView, QStringLiteral("The recipe (Edit View)"));
    m_engineerOnly->addTab(form->tabWidget, form->tabWidget->indexOf(form->tabRecipe), QStringLiteral("The recipe (Recipe tab)"));
    // The plasma, the gases and the tuners by hand, the teaching, and saving over recipe files
    // (editing recipes, like the recipe tab).
    const QList<QPair<QWidget *, QString>> byHand{
        {form->btnEngRFPower, QStringLiteral("RF power")},          {form->btnEngPowerOn, QStringLiteral("RF power On")},
        {form->btnEngPowerOff, QStringLiteral("RF power Off")},    {form->radiobtnEngTuner1Auto, QStringLiteral("Tuner Auto")},
        {form->radiobtnEngTuner1Manual, QStringLiteral("Tuner Manual")},
        {form->radiobtnEngTuner2Auto, QStringLiteral("Tuner Auto")},
        {form->radiobtnEngTuner2Manual, QStringLiteral("Tuner Manual")}, {form->btnEngC1Tune, QStringLiteral("C1 Tune")},
        {form->btnEngC2Tune, QStringLiteral("C2 Tune")},           {form->btnEngTeachBox, QStringLiteral("Teach Box")},
        {form->btnEngC1left, QStringLiteral("C1 by hand")},        {form->btnEngC1right, QStringLiteral("C1 by hand")},
        {form->btnEngC2left, QStringLiteral("C2 by hand")},        {form->btnEngC2right, QStringLiteral("C2 by hand")},
        {form->btnEngStageTest, QStringLiteral("Stage Test")},     {form->btnEngRecipeSave, QStringLiteral("Save")},
        {form->btnEngRecipeSaveAs, QStringLiteral("Save As")}};
    for (const auto &[control, label] : byHand)
        m_engineerOnly->add(control, label);
    for (int row = 0; row < 6; ++row) {
        const QString label = m_config->value(QStringLiteral("MFC_LABEL_%1").arg(row + 1)).trimmed();
        const QString gas = label.isEmpty() ? QStringLiteral("Gas line %1").arg(row + 1) : label;
        m_engineerOnly->add(m_mfcFlowButtons[row], gas + QStringLiteral(" flow"));
        m_engineerOnly->add(m_mfcOnButtons[row], gas + QStringLiteral(" On"));
        m_engineerOnly->add(m_mfcOffButtons[row], gas + QStringLiteral(" Off"));
    }
    connect(m_engineerOnly, &EngineerOnly::refused, this, &EngineerTab::appendStatus);
    setUserLevel(false);
    form->editUserLabel->hide();
    form->editEngUser->hide();
    // The scan values as step 1 has them from the start: none is shown as 0.00 mm.
    showThickness();
    showGap();
    showOverlap();
    showSpeed();
    showCycles();
    showXLimits();
    showYLimits();
}

EngineerTab::~EngineerTab()
{
    delete m_inputDialog;
}

void EngineerTab::connectControls()
{
    Ui::MainWindow *f = m_form;
    PlasmaController *c = m_controller;
    AxesController *axes = c->axes();
    PlasmaRecipe *recipe = c->recipe();

    connect(f->btnEngRecipeLoad, &QPushButton::clicked, m_window, &MainWindow::RecipeOpen);
    connect(f->btnEngRecipeSave, &QPushButton::clicked, m_window, &MainWindow::RecipeSave);
    connect(f->btnEngRecipeSaveAs, &QPushButton::clicked, m_window, &MainWindow::RecipeSaveAs);
    connect(f->btnEngRecipeEditView, &QPushButton::clicked, this, [this, f] {
        // The editor is for engineers: at operator level its tab is locked, whatever the way to it.
        if (f->tabWidget->isTabEnabled(1))
            f->tabWidget->setCurrentIndex(1);
        else
            appendStatus(QStringLiteral("The recipe editor is for engineers: log on first"));
    });
    Interlock *interlock = c->interlock();
    using Start = Interlock::Start;
    onClick(f->btnEngStart, [this, c, interlock](bool) {
        if (!scanAllowed() || !interlock->permits(Start::Recipe))
            return;
        const auto start = [this, c, interlock] {
            // Weighed again once the batch ID is in: the tool may have changed while it was asked.
            if (!scanAllowed() || !interlock->permits(Start::Recipe))
                return;
            c->startRecipeRun();
        };
        if (m_batchPrompt)
            m_batchPrompt->beforeStart(start);
        else
            start();
    });
    onClick(f->btnEngPowerOn, [this, c, recipe, interlock](bool) {
        if (!interlock->permits(Start::PlasmaOnly)) {
            showPlasmaRequest();
            return;
        }
        recipe->setAutoScan(false);
        c->RunRecipe(true);
    });
    onClick(f->btnEngPowerOff, [c](bool) { c->RunRecipe(false); });
    // The RF pair shows what was last asked of the board, whoever asked (a stop, the interlock).
    connect(c, &PlasmaController::recipeExecutionStateChanged, this, &EngineerTab::showPlasmaRequest);
    // Stop ends whatever runs: the scan, the collision pass, the stage test, teaching, homing.
    onClick(f->btnEngStop, [interlock](bool) { interlock->operatorStop(); });
    // Reset is the operator's deliberate start after a stop: nothing else initialises the stage
    // again, nor sends it to the load position after doors that stopped it.
    onClick(f->btnEngReset, [c](bool) { c->operatorReset(); });
    // A laser trip or a seized axis stands until the operator, having looked, clears it.
    connect(f->btnEngClearFault, &QPushButton::clicked, this, &EngineerTab::confirmClearFault);
    connect(interlock, &Interlock::latchedFaultChanged, this, [f](const QString &fault) {
        f->btnEngClearFault->setEnabled(!fault.isEmpty());
        f->btnEngClearFault->setToolTip(fault);
    });
    onClick(f->btnEngLightOn, [c](bool) { c->setLampLevel(50); });
    onClick(f->btnEngLightOff, [c](bool) { c->setLampLevel(0); });
    connect(f->wafer_diameter, &QComboBox::currentIndexChanged, this, [c](int index) {
        if (index < 0 || index >= c->waferSizeNames().size())
            return;
        c->setWaferDiameter(c->waferSizes()[index]);
        c->setScanBoxToWafer();
    });
    onClick(f->btnEngLoadPos, [f, axes, interlock](bool on) {
        if (!on) {
            axes->stopHoming();
        } else if (interlock->permits(Start::LoadPosition)) {
            axes->startHoming();
        } else {
            f->btnEngLoadPos->setChecked(false);
        }
    });
    onClick(f->btnEngVacuum, [this, axes](bool on) {
        m_vacuumShown.ask(on);
        on ? axes->vacuumOn() : axes->vacuumOff();
    });
    onClick(f->btnEngLiftPins, [this, f, axes, interlock](bool on) {
        if (!interlock->permits(Start::LiftPins)) {
            f->btnEngLiftPins->setChecked(!on);
            return;
        }
        m_pinsDownShown.ask(on);
        on ? axes->disableStagePins() : axes->enableStagePins();
    });
    // The toggles follow what the board reports, every reading.
    connect(axes, &AxesController::stageStatusRead, this, &EngineerTab::showStageToggles);
    connect(c, &PlasmaController::statusTaken, this, &EngineerTab::showGasStates);
    onClick(f->btnEngRunStage, [this, f, c, interlock](bool on) {
        if (!on) {
            c->stopScan();
        } else if (scanAllowed() && interlock->permits(Start::RunStage)) {
            if (m_batchPrompt)
                m_batchPrompt->noBatch();   // the stage alone treats no batch
            if (c->collisionRequired() && c->runRecipeAfterCollision())
                appendStatus(QStringLiteral("Run Stage: RUN_RECIPE_AFTER_COLLISION is set, the plasma comes on after "
                                            "the collision pass"));
            c->startScan();
        } else {
            f->btnEngRunStage->setChecked(false);
        }
    });

    // Teaching the scan box with the joystick button, and the stage test: engineers only.
    onClick(f->btnEngTeachBox, [axes, interlock](bool) {
        if (interlock->permits(Start::TeachBox))
            axes->startTwoSpotTeaching();
    });
    onClick(f->btnEngStageTest, [f, axes, interlock](bool on) {
        if (!on) {
            axes->stopStageTest();
        } else if (interlock->permits(Start::StageTest)) {
            axes->startStageTest();
        } else {
            f->btnEngStageTest->setChecked(false);
        }
    });
    connect(axes, &AxesController::teachingStarted, this, [f] { f->btnEngTeachBox->setText(Teaching); });
    connect(axes, &AxesController::teachingDone, this, [f] { f->btnEngTeachBox->setText(TeachBoxText); });
    // However a machine ends (done, stopped, stopped by the interlock), its button shows it.
    connect(axes, &AxesController::twoSpotIdle, this, [f] { f->btnEngTeachBox->setText(TeachBoxText); });
    connect(axes, &AxesController::stageTestIdle, this, [f] { f->btnEngStageTest->setChecked(false); });
    connect(axes, &AxesController::homingIdle, this, [f] {
        f->btnEngLoadPos->setChecked(false);
        f->btnEngLoadPos->setText(LoadPosition);
    });

    const QList<QPair<QPushButton *, QString>> entries{
        {f->btnEngThickness, RecipeKeys::Thickness}, {f->btnEngGap, RecipeKeys::Gap},
        {f->btnEngOverlap, RecipeKeys::Overlap},     {f->btnEngSpeed, RecipeKeys::Speed},
        {f->btnEngCycles, RecipeKeys::Cycles},       {f->btnEngX1, RecipeKeys::XMin},
        {f->btnEngX2, RecipeKeys::XMax},             {f->btnEngY1, RecipeKeys::YMin},
        {f->btnEngY2, RecipeKeys::YMax},             {f->btnEngRFPower, RecipeKeys::Pwr},
        {f->btnEngC1Tune, RecipeKeys::Tuner1},       {f->btnEngC2Tune, RecipeKeys::Tuner1},
    };
    for (const auto &entry : entries) {
        const QString key = entry.second;
        connect(entry.first, &QPushButton::clicked, this, [this, key] { openEntry(key); });
    }

    Tuner *t1 = c->tuner1();
    Tuner *t2 = c->tuner2();
    for (QRadioButton *manual : {f->radiobtnEngTuner1Manual, f->radiobtnEngTuner2Manual})
        onClick(manual, [t1, t2](bool) {
            t1->setAutoTune(false);
            t2->setAutoTune(false);
        });
    for (QRadioButton *automatic : {f->radiobtnEngTuner1Auto, f->radiobtnEngTuner2Auto})
        onClick(automatic, [t1, t2](bool) {
            t1->setAutoTune(true);
            t2->setAutoTune(true);
        });
    for (QPushButton *left : {f->btnEngC1left, f->btnEngC2left})
        onClick(left, [c](bool) { c->stepTunerC1Left(); });
    for (QPushButton *right : {f->btnEngC1right, f->btnEngC2right})
        onClick(right, [c](bool) { c->stepTunerC1Right(); });
    connect(f->btnEngLogon, &QPushButton::clicked, m_window, &MainWindow::displayPasswordDialog);
    connect(f->btnEngLogOff, &QPushButton::clicked, m_window, &MainWindow::setOperatorMode);
}

void EngineerTab::confirmClearFault()
{
    Interlock *interlock = m_controller->interlock();
    const QString fault = interlock->latchedFault();
    if (fault.isEmpty())
        return;
    QStringList checks;
    if (interlock->laserTrippedAxes())
        checks << QStringLiteral("checked the substrate and the head and taken away what tripped the sensor");
    if (!interlock->seizedAxis().isEmpty())
        checks << QStringLiteral("freed the axis and found why it seized");
    QString said = fault;
    said[0] = said.at(0).toUpper();
    QMessageBox *box = DialogShield::message(
        m_window, QMessageBox::Warning, QStringLiteral("Clear Fault"),
        QStringLiteral("%1.\n\nClear it only once you have %2.").arg(said, checks.join(QStringLiteral(", and "))),
        QMessageBox::Cancel);
    QPushButton *clear = box->addButton(QStringLiteral("Clear Fault"), QMessageBox::AcceptRole);
    box->setDefaultButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box, clear, interlock] {
        if (box->clickedButton() != clear)
            return;
        // Clearing a laser trip resets it on the board (queued behind the exchange under way).
        interlock->clearLatchedFault();
    });
}

void EngineerTab::showPlasmaRequest()
{
    // The RF pair shows what was last asked of the board, whoever asked (a refusal leaves it).
    (m_controller->plasmaLive() ? m_form->btnEngPowerOn : m_form->btnEngPowerOff)->setChecked(true);
}

bool EngineerTab::scanAllowed()
{
    // Every step the run will come to is checked now, not when the substrate is half processed.
    const auto reason = m_controller->runRefusal(m_controller->recipe()->currentStep());
    if (!reason)
        return true;
    Logger::warning(*reason);
    appendStatus(*reason);
    DialogShield::message(m_window, QMessageBox::Warning, QStringLiteral("Recipe Error"), *reason);
    return false;
}

QString EngineerTab::entryName(const QString &fullKey, int mfcNumber) const
{
    if (mfcNumber) {
        const QString gas = mfcNumber <= 6 ? m_mfcFlowButtons[size_t(mfcNumber - 1)]->text().trimmed() : QString();
        return (gas.isEmpty() ? RecipeLimits::name(fullKey) : gas) + QStringLiteral(" flow");
    }
    if (fullKey == RecipeKeys::Tuner1)
        return QStringLiteral("Tuner C1 and C2");   // either tune button sets both
    return RecipeLimits::name(fullKey);
}

void EngineerTab::onClick(QAbstractButton *button, const std::function<void(bool)> &action)
{
    // What a click sends is queued on the link: it goes out after the exchange under way.
    connect(button, &QAbstractButton::clicked, this, action);
}

void EngineerTab::openEntry(const QString &key, int mfcNumber)
{
    const QString fullKey = mfcNumber ? RecipeKeys::mfc(mfcNumber) : key;
    m_inputDialog->setTextValue(QString());
    m_inputDialog->setWindowTitle(RecipeLimits::title(fullKey));
    m_inputDialog->setLabelText(RecipeLimits::label(fullKey, *m_controller));
    m_inputDialog->setInputMode(QInputDialog::TextInput);
    m_inputDialog->setProperty(EntryMfcProperty, mfcNumber ? QVariant(mfcNumber) : QVariant());
    const QString name = entryName(fullKey, mfcNumber);
    // A value out of bounds is refused in the dialog, which stays open for a corrected one.
    m_inputDialog->setEntry(RecipeLimits::prompt(name, RecipeLimits::unit(fullKey), RecipeLimits::liveText(fullKey, *m_controller)),
                            [this, fullKey, name](const QString &text) {
                                const QString why = RecipeLimits::entryRefusal(fullKey, text, *m_controller, name);
                                if (!why.isEmpty()) {
                                    Logger::warning(why);
                                    appendStatus(why);
                                }
                                return why;
                            });
    disconnect(m_inputDialog, &QInputDialog::accepted, nullptr, nullptr);
    // The entry is taken as it stands when OK is pressed, with its key.
    connect(m_inputDialog, &QInputDialog::accepted, this,
            [this, fullKey, name] { acceptEntry(fullKey, m_inputDialog->textValue(), name); });
    m_inputDialog->setFocus(Qt::OtherFocusReason);
    m_inputDialog->show();
    m_inputDialog->adjustSize();
}

void EngineerTab::acceptEntry(const QString &fullKey, const QString &text, const QString &name)
{
    // Taken when the link was free: engineer level may have ended meanwhile.
    if (!m_engineer) {
        appendStatus(EngineerOnly::reason(name));
        return;
    }
    // No limit for an MFC the tool does not have: the entry is dropped.
    const auto limit = RecipeLimits::limitFor(fullKey, *m_controller);
    if (!limit)
        return;
    const auto value = RecipeLimits::accept(text, *limit);
    if (!value) {
        // The bounds moved while the board was busy (the dialog checked them when OK was pressed).
        const QString why = RecipeLimits::refusal(fullKey, text, *limit, name);
        Logger::warning(why);
        appendStatus(why);
        return;
    }

    RecipeLimits::applyLive(fullKey, *value, *m_controller);
    if (fullKey == RecipeKeys::Tuner1)   // either tune button sets both capacitors
        RecipeLimits::applyLive(RecipeKeys::Tuner2, *value, *m_controller);
}

void EngineerTab::setNumberOfMFCs(int numMFCs)
{
    if (numMFCs == 4) {
        for (int row = 4; row < 6; ++row) {
            for (QWidget *w : std::initializer_list<QWidget *>{m_mfcFlowButtons[row], m_mfcBars[row], m_mfcOnButtons[row],
                                                               m_mfcSliders[row], m_mfcOffButtons[row], m_mfcTexts[row]})
                w->hide();
        }
    }
    for (MFC *mfc : m_controller->mfcList()) {
        connect(mfc, &MFC::recipeFlowRead, this, &EngineerTab::showRecipeFlow, Qt::UniqueConnection);
        connect(mfc, &MFC::recipeFlowChanged, this, &EngineerTab::showRecipeFlow, Qt::UniqueConnection);
        connect(mfc, &MFC::actualFlowChanged, this, &EngineerTab::showActualFlow, Qt::UniqueConnection);
    }
    for (int row = 0; row < 6; ++row) {
        const int n = row + 1;
        for (QPushButton *b : {m_mfcFlowButtons[row], m_mfcOnButtons[row], m_mfcOffButtons[row]})
            b->setProperty(MfcNumberProperty, n);
        if (!m_mfcButtonsConnected) {
            connect(m_mfcFlowButtons[row], &QPushButton::clicked, this, [this, n] { openEntry(QString(), n); });
            onClick(m_mfcOnButtons[row], [this, n](bool) {
                if (MFC *mfc = m_controller->findMFC(n)) {
                    m_gasShown[size_t(n - 1)].ask(true);
                    m_controller->setMFCFlow(n, mfc->recipeFlow());
                }
            });
            onClick(m_mfcOffButtons[row], [this, n](bool) {
                m_gasShown[size_t(n - 1)].ask(false);
                m_controller->setMFCFlow(n, 0);
            });
        }
        m_mfcFlowButtons[row]->setText(m_config->value(QStringLiteral("MFC_LABEL_%1").arg(n)));
    }
    m_mfcButtonsConnected = true;
}

void EngineerTab::setUserLevel(bool engineer)
{
    Ui::MainWindow *f = m_form;
    f->lblEngUseLevel->setText(engineer ? QStringLiteral("Engineer") : QStringLiteral("Operator"));
    m_engineerOnly->setEngineer(engineer);
    m_engineer = engineer;
    enableTunerJog();
}

void EngineerTab::enableTunerJog()
{
    // Stepping the capacitors by hand is for engineers, and only while the tuners are on manual.
    Ui::MainWindow *f = m_form;
    const bool jog = m_engineer && f->radiobtnEngTuner1Manual->isChecked();
    for (QPushButton *b : {f->btnEngC1left, f->btnEngC1right, f->btnEngC2left, f->btnEngC2right})
        b->setEnabled(jog);
}

void EngineerTab::appendStatus(const QString &text)
{
    QTextEdit *status = m_form->texteditStatus;
    status->append(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral(" - ") + text);
    // The newest line is the one to read, wherever the box was scrolled to.
    status->verticalScrollBar()->setValue(status->verticalScrollBar()->maximum());
}

QString EngineerTab::flowText(double actual, double setpoint, const QString &unit)
{
    return QStringLiteral("<p><span style= font-size:18px;\">") + fixed2(actual) + QStringLiteral(" / ") + QStringLiteral("</span>")
           + QStringLiteral("<span style=\" font-size:12px;\">") + fixed2(setpoint) + QLatin1Char(' ') + unit
           + QStringLiteral("</span></p></body></html>");
}

QString EngineerTab::powerText(int actual, int setpoint)
{
    return QStringLiteral("<p><span style= font-size:18px;\">") + QString::number(actual) + QStringLiteral(" / ")
           + QStringLiteral("</span>") + QStringLiteral("<span style=\" font-size:12px;\">") + QString::number(setpoint)
           + QStringLiteral("  W</span></p></body></html>");
}

int EngineerTab::flowBarValue(double actual, double range)
{
    int p = range == 0 ? 0 : int(actual / range * 100);
    if (p > 0)
        p += p <= 30 ? 3 : p <= 50 ? 1 : -1;
    return p;
}

void EngineerTab::setCentredHtml(QTextEdit *edit, const QString &html)
{
    edit->setHtml(html);
    edit->selectAll();
    edit->setAlignment(Qt::AlignCenter);
    QTextCursor cursor = edit->textCursor();
    cursor.clearSelection();
    edit->setTextCursor(cursor);
}

void EngineerTab::showRecipeFlow(int mfcNumber, double recipeFlow)
{
    if (mfcNumber < 1 || mfcNumber > 6)
        return;
    MFC *mfc = m_controller->findMFC(mfcNumber);
    const double range = mfc ? mfc->range() : 0;
    m_mfcSliders[mfcNumber - 1]->setValue(range == 0 || recipeFlow == 0 ? 0 : int(recipeFlow / range * 100));
    // A new setpoint leaves the flow as the board last reported it.
    setCentredHtml(m_mfcTexts[mfcNumber - 1], flowText(mfc ? mfc->actualFlow() : 0, recipeFlow, QStringLiteral("slpm")));
}

void EngineerTab::showActualFlow(int mfcNumber, double actualFlow)
{
    MFC *mfc = m_controller->findMFC(mfcNumber);
    if (!mfc || mfcNumber < 1 || mfcNumber > 6)
        return;
    m_mfcBars[mfcNumber - 1]->setValue(flowBarValue(actualFlow, mfc->range()));
    setCentredHtml(m_mfcTexts[mfcNumber - 1], flowText(actualFlow, mfc->recipeFlow(), QStringLiteral("slpm")));
}

int EngineerTab::percentOfMaxPower(int watts) const
{
    const int maximum = m_controller->pwr()->maxForwardWatts();
    return maximum == 0 ? 0 : int(double(watts) / maximum * 100);
}

void EngineerTab::showRecipeWatts(int watts)
{
    m_form->sliderEngPowerForwardRecipe->setValue(percentOfMaxPower(watts));
    setCentredHtml(m_form->editEngPowerForward, powerText(0, watts));
}

void EngineerTab::showForwardWatts(int watts)
{
    setCentredHtml(m_form->editEngPowerForward, powerText(watts, m_controller->pwr()->recipeWatts()));
    m_form->pbarEngPowerForwardActual->setValue(percentOfMaxPower(watts));
}

void EngineerTab::showReflectedWatts(int watts)
{
    m_form->pbarEngPowerReflectedActual->setValue(percentOfMaxPower(watts));
    m_form->editEngPowerReflected->setPlainText(QString::number(watts) + QStringLiteral(" W"));
    setCentredHtml(m_form->editEngPowerReflected, m_form->editEngPowerReflected->toHtml());
}

void EngineerTab::showTuner1Position(int, double actualPosition)
{
    setCentredHtml(m_form->editEngC1Actual, flowText(actualPosition, 100, QStringLiteral("%")));
    m_form->pbarEngC1Actual->setValue(int(actualPosition));
}

void EngineerTab::showTuner2Position(int, double actualPosition)
{
    setCentredHtml(m_form->editEngC2Actual, flowText(actualPosition, 100, QStringLiteral("%")));
    m_form->pbarEngC2Actual->setValue(int(actualPosition));
}

void EngineerTab::showAutoTune(int, bool autoTune)
{
    Ui::MainWindow *f = m_form;
    f->radiobtnEngTuner1Auto->setChecked(autoTune);
    f->radiobtnEngTuner2Auto->setChecked(autoTune);
    f->radiobtnEngTuner1Manual->setChecked(!autoTune);
    f->radiobtnEngTuner2Manual->setChecked(!autoTune);
    enableTunerJog();
}

void EngineerTab::showHeadTemperature()
{
    m_form->lblEngHeadTemp->setText(QString::number(m_controller->head()->temperature(), 'f', 1));
}

void EngineerTab::showPlasmaState(bool plasmaActive)
{
    m_form->framePlasmaFlow->setVisible(plasmaActive);
}

void EngineerTab::showLightTower(LightState state)
{
    // The tower is set every poll cycle; the lamps' style is applied only when it changes (each
    // application restyles the lamps).
    if (m_shownLight == state)
        return;
    m_shownLight = state;
    m_form->frameOPRedLight->setStyleSheet(lampStyle(state == LightState::Red, "rgb(204, 0, 0)"));
    m_form->frameOPGreenLight->setStyleSheet(lampStyle(state == LightState::Green, "rgb(115, 210, 22)"));
    m_form->frameOPYellowLight->setStyleSheet(lampStyle(state == LightState::Yellow, "rgb(252, 233, 79)"));
}

QString EngineerTab::scanValueText(const QString &key) const
{
    // With its unit, as every value on the tab; a value step 1 does not have is blank.
    const QString text = m_controller->recipe()->shownText(key, 1);
    const QString unit = RecipeLimits::unit(key);
    return text.isEmpty() || unit.isEmpty() ? text : text + QLatin1Char(' ') + unit;
}

void EngineerTab::showThickness() { m_form->editEngThickness->setText(scanValueText(RecipeKeys::Thickness)); }
void EngineerTab::showGap() { m_form->editEngGap->setText(scanValueText(RecipeKeys::Gap)); }
void EngineerTab::showOverlap() { m_form->editEngOverlap->setText(scanValueText(RecipeKeys::Overlap)); }
void EngineerTab::showSpeed() { m_form->editEngSpeed->setText(scanValueText(RecipeKeys::Speed)); }
void EngineerTab::showCycles() { m_form->editEngCycles->setText(scanValueText(RecipeKeys::Cycles)); }

void EngineerTab::showXLimits()
{
    m_form->editEngX1->setText(scanValueText(RecipeKeys::XMin));
    m_form->editEngX2->setText(scanValueText(RecipeKeys::XMax));
}

void EngineerTab::showYLimits()
{
    m_form->editEngY1->setText(scanValueText(RecipeKeys::YMin));
    m_form->editEngY2->setText(scanValueText(RecipeKeys::YMax));
}

void EngineerTab::showAxisPositions()
{
    AxesController *axes = m_controller->axes();
    const auto text = [axes](int number) {
        const Axis *axis = axes->axis(number);
        return axis->isValid() ? QString::number(axes->shownPosition(number, axis->currentPosition()), 'g', 6)
                                     + QStringLiteral(" mm")
                               : QStringLiteral("???");
    };
    m_form->editEngXPos->setText(text(0));
    m_form->editEngYPos->setText(text(1));
    m_form->editEngZPos->setText(text(2));
}

bool EngineerTab::gasFlowing(double actual, double range)
{
    return actual > 0 && actual > range * 0.01;
}

void EngineerTab::showGasStates()
{
    for (MFC *mfc : m_controller->mfcList()) {
        const int row = mfc->mfcNumber() - 1;
        if (row < 0 || row >= 6)
            continue;
        const bool on = m_gasShown[size_t(row)].shown(gasFlowing(mfc->actualFlow(), mfc->range()));
        QPushButton *shown = on ? m_mfcOnButtons[size_t(row)] : m_mfcOffButtons[size_t(row)];
        if (!shown->isChecked())
            shown->setChecked(true);   // its partner, exclusive with it, is unchecked
    }
}

void EngineerTab::showVacuum(bool state)
{
    const bool on = m_vacuumShown.shown(state);
    m_form->btnEngVacuum->setText(on ? VacuumOn : VacuumOff);
    m_form->btnEngVacuum->setChecked(on);
}

void EngineerTab::showPins(bool exposed)
{
    // The move was sent; the readings show where the pins are once Z has got there.
    m_pinsDownShown.ask(!exposed);
}

std::optional<bool> EngineerTab::pinsUpByZ() const
{
    AxesController *axes = m_controller->axes();
    const double exposed = axes->zPinsExposedPosition, buried = axes->zPinsBuriedPosition;
    const Axis *z = axes->z();
    if (!z->isValid() || exposed == buried)
        return std::nullopt;
    // Up once Z is at the exposed height (within half a millimetre) or beyond it, away from the
    // buried one.
    const double towardsExposed = exposed > buried ? 1 : -1;
    return (z->currentPosition() - exposed) * towardsExposed >= -0.5;
}

void EngineerTab::showStageToggles()
{
    AxesController *axes = m_controller->axes();
    if (axes->statusReadings() > 0)
        showVacuum(axes->vacState);
    if (const auto up = pinsUpByZ()) {
        const bool down = m_pinsDownShown.shown(!*up);
        m_form->btnEngLiftPins->setText(down ? PinsDown : PinsUp);
        m_form->btnEngLiftPins->setChecked(down);   // checked: down; a click raises them
    }
}

void EngineerTab::onInitDone()
{
    if (m_gamepadConnected)
        m_controller->axes()->enableJoystick();
    showStageToggles();
}

void EngineerTab::onHomingStarted()
{
    m_form->btnEngLoadPos->setText(StopText);
}

void EngineerTab::onHomingDone()
{
    showStageToggles();
    m_form->btnEngLoadPos->setChecked(false);
    m_form->btnEngLoadPos->setText(LoadPosition);
}

void EngineerTab::onScanStarted()
{
    m_form->btnEngRunStage->setText(StopText);
}

void EngineerTab::onScanDone()
{
    m_form->btnEngRunStage->setText(RunStage);
    m_form->btnEngRunStage->setChecked(false);
}

void EngineerTab::onScanEnded(bool completed)
{
    // A run stopped or aborted has said so already; only a whole run is "Completed".
    onScanDone();
    if (completed)
        appendStatus(QStringLiteral("Scanning Completed"));
}

void EngineerTab::onJoystickStateChanged(bool state)
{
    Ui::MainWindow *f = m_form;
    f->radioButtonJoystickConnected->setChecked(state);
    f->radioButtonJoystickConnected->setText(state ? GameController : NoGameController);
    if (state)
        m_controller->axes()->enableJoystick();
    else
        m_controller->axes()->disableJoystick();
    m_gamepadConnected = state;
    appendStatus(state ? QStringLiteral("Gamepaad controller detected. Stage movement buttons are now disabled")
                       : QStringLiteral("Gamepaad controller disconnected. Stage movement buttons are now enabled"));
    for (QPushButton *b : {f->btnEngLiftPins, f->btnEngLoadPos, f->btnEngRunStage, f->btnEngStart})
        b->setEnabled(!state);
}
