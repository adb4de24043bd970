#pragma once

#include "process/ScanPlan.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class PlasmaController;

// The stage seen from above, to scale: the substrate (the wafer chosen, or the scan box), the scan
// box and the rows of the live step with their width, overlap, order and direction, the load
// position, and while a scan runs the head where the stage status puts it and the rows done.
// A step the checks refuse is drawn without a path, with the reason written.
//
// The plan it draws is its model (plan(), refusal()); it is worked out again when the recipe or
// the stage changes, and, while shown, twice a second for the head.
class ScanPreview : public QWidget
{
    Q_OBJECT
public:
    explicit ScanPreview(PlasmaController *controller, QWidget *parent = nullptr);

    // What is drawn: the live step's plan, or why there is none.
    int step() const { return m_step; }
    const std::optional<ScanPlan> &plan() const { return m_plan; }
    QString refusal() const { return m_refusal; }
    // No recipe is open and the live step makes no scan: there is nothing to draw yet.
    bool noRecipe() const { return m_noRecipe; }
    // A later step of the run that cannot be scanned (0 when none), and why.
    int laterStep() const { return m_laterStep; }
    QString laterRefusal() const { return m_laterRefusal; }
    // The line under the drawing.
    QString caption() const;
    // The rows of the current cycle that have been swept (0 when no scan runs).
    int rowsDone() const { return m_rowsDone; }

    // Calls act whenever what the scan would do may have changed: a scan value edited, the box
    // set to the wafer, a step loaded, a scan ended.
    static void whenScanChanges(PlasmaController *controller, QObject *receiver, const std::function<void()> &act);


    QSize sizeHint() const override { return {460, 300}; }
    QSize minimumSizeHint() const override { return {200, 140}; }

public slots:
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    PlasmaController *m_controller;
    QTimer *m_clock;
    int m_step = 1;
    std::optional<ScanPlan> m_plan;
    QString m_refusal;
    bool m_noRecipe = false;
    int m_laterStep = 0;
    QString m_laterRefusal;
    int m_rowsDone = 0;
    int m_currentRow = 0;
    bool m_scanning = false;
};
