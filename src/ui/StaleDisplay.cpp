/*
 * Keeps one stale flag for the controller's widgets and one for the stage's. follow() sets both
 * when the port is closed or the answers are out of step; it never clears them. Each is cleared by
 * its own signal, statusTaken or stageStatusRead, once the line is open and in step, so one group
 * can be live while the other is still unknown. Since the placeholder overwrites the values,
 * recovery has the engineer tab write them again.
 */
#include "StaleDisplay.h"

#include "EngineerTab.h"
#include "link/SerialInterface.h"
#include "process/PlasmaController.h"
#include "ui_MainWindow.h"

namespace {

void showUnknown(QWidget *widget)
{
    if (auto *edit = qobject_cast<QTextEdit *>(widget)) {
        edit->setPlainText(StaleDisplay::unknownText());
        // Alignment belongs to the paragraph, so it is set after the text is replaced.
        edit->setAlignment(Qt::AlignCenter);
    } else if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        line->setText(StaleDisplay::unknownText());
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        label->setText(StaleDisplay::unknownText());
    } else if (auto *bar = qobject_cast<QProgressBar *>(widget)) {
        // A bar has no unknown value, so it is emptied. A widget of none of these types is only
        // dimmed.
        bar->setValue(0);
    }
    widget->setEnabled(false);   // dimmed
}

} // namespace

// Neither flag is set here; a line already closed is noticed at the first follow().
StaleDisplay::StaleDisplay(Ui::MainWindow *form, EngineerTab *tab, PlasmaController *controller, QObject *parent)
    : QObject(parent), m_form(form), m_tab(tab), m_controller(controller)
{
    SerialInterface *serial = controller->serial();
    connect(serial, &SerialInterface::serialClosed, this, &StaleDisplay::follow);
    connect(serial, &SerialInterface::answersInStepChanged, this, &StaleDisplay::follow);
    connect(controller, &PlasmaController::statusTaken, this, [this] {
        // The flag is tested first so that ordinary status answers do not refill the whole group.
        // A status taken while the line is closed or out of step does not count as fresh.
        if (m_controllerStale && m_controller->isOpen() && m_controller->serial()->answersInStep())
            controllerFresh();
    });
    connect(controller->axes(), &AxesController::stageStatusRead, this, [this] {
        if (m_stageStale && m_controller->isOpen() && m_controller->serial()->answersInStep())
            stageFresh();
    });
}

// A widget added here also needs a call in controllerFresh() that fills it, or it is enabled again
// while still showing the placeholder.
QList<QWidget *> StaleDisplay::controllerWidgets() const
{
    Ui::MainWindow *f = m_form;
    return {f->editEngMFC1flow,     f->editEngMFC2flow,     f->editEngMFC3flow,      f->editEngMFC4flow,
            f->editEngMFC5flow,     f->editEngMFC6flow,     f->pbarEngMFC1Recipe,    f->pbarEngMFC2Recipe,
            f->pbarEngMFC3Recipe,   f->pbarEngMFC4Recipe,   f->pbarEngMFC5Recipe,    f->pbarEngMFC6Recipe,
            f->editEngPowerForward, f->editEngPowerReflected, f->pbarEngPowerForwardActual,
            f->pbarEngPowerReflectedActual, f->editEngC1Actual, f->editEngC2Actual, f->pbarEngC1Actual,
            f->pbarEngC2Actual,     f->lblEngHeadTemp};
}

QList<QWidget *> StaleDisplay::stageWidgets() const
{
    return {m_form->editEngXPos, m_form->editEngYPos, m_form->editEngZPos};
}

void StaleDisplay::follow()
{
    // Becoming readable restores nothing yet, because no new value has been read at this point.
    const bool read = m_controller->isOpen() && m_controller->serial()->answersInStep();
    if (!read)
        markStale();
}

void StaleDisplay::markStale()
{
    // The flags make repeated calls harmless and let a group that went live be marked again on its
    // own.
    if (!m_controllerStale) {
        m_controllerStale = true;
        for (QWidget *w : controllerWidgets())
            showUnknown(w);
        // The plasma's glow under the head is not shown as if it were known to burn.
        m_form->framePlasmaFlow->hide();
    }
    if (!m_stageStale) {
        m_stageStale = true;
        for (QWidget *w : stageWidgets())
            showUnknown(w);
    }
}

void StaleDisplay::controllerFresh()
{
    m_controllerStale = false;
    for (QWidget *w : controllerWidgets())
        w->setEnabled(true);
    // Shown again from what the answer just read, changed or not.
    for (MFC *mfc : m_controller->mfcList())
        m_tab->showActualFlow(mfc->mfcNumber(), mfc->actualFlow());
    m_tab->showForwardWatts(m_controller->pwr()->forwardWatts());
    m_tab->showReflectedWatts(m_controller->pwr()->reflectedWatts());
    m_tab->showTuner1Position(1, m_controller->tuner1()->actualPosition());
    m_tab->showTuner2Position(2, m_controller->tuner2()->actualPosition());
    m_tab->showHeadTemperature();
    // The plasma frame hidden by markStale() is not in the widget list, so enabling the list does
    // not bring it back; the tab is given the state instead.
    m_tab->showPlasmaState(m_controller->plasmaOn());
}

void StaleDisplay::stageFresh()
{
    m_stageStale = false;
    for (QWidget *w : stageWidgets())
        w->setEnabled(true);
    m_tab->showAxisPositions();
}
