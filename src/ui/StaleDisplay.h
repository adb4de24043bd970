#pragma once

#include <QObject>
#include <QWidget>

#include <QList>

class EngineerTab;
class PlasmaController;

namespace Ui {
class MainWindow;
}

// While the board is not read (its line closed, or its answers out of step) the engineer tab's
// live values are shown as unknown, dimmed and blank, never the last number as if it were
// current: gas flows, RF power, tuner positions, head temperature and X/Y/Z. The controller's
// values come back with its first status answer, the positions with the stage's first reading.
class StaleDisplay : public QObject
{
    Q_OBJECT
public:
    StaleDisplay(Ui::MainWindow *form, EngineerTab *tab, PlasmaController *controller, QObject *parent = nullptr);

    bool controllerStale() const { return m_controllerStale; }
    bool stageStale() const { return m_stageStale; }
    // The text a stale value shows.
    static QString unknownText() { return QStringLiteral("--"); }

public slots:
    // Whether the board is read now (called when the line or its answers change).
    void follow();

private:
    void markStale();
    void controllerFresh();
    void stageFresh();
    QList<QWidget *> controllerWidgets() const;
    QList<QWidget *> stageWidgets() const;

    Ui::MainWindow *m_form;
    EngineerTab *m_tab;
    PlasmaController *m_controller;
    bool m_controllerStale = false;
    bool m_stageStale = false;
};
