// What the run panel's trends cost the poll cycle: the worked scan example as a recipe run with
// the board at its real speed, the real window, once with the engineer tab and its trends page in
// front (drawn once a second) and once with the recipe tab in front (the trends hidden, still
// recorded). Each poll cycle's wall time during the run, from start to the end of the scan.
// A measurement to read, not a test (scripts/bench runs it).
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

struct Cycles
{
    std::vector<double> ms;   // each poll cycle of the run, wall time
    int redraws = 0;          // the trends redrawn meanwhile
    bool trendsShown = false;

    double quantile(double q) const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
    }
};

void logOn(MainWindow *window)
{
    window->displayPasswordDialog();
    window->passwordDialog()->findChild<QLineEdit *>(QStringLiteral("lineEdit"))->setText(QStringLiteral("Tarvex"));
    window->passwordDialog()->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
}

std::optional<Cycles> measure(bool trendsInFront)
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
    if (trendsInFront) {
        f->tabWidget->setCurrentIndex(0);
        f->tabRunViews->setCurrentWidget(f->pageRunTrends);
    } else {
        f->tabRunViews->setCurrentWidget(f->pageRunTrends);
        f->tabWidget->setCurrentIndex(1);
    }
    Cycles cycles;
    bool running = false;
    int redrawsAtStart = 0;
    QObject::connect(w->controller(), &PlasmaController::runStarted, [&] {
        running = true;
        redrawsAtStart = w->trendView()->refreshCount();
        cycles.trendsShown = w->trendView()->isVisible();
    });
    QObject::connect(w->controller(), &PlasmaController::scanEnded, [&] {
        running = false;
        cycles.redraws = w->trendView()->refreshCount() - redrawsAtStart;
    });
    QObject::connect(w, &MainWindow::pollCycleDone, [&](qint64 ns) {
        if (running)
            cycles.ms.push_back(double(ns) / 1e6);
    });
    if (const QString why = WorkedRun::run(rig); !why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        for (const QString &box : boxes.boxes)
            std::fprintf(stderr, "  box: %s\n", qPrintable(box));
        return std::nullopt;
    }
    if (cycles.ms.empty())
        return std::nullopt;
    return cycles;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    std::printf("%-22s %7s %7s %10s %8s %8s %8s\n", "in front", "shown", "cycles", "median ms", "p90 ms", "max ms",
                "redraws");
    double medians[2] = {0, 0};
    for (bool trends : {true, false}) {
        const auto cycles = measure(trends);
        if (!cycles)
            return 1;
        medians[trends ? 0 : 1] = cycles->quantile(0.5);
        std::printf("%-22s %7s %7zu %10.2f %8.2f %8.2f %8d\n", trends ? "engineer tab, trends" : "recipe tab",
                    cycles->trendsShown ? "yes" : "no", cycles->ms.size(), cycles->quantile(0.5),
                    cycles->quantile(0.9), cycles->quantile(1.0), cycles->redraws);
        std::fflush(stdout);
    }
    std::printf("median shown / hidden: %.3f (goal: within 5 %%)\n", medians[0] / medians[1]);
    return 0;
}
