// What the run view costs the poll cycle: the worked scan example as a recipe run with the board at
// its real speed, the real window with the engineer tab in front and the trends page in front of
// the run panel, the panel shown and hidden in turn every second (two poll cycles), so that both
// see the same run, the same phases of it and the same machine; each poll cycle's wall time during
// the run, counted to the panel's state. Then, for comparison, a run with the recipe tab in front
// (nothing of the engineer tab drawn). A measurement to read, not a test (scripts/bench runs it).
#include "support/WorkedRun.h"

#include "ui/PasswordDialog.h"
#include "ui/TrendView.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

double quantile(std::vector<double> ms, double q)
{
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))];
}

struct Cycles
{
    std::vector<double> shown;    // each poll cycle of the run with the run view shown, wall time
    std::vector<double> hidden;   // and with it hidden
    int redraws = 0;              // the trends redrawn meanwhile
};

void logOn(MainWindow *window)
{
    window->displayPasswordDialog();
    window->passwordDialog()->findChild<QLineEdit *>(QStringLiteral("lineEdit"))->setText(QStringLiteral("Tarvex"));
    window->passwordDialog()->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
}

enum class Front { RunViewInTurn, RecipeTab };

std::optional<Cycles> measure(Front front)
{
    // An engineer in both runs (the recipe tab is theirs), the same window otherwise.
    WindowRig rig("<PW>Tarvex\n", WorkedExampleProfile);
    BoxWatcher boxes;
    MainWindow *w = rig.window;
    if (!rig.waitForPolling())
        return std::nullopt;
    // Shown, and its first show's operator level set, before the engineer logs on.
    if (!WorkedRun::waitFor([&] { return w->isVisible(); }, 5000))
        return std::nullopt;
    QTest::qWait(500);
    logOn(w);
    Ui::MainWindow *f = w->form();
    if (!WorkedRun::waitFor([&] { return f->tabWidget->isTabEnabled(1); }, 5000)) {
        std::fprintf(stderr, "not logged on as an engineer\n");
        return std::nullopt;
    }
    f->tabRunViews->setCurrentWidget(f->pageRunTrends);
    f->tabWidget->setCurrentIndex(front == Front::RecipeTab ? 1 : 0);
    Cycles cycles;
    bool running = false;
    int redrawsAtStart = 0;
    QObject::connect(w->controller(), &PlasmaController::runStarted, [&] {
        running = true;
        redrawsAtStart = w->trendView()->refreshCount();
    });
    QObject::connect(w->controller(), &PlasmaController::scanEnded, [&] {
        running = false;
        cycles.redraws = w->trendView()->refreshCount() - redrawsAtStart;
    });
    int counted = 0;
    QObject::connect(w, &MainWindow::pollCycleDone, [&](qint64 ns) {
        if (!running)
            return;
        (w->trendView()->isVisible() ? cycles.shown : cycles.hidden).push_back(double(ns) / 1e6);
        if (front == Front::RunViewInTurn && ++counted % 2 == 0)
            f->frameEngRun->setVisible(!f->frameEngRun->isVisible());
    });
    if (const QString why = WorkedRun::run(rig); !why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        for (const QString &box : boxes.boxes)
            std::fprintf(stderr, "  box: %s\n", qPrintable(box));
        return std::nullopt;
    }
    if (cycles.shown.empty() && cycles.hidden.empty())
        return std::nullopt;
    return cycles;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    std::printf("%-34s %7s %10s %8s %8s %8s\n", "in front", "cycles", "median ms", "p90 ms", "max ms", "redraws");
    const auto row = [](const char *title, const std::vector<double> &ms, int redraws) {
        std::printf("%-34s %7zu %10.2f %8.2f %8.2f %8d\n", title, ms.size(), quantile(ms, 0.5), quantile(ms, 0.9),
                    quantile(ms, 1.0), redraws);
        std::fflush(stdout);
    };
    const auto inTurn = measure(Front::RunViewInTurn);
    if (!inTurn || inTurn->shown.empty() || inTurn->hidden.empty())
        return 1;
    row("engineer tab, run view shown", inTurn->shown, inTurn->redraws);
    row("engineer tab, run view hidden", inTurn->hidden, 0);
    const auto recipeTab = measure(Front::RecipeTab);
    if (!recipeTab)
        return 1;
    row("recipe tab", recipeTab->hidden, recipeTab->redraws);
    const double shown = quantile(inTurn->shown, 0.5);
    std::printf("median with the run view shown / hidden: %.3f (goal: within 5 %%); shown / recipe tab in front: %.3f\n",
                shown / quantile(inTurn->hidden, 0.5), shown / quantile(recipeTab->hidden, 0.5));
    return 0;
}
