// How long the worked scan example takes as a recipe run (plasma on, automatic scan, to "Scanning
// Completed") with the board at its real speed, against the least time its moves take, and how
// busy the serial line is meanwhile: the real window and its poll cycle against the board
// simulator. Once with the fast stage reading off and once at 100 ms. A measurement to read, not a
// test (scripts/bench runs it).
#include "bench/BenchTrace.h"
#include "process/ScanFixtures.h"
#include "support/WindowRig.h"

#include "stage/AxesController.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

QByteArray recipeOf(const QVariantMap &step)
{
    QByteArray text = "[metadata]\nsteps=1\n\n[step1]\n";
    for (auto it = step.cbegin(); it != step.cend(); ++it)
        text += it.key().toLatin1() + '=' + it.value().toString().toLatin1() + '\n';
    return text;
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QTest::qWait(50);
    return done();
}

// One run of the worked example, started as the engineer tab's Start starts it.
std::optional<BenchTrace::Run> measure(int fastReadMs)
{
    WindowRig rig("<STAGE_FAST_READ_MS>" + QByteArray::number(fastReadMs) + '\n', WorkedExampleProfile);
    BoxWatcher boxes;
    const auto fail = [&boxes](const char *what) {
        std::fprintf(stderr, "%s\n", what);
        for (const QString &box : boxes.boxes)
            std::fprintf(stderr, "  box: %s\n", qPrintable(box));
        return std::nullopt;
    };
    if (!rig.waitForPolling())
        return fail("the window did not reach polling");
    Ui::MainWindow *f = rig.window->form();
    f->btnEngReset->click();   // initialise the stage
    if (!waitFor([&] { return rig.window->controller()->axes()->stageInitialized; }, 20000))
        return fail("the stage did not initialise");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("worked.rcp"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(recipeOf(workedStep())) < 0)
        return fail("cannot write the recipe");
    file.close();
    rig.window->OpenRecipeFileSelected(path);
    if (rig.window->controller()->recipe()->stepCount() != 1)
        return fail("the recipe did not open");

    f->btnEngStart->click();
    const auto status = [f](const char *text) { return f->texteditStatus->toPlainText().contains(QLatin1String(text)); };
    if (!waitFor([&] { return status("Scanning Completed") || status("Scan aborted") || status("not started"); }, 600000)
        || !status("Scanning Completed"))
        return fail("the run did not complete");
    QTest::qWait(1000);   // the plasma off is on its way to the board
    const BenchTrace::Run run = BenchTrace::analyse(rig.sim.timedTrace());
    if (!run.found)
        return fail("no plasma on and off in the trace");
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    std::printf("%16s %10s %10s %8s %8s %10s\n", "fast read ms", "run s", "floor s", "ratio", "groups", "line busy");
    for (int fastReadMs : {0, 100}) {
        const auto run = measure(fastReadMs);
        if (!run)
            return 1;
        std::printf("%16d %10.1f %10.1f %8.2f %8d %9.1f%%\n", fastReadMs, run->seconds, run->floorSeconds, run->ratio(),
                    run->moveGroups, run->busyFraction * 100);
        std::fflush(stdout);
    }
    return 0;
}
