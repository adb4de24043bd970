#pragma once

#include "process/ScanFixtures.h"
#include "support/WindowRig.h"

#include "process/Interlock.h"
#include "stage/AxesController.h"
#include "ui_MainWindow.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

// The worked scan example run as an operator runs it: the stage initialised from the engineer
// tab, the recipe opened, Start pressed, and waited for until "Scanning Completed". Returns what
// went wrong, empty when the run completed.
namespace WorkedRun {

inline bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    return done();
}

inline QByteArray recipeOf(const QVariantMap &step)
{
    QByteArray text = "[metadata]\nsteps=1\n\n[step1]\n";
    for (auto it = step.cbegin(); it != step.cend(); ++it)
        text += it.key().toLatin1() + '=' + it.value().toString().toLatin1() + '\n';
    return text;
}

// Up to Start pressed; the scan is then under way.
inline QString start(WindowRig &rig, const QTemporaryDir &dir)
{
    if (!rig.waitForPolling())
        return QStringLiteral("the window did not reach polling");
    Ui::MainWindow *f = rig.window->form();
    f->btnEngReset->click();   // initialise the stage
    if (!waitFor([&] { return rig.window->controller()->axes()->stageInitialized; }, 20000))
        return QStringLiteral("the stage did not initialise");
    // The initialisation to its end, and a poll cycle on the settled stage, as an operator takes
    // them before Start (a Start straight after it can find no fresh status on a loaded machine).
    const Interlock *interlock = rig.window->controller()->interlock();
    if (!waitFor([&] { return !interlock->stageSequenceRunning(); }, 20000))
        return QStringLiteral("the stage's initialisation did not end");
    if (!rig.waitForCycles(1))
        return QStringLiteral("no poll cycle after the initialisation");
    const QString path = dir.filePath(QStringLiteral("worked.rcp"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(recipeOf(workedStep())) < 0)
        return QStringLiteral("cannot write the recipe");
    file.close();
    rig.window->OpenRecipeFileSelected(path);
    if (rig.window->controller()->recipe()->stepCount() != 1)
        return QStringLiteral("the recipe did not open");
    f->btnEngStart->click();
    return QString();
}

inline bool statusSays(WindowRig &rig, const char *text)
{
    return rig.window->form()->texteditStatus->toPlainText().contains(QLatin1String(text));
}

// Start to "Scanning Completed", and a moment for the plasma off to reach the board.
inline QString run(WindowRig &rig, int timeoutMs = 600000)
{
    QTemporaryDir dir;
    if (const QString why = start(rig, dir); !why.isEmpty())
        return why;
    const auto ended = [&] {
        return statusSays(rig, "Scanning Completed") || statusSays(rig, "Scan aborted") || statusSays(rig, "not started");
    };
    if (!waitFor(ended, timeoutMs) || !statusSays(rig, "Scanning Completed"))
        return QStringLiteral("the run did not complete");
    if (!rig.waitForCycles(2))
        return QStringLiteral("no poll cycles after the run");
    return QString();
}

} // namespace WorkedRun
