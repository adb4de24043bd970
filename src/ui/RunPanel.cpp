/*
 * Turns the state of the run and of the recipe into the texts and the bar of the run panel. Two
 * paths feed it: RunProgress::changed leads to showProgress, and the signals gathered by
 * ScanPreview::whenScanChanges lead to showExpected. During a run a one-second clock prods
 * RunProgress, not the labels, so what is shown comes from a fresh snapshot. Both paths are run
 * once at construction, as no signal has come by then.
 */
#include "RunPanel.h"

#include "ScanPreview.h"
#include "process/PlasmaController.h"
#include "process/RunProgress.h"
#include "recipe/PlasmaRecipe.h"
#include "ui_MainWindow.h"

#include <cmath>

RunPanel::RunPanel(Ui::MainWindow *form, PlasmaController *controller, RunProgress *progress, QObject *parent)
    : QObject(parent), m_form(form), m_controller(controller), m_progress(progress),
      m_preview(new ScanPreview(controller, form->widgetRunPreview)), m_clock(new QTimer(this))
{
    form->widgetRunPreview->layout()->addWidget(m_preview);
    connect(progress, &RunProgress::changed, this, &RunPanel::showProgress);
    // The elapsed time goes on between the model's updates.
    m_clock->setInterval(1000);
    // The clock starts stopped; showProgress starts and stops it with the run.
    connect(m_clock, &QTimer::timeout, progress, &RunProgress::update);

    ScanPreview::whenScanChanges(controller, this, [this] { showExpected(); });
    showExpected();
    showProgress();
}


QString RunPanel::durationText(double seconds)
{
    // Rounded before it is split, so 59.6 s gives "1:00" and never "0:60"; negative times count as
    // 0. For 3725 s: 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60 = 5, which gives "1:02:05".
    const qint64 s = std::llround(std::max(0.0, seconds));
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void RunPanel::showExpected()
{
    const PlasmaRecipe *recipe = m_controller->recipe();
    const int from = recipe->currentStep();
    // Counted from the current step, as a run starts there. Without a time, "no recipe open" is
    // said only if no file is loaded and the current step itself is refused; otherwise the refused
    // step is named, or the current one if none is reported.
    const auto seconds = m_progress->expectedSeconds(from);
    QString text;
    if (!seconds && recipe->filePath().isEmpty() && m_controller->scanRefusal(from))
        text = tr("Expected run: – (no recipe open)");
    else if (!seconds)   // the step that stops the run, wherever in it
        text = tr("Expected run: – (step %1 makes no scan)").arg(m_controller->refusedStep(from).value_or(from));
    else if (from > 1)
        text = tr("Expected run: %1 (steps %2 to %3)").arg(durationText(*seconds)).arg(from).arg(recipe->stepCount());
    else
        text = tr("Expected run: %1").arg(durationText(*seconds));
    m_form->lblEngRecipeDuration->setText(text);
}

void RunPanel::showProgress()
{
    const RunProgress::Snapshot s = m_progress->snapshot();
    // Started only when idle: start() on an active timer begins its second anew, so frequent
    // changes would keep putting the tick off.
    if (s.running && !m_clock->isActive())
        m_clock->start();
    else if (!s.running)
        m_clock->stop();
    // Neither running nor ended means there has been no run to tell of.
    if (!s.running && !s.ended) {
        m_form->lblRunProgress->setText(tr("No run"));
        m_form->lblRunTime->clear();
        m_form->pbarRun->setValue(0);
        return;
    }
    if (s.running) {
        m_form->lblRunProgress->setText(tr("Step %1 of %2 · Cycle %3 of %4 · Row %5 of %6")
                                            .arg(s.step).arg(s.steps).arg(s.cycle).arg(s.cycles).arg(s.row).arg(s.rows));
        const double total = s.elapsed + s.remaining;
        // The bar counts in thousandths: 30 s elapsed and 90 s left give 1000 * 30 / 120 = 250. A
        // total of 0 is caught before the division.
        m_form->pbarRun->setValue(total > 0 ? static_cast<int>(1000 * s.elapsed / total) : 0);
        m_form->lblRunTime->setText(tr("%1 elapsed · %2 left").arg(durationText(s.elapsed), durationText(s.remaining)));
        return;
    }
    // The last run, as it ended: how far it got, and why it stopped.
    if (s.completed) {
        m_form->lblRunProgress->setText(tr("Last run: completed"));
        m_form->pbarRun->setValue(1000);
        m_form->lblRunTime->setText(tr("in %1 (expected %2)").arg(durationText(s.elapsed), durationText(s.expected)));
    } else {
        m_form->lblRunProgress->setText(tr("Last run: ended at step %1, cycle %2, row %3: %4")
                                            .arg(s.step).arg(s.cycle).arg(s.row).arg(s.reason));
        // Here the share is of the expected time, which a run can exceed: 130 s of an expected 100
        // s would give 1300 and is held at 1000.
        m_form->pbarRun->setValue(s.expected > 0 ? static_cast<int>(std::min(1000.0, 1000 * s.elapsed / s.expected)) : 0);
        m_form->lblRunTime->setText(tr("after %1 (expected %2)").arg(durationText(s.elapsed), durationText(s.expected)));
    }
}
