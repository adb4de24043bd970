// How long the worked scan example takes as a recipe run (plasma on, automatic scan, to "Scanning
// Completed") with the board at its real speed, against the least time its moves take, and how
// busy the serial line is meanwhile: the real window and its poll cycle against the board
// simulator. Once with the fast stage reading off, once at 100 ms, and once with the settings the
// package installs (its default.cfg). A measurement to read, not a test (scripts/bench runs it).
#include "bench/BenchTrace.h"
#include "support/WorkedRun.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <optional>

namespace {

// The installed default.cfg's settings, less those the rig sets itself (the simulator's device,
// the silent alarms): a key given twice is a configuration fault.
QByteArray installedSettings()
{
    QFile file(QStringLiteral(TARVEX_CONFIG_TEMPLATE));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QByteArray();
    QByteArray kept;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.startsWith("<SERIAL_PORT>") && !line.startsWith("<ALARM_SOUND>"))
            kept += line + '\n';
    return kept;
}

// One run of the worked example with these settings, started as the engineer tab's Start starts it.
std::optional<BenchTrace::Run> measure(const QByteArray &settings, const QString &label)
{
    WindowRig rig(settings, WorkedExampleProfile);
    BoxWatcher boxes;
    if (const QString why = WorkedRun::run(rig); !why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        for (const QString &box : boxes.boxes)
            std::fprintf(stderr, "  box: %s\n", qPrintable(box));
        return std::nullopt;
    }
    const auto trace = rig.sim.timedTrace();
    // BENCH_TRACE_DIR keeps each run's trace (trace-<label>.txt) for a closer look.
    if (const QString keep = qEnvironmentVariable("BENCH_TRACE_DIR"); !keep.isEmpty()) {
        QFile out(QStringLiteral("%1/trace-%2.txt").arg(keep, label));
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
    const QByteArray installed = installedSettings();
    if (installed.isEmpty()) {
        std::fprintf(stderr, "cannot read %s\n", TARVEX_CONFIG_TEMPLATE);
        return 1;
    }
    const struct {
        const char *label;
        QByteArray settings;
    } runs[] = {{"fast read 0 ms", "<STAGE_FAST_READ_MS>0\n"},
                {"fast read 100 ms", "<STAGE_FAST_READ_MS>100\n"},
                {"installed cfg", installed}};
    std::printf("%16s %10s %10s %8s %8s %10s\n", "settings", "run s", "floor s", "ratio", "groups", "line busy");
    for (const auto &settings : runs) {
        const auto run = measure(settings.settings, QString::fromLatin1(settings.label).replace(QLatin1Char(' '), QLatin1Char('-')));
        if (!run)
            return 1;
        std::printf("%16s %10.1f %10.1f %8.2f %8d %9.1f%%\n", settings.label, run->seconds, run->floorSeconds, run->ratio(),
                    run->moveGroups, run->busyFraction * 100);
        std::fflush(stdout);
    }
    return 0;
}
