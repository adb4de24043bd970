#pragma once

#include <QObject>
#include <QString>

#include <functional>

class PlasmaController;
class RunProgress;
class ScanPreview;
class QTimer;

namespace Ui {
class MainWindow;
}

// The run panel of the engineer tab: the scan preview, the run's progress (step, cycle and row,
// elapsed and remaining time) and, beside the recipe, the expected duration of a run before it
// starts. It shows; it holds no process state and sends nothing.
class RunPanel : public QObject
{
    Q_OBJECT
public:
    RunPanel(Ui::MainWindow *form, PlasmaController *controller, RunProgress *progress, QObject *parent = nullptr);

    ScanPreview *preview() const { return m_preview; }

    // "1:05", "1:02:03"
    static QString durationText(double seconds);

public slots:
    void showProgress();
    void showExpected();

private:
    Ui::MainWindow *m_form;
    PlasmaController *m_controller;
    RunProgress *m_progress;
    ScanPreview *m_preview;
    QTimer *m_clock;
};
