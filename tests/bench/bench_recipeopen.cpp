// How long opening a recipe takes, from the file to the filled recipe table, for 10, 100 and the
// largest number of steps a recipe may have, and the memory it takes: the real window against
// the board simulator. A measurement to read, not a test (scripts/bench runs it).
#include "support/WindowRig.h"
#include "bench/Resident.h"

#include "recipe/PlasmaRecipe.h"
#include "recipe/RecipeFile.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>

namespace {


QByteArray recipeOf(int steps)
{
    QByteArray text = "[metadata]\nsteps=" + QByteArray::number(steps) + "\n";
    for (int k = 1; k <= steps; ++k) {
        text += "\n[step" + QByteArray::number(k) + "]\nCYCLES=1\nGAP=1.50\nMFC1=10.00\nMFC2=2.00\nMFC3=\nMFC4=0.00\n"
                "OVERLAP=2.00\nPWR=300\nSPEED=20.00\nTHICKNESS=0.70\nTUNER1=45.5\nTUNER2=60\nXMAX=-5.00\nXMIN=5.00\n"
                "YMAX=-10.00\nYMIN=10.00\n";
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    WindowRig rig;
    if (!rig.waitForPolling()) {
        std::fprintf(stderr, "the window did not reach polling\n");
        return 1;
    }
    QTemporaryDir dir;
    std::printf("%8s %10s %10s %10s %12s %12s\n", "steps", "bytes", "open ms", "per step", "memory kB", "columns");
    for (int steps : {10, 100, RecipeFile::MaxSteps / 2, RecipeFile::MaxSteps}) {
        const QString path = dir.filePath(QStringLiteral("bench-%1.rcp").arg(steps));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray contents = recipeOf(steps);
        file.write(contents);
        file.close();
        // The open is timed from the file to the last cell; the window's heartbeat goes on meanwhile.
        rig.window->OpenRecipeFileSelected(QStringLiteral("%1/bench-10.rcp").arg(dir.path()));
        QCoreApplication::processEvents();
        const long before = residentKb();
        QElapsedTimer clock;
        clock.start();
        rig.window->OpenRecipeFileSelected(path);
        const double ms = clock.nsecsElapsed() / 1e6;
        const long after = residentKb();
        const int columns = rig.window->form()->RecTableWidget->columnCount();
        std::printf("%8d %10lld %10.1f %10.3f %12ld %12d\n", steps, static_cast<long long>(contents.size()), ms,
                    ms / steps, after - before, columns);
        if (rig.window->controller()->recipe()->stepCount() != steps) {
            std::fprintf(stderr, "the %d-step recipe did not open\n", steps);
            return 1;
        }
    }
    return 0;
}
