// How long the worked scan example takes as a recipe run (plasma on, automatic scan, to "Scanning
// Completed") with the board at its real speed, against the least time its moves take, and how
// busy the serial line is meanwhile: the real window and its poll cycle against the board
// simulator. Once with the fast stage reading off and once at 100 ms. A measurement to read, not a
// test (scripts/bench runs it).
#include "bench/BenchTrace.h"
#include "support/WorkedRun.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <optional>

namespace {

// One run of the worked example, started as the engineer tab's Start starts it.
std::optional<BenchTrace::Run> measure(int fastReadMs)
{
    WindowRig rig("<STAGE_FAST_READ_MS>" + QByteArray::number(fastReadMs) + '\n', WorkedExampleProfile);
    BoxWatcher boxes;
    if (const QString why = WorkedRun::run(rig); !why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        for (const QString &box : boxes.boxes)
            std::fprintf(stderr, "  box: %s\n", qPrintable(box));
        return std::nullopt;
    }
    const auto trace = rig.sim.timedTrace();
    // BENCH_TRACE_DIR keeps each run's trace (trace-<fast read ms>.txt) for a closer look.
    if (const QString keep = qEnvironmentVariable("BENCH_TRACE_DIR"); !keep.isEmpty()) {
        QFile out(QStringLiteral("%1/trace-%2.txt").arg(keep).arg(fastReadMs));
        if (out.open(QIODevice::WriteOnly | QIODevice::Text))
            for (const auto &[ms, line] : trace)
                out.write(QByteArray::number(ms) + ' ' + line.toLatin1() + '\n');
    }
    const BenchTrace::Run run = BenchTrace::analyse(trace);
    if (!run.found) {
        std::fprintf(stderr, "no plasma on and off in the trace\n");
        return std::nullopt;
    }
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
