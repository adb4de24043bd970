#pragma once

#include "BoardSim.h"
#include "ConfigFile.h"
#include "ProcessRig.h"

#include "app/MainLoop.h"
#include "ui/MainWindow.h"
#include "ui/SteadyPaletteStyle.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

// Closes every message box that comes up (with OK) and remembers "title|text" of each.
class BoxWatcher : public QObject
{
public:
    BoxWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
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

// The real main window against the board simulator, with its own heartbeat.
class WindowRig
{
public:
    explicit WindowRig(const QByteArray &extraConfig = QByteArray(), const QByteArray &profile = QByteArray(),
                       const QStringList &simArguments = {})
        : config(QByteArray()),
          sim((profile.isEmpty() ? QStringList() : QStringList{QStringLiteral("--profile"), config.profile(profile)})
              + simArguments)
    {
        config.write(QStringLiteral("default.cfg"),
                     ProcessRig::StandardConfig + "<SERIAL_PORT>" + sim.device().toLocal8Bit() + "\n" + extraConfig);
        SteadyPaletteStyle::install();   // as the program does
        loop = new MainLoop;
        loop->start();
        window = new MainWindow(loop, nullptr);
    }
    ~WindowRig() { delete window; }

    bool waitForPolling(int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (window->mainState() != QLatin1String("Polling") && clock.elapsed() < timeoutMs)
            QTest::qWait(20);
        QTest::qWait(200);
        return window->mainState() == QLatin1String("Polling");
    }

    // Reset pressed, as the operator presses it: true once the stage reports itself initialised.
    bool resetStage(int timeoutMs = 10000)
    {
        window->form()->btnEngReset->click();
        return QTest::qWaitFor([this] { return window->controller()->axes()->stageInitialized; }, timeoutMs);
    }

    ConfigFile config;
    BoardSim sim;
    MainLoop *loop = nullptr;
    MainWindow *window = nullptr;
};
