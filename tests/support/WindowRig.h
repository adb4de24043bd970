#pragma once

#include "BoardSim.h"
#include "ConfigFile.h"
#include "ProcessRig.h"

#include "app/Tool.h"
#include "core/MainLoop.h"
#include "link/SerialInterface.h"
#include "ui/MainWindow.h"
#include "ui/SteadyPaletteStyle.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

// The message box with that title on the screen (the window's boxes are not modal: the alarm
// banner stays usable while one is up); any box when the title is empty.
inline QMessageBox *visibleBox(const QString &title = QString())
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible() && (title.isEmpty() || box->windowTitle() == title))
            return box;
    }
    return nullptr;
}

// Closes every message box that comes up (with OK) and remembers "title|text" of each.
class BoxWatcher : public QObject
{
public:
    BoxWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QMessageBox *box = visibleBox();
            if (!box)
                return;
            boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->accept();
        });
        m_timer.start(30);
    }
    QStringList boxes;

private:
    QTimer m_timer;
};

// The real program (its parts and main window) against the board simulator, with its own heartbeat.
class WindowRig
{
public:
    // baseConfig: the status bits (the simulator's, unless a test leaves one out).
    explicit WindowRig(const QByteArray &extraConfig = QByteArray(), const QByteArray &profile = QByteArray(),
                       const QStringList &simArguments = {}, const QByteArray &baseConfig = ProcessRig::StandardConfig)
        : config(QByteArray()),
          sim((profile.isEmpty() ? QStringList() : QStringList{QStringLiteral("--profile"), config.profile(profile)})
              + simArguments)
    {
        // No tone for the alarms: the sound device of the machine the tests run on is not the
        // window's to test (tst_alarmbanner tests the sound on SDL's dummy device).
        config.write(QStringLiteral("default.cfg"),
                     baseConfig + "<SERIAL_PORT>" + sim.device().toLocal8Bit() + "\n<ALARM_SOUND>0\n" + extraConfig);
        SteadyPaletteStyle::install();   // as the program does
        makeWindow();
        // (A test may make the window again: the one there now is asked.)
        sim.waitFor([this] { return !window || !window->controller()->serial()->isBusy(); });
    }
    ~WindowRig() { delete tool; }

    // The program made again, with a heartbeat of its own: it reads the configuration as it is now.
    void remakeWindow()
    {
        delete tool;
        tool = nullptr;
        window = nullptr;
        makeWindow();
    }

    bool waitForPolling(int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (window->mainState() != QLatin1String("Polling") && clock.elapsed() < timeoutMs)
            QTest::qWait(20);
        return window->mainState() == QLatin1String("Polling") && waitForCycles(1);
    }

    // Until the window has run `cycles` more poll cycles: what would happen, if it did, happens on
    // one of them (a command sent, a box, a line in the status area), so a test that sees nothing
    // after them has waited long enough.
    // A cycle under way when this is asked (its answers still coming) is not one of them: what it
    // decided, it decided before.
    bool waitForCycles(int cycles, int timeoutMs = 15000)
    {
        QSignalSpy done(window, &MainWindow::pollCycleDone);
        const int underWay = window->controller()->serial()->isBusy() ? 1 : 0;
        return QTest::qWaitFor([&] { return done.count() >= cycles + underWay; }, timeoutMs);
    }

    // Reset pressed, as the operator presses it: true once the initialisation it started is done
    // (the stage may report itself initialised from before).
    bool resetStage(int timeoutMs = 10000)
    {
        int done = 0;
        const QMetaObject::Connection counting = QObject::connect(window->controller()->axes(), &AxesController::initialisationDone,
                                                                  [&done] { ++done; });
        window->form()->btnEngReset->click();
        const bool initialised = QTest::qWaitFor([&done] { return done > 0; }, timeoutMs);
        QObject::disconnect(counting);
        return initialised && window->controller()->axes()->stageInitialized;
    }

    ConfigFile config;
    BoardSim sim;
    MainLoop *loop = nullptr;
    Tool *tool = nullptr;
    MainWindow *window = nullptr;

private:
    void makeWindow()
    {
        loop = new MainLoop;
        loop->start();
        tool = new Tool(loop, nullptr);
        window = tool->window();
    }
};
