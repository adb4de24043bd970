// The program's memory over a long day: the real window against the board simulator, the worked
// scan example run back to back for eight hours of program time with the trends page in front.
// Time is scaled: the heartbeat, the board's clock and the trends' clock all run SCALE times fast
// (argument 1, 20 by default; argument 2 the hours, 8 by default), so eight hours take 8 h / SCALE
// of wall time. Resident memory (VmRSS) at 10 minutes, every hour and at the end of program time,
// and whether the poll cycles kept up (one every 500 ms of program time). A measurement to read,
// not a test (scripts/bench runs it).
// The pixmap cache's fill, for the table.
#define Q_TEST_QPIXMAPCACHE
#include <QPixmapCache>

#include "support/WorkedRun.h"
#include "bench/Resident.h"

#include "records/TrendRecorder.h"
#include "ui/TrendView.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QTextDocument>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <malloc.h>

namespace {

constexpr qint64 Minute = 60 * 1000;
constexpr qint64 Hour = 60 * Minute;


// What the program's heap holds (allocated and not freed), apart from what the allocator keeps.
long heapKb()
{
    return long(mallinfo2().uordblks / 1024);
}

qint64 trendPoints(const TrendRecorder *r)
{
    qint64 points = 0;
    for (int i = 0; i < r->channelCount(); ++i)
        points += r->recentCount(i) + 2 * r->bucketCount(i);
    return points;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const int scale = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const qint64 programEnd = argc > 2 ? qint64(atof(argv[2]) * double(Hour)) : 8 * Hour;

    WindowRig rig(QByteArray(), WorkedExampleProfile, {QStringLiteral("--time-scale"), QString::number(scale)});
    rig.loop->setInterval(100 / scale);
    QElapsedTimer wall;
    wall.start();
    const auto programMs = [&] { return wall.elapsed() * scale; };
    const qint64 epoch = QDateTime::currentMSecsSinceEpoch();
    MainWindow *w = rig.window;
    w->trendRecorder()->setClock([&] { return epoch + programMs(); });
    BoxWatcher boxes;
    // BENCH_STATUS_LINES=N keeps only the last N lines of the engineer tab's status text, to tell
    // its growth from the rest.
    if (const int lines = qEnvironmentVariableIntValue("BENCH_STATUS_LINES"); lines > 0)
        w->form()->texteditStatus->document()->setMaximumBlockCount(lines);
    // BENCH_NO_TRENDS=1: nothing recorded and the preview page in front, to tell the trends' share.
    // BENCH_PIXMAP_CACHE_KB=N: the style's pixmap cache limited to N kB, to tell its share.
    if (const int kb = qEnvironmentVariableIntValue("BENCH_PIXMAP_CACHE_KB"); kb > 0)
        QPixmapCache::setCacheLimit(kb);
    const bool noTrends = qEnvironmentVariableIntValue("BENCH_NO_TRENDS") != 0;
    if (noTrends)
        QObject::disconnect(&rig.tool->supervisor(), &Supervisor::pollCycleDone, w->trendRecorder(), &TrendRecorder::sample);

    qint64 cycles = 0;
    qint64 slowCycles = 0;   // longer than the four heartbeat ticks between two cycles
    double longestMs = 0;
    const double tickMs = 100.0 / scale;
    QObject::connect(w, &MainWindow::pollCycleDone, [&](qint64 ns) {
        ++cycles;
        const double ms = double(ns) / 1e6;
        longestMs = std::max(longestMs, ms);
        if (ms > 4 * tickMs)
            ++slowCycles;
    });
    int started = 0, completed = 0;
    bool running = false;
    qint64 nextStartAt = -1;   // program time for the next Start, -1 while a run is under way
    QObject::connect(w->controller(), &PlasmaController::runStarted, [&] {
        ++started;
        running = true;
        nextStartAt = -1;
    });
    QObject::connect(w->controller(), &PlasmaController::scanEnded, [&](bool done) {
        completed += done ? 1 : 0;
        running = false;
        nextStartAt = programMs() + 5000;
    });

    QTemporaryDir dir;
    if (const QString why = WorkedRun::start(rig, dir); !why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    w->form()->tabWidget->setCurrentIndex(0);
    w->form()->tabRunViews->setCurrentWidget(noTrends ? w->form()->pageRunPreview : w->form()->pageRunTrends);
    // BENCH_HIDE_RUN_PANEL=1: the engineer tab in front without its run panel.
    if (qEnvironmentVariableIntValue("BENCH_HIDE_RUN_PANEL") != 0)
        w->form()->frameEngRun->hide();
    // BENCH_PLAIN_COMBO=1: the wafer combo without its style sheet.
    if (qEnvironmentVariableIntValue("BENCH_PLAIN_COMBO") != 0)
        w->form()->wafer_diameter->setStyleSheet(QString());
    // BENCH_RECIPE_TAB=1: the recipe tab in front, nothing of the run view drawn.
    if (qEnvironmentVariableIntValue("BENCH_RECIPE_TAB") != 0)
        w->form()->tabWidget->setCurrentIndex(1);
    std::printf("time scale %d (heartbeat %d ms), %.1f h of program time in %.1f min of wall time\n", scale,
                rig.loop->interval(), double(programEnd) / Hour, double(programEnd) / scale / Minute);
    std::printf("%10s %10s %10s %10s %8s %10s %10s %8s %12s\n", "program", "VmRSS kB", "heap kB", "pixmaps kB", "runs",
                "completed", "cycles", "kept up", "trend points");
    std::fflush(stdout);
    long rssAt10 = -1, rssEnd = -1;
    const Interlock *interlock = w->controller()->interlock();
    QList<qint64> checkpoints{10 * Minute};
    for (qint64 h = Hour; h <= programEnd; h += Hour)
        checkpoints << h;
    if (checkpoints.last() != programEnd)
        checkpoints << programEnd;
    // Driven from a timer in a plain event loop: QTest::qWait() sleeps between its turns, which
    // would hold back a heartbeat of a few milliseconds.
    QEventLoop loop;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const qint64 now = programMs();
        // The next run once the last has ended and the stage is home, as an operator would.
        // A Start that started nothing is tried again a minute on.
        if (!running && nextStartAt >= 0 && now >= nextStartAt && !interlock->stageSequenceRunning()) {
            nextStartAt = now + Minute;
            w->form()->btnEngStart->click();
        }
        if (now < checkpoints.first())
            return;
        const qint64 at = checkpoints.takeFirst();
        const long rss = residentKb();
        if (at == 10 * Minute)
            rssAt10 = rss;
        rssEnd = rss;
        const double keptUp = double(cycles) / (double(now) / 500.0);
        std::printf("%9.2fh %10ld %10ld %10d %8d %10d %10lld %7.1f%% %12lld\n", double(at) / Hour, rss, heapKb(),
                    QPixmapCache::totalUsed(), started, completed,
                    cycles, keptUp * 100, trendPoints(w->trendRecorder()));
        std::fflush(stdout);
        if (checkpoints.isEmpty())
            loop.quit();
    });
    driver.start(20);
    loop.exec();
    std::printf("VmRSS at 8 h / at 10 min: %.3f (goal: within 10 %%); longest poll cycle %.1f ms wall, %lld of %lld "
                "longer than the %.0f ms between two cycles; trend redraws %d; boxes %lld\n",
                double(rssEnd) / double(rssAt10), longestMs, slowCycles, cycles, 4 * tickMs,
                w->trendView()->refreshCount(), qint64(boxes.boxes.size()));
    for (const QString &box : boxes.boxes.mid(0, 5))
        std::printf("  box: %s\n", qPrintable(box));
    // BENCH_LEAVE_LIVE=1: end killed, nothing taken down or freed (not even the library's global
    // caches), so a heap profiler lists everything the program holds.
    if (qEnvironmentVariableIntValue("BENCH_LEAVE_LIVE") != 0)
        ::raise(SIGKILL);
    return 0;
}
