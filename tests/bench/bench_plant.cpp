// What the plant link costs and carries: the worked scan example as a recipe run with the board at
// its real speed, once without the plant link and once publishing to a mosquitto of its own (heard
// by the broker's own client), then a minute at idle. Each poll cycle's wall time during the run,
// the program's CPU time, and the messages and bytes of each kind per hour of run and of idle. A
// measurement to read, not a test (scripts/bench runs it).
#include "support/MosquittoBroker.h"
#include "support/WorkedRun.h"

#include "core/Paths.h"

#include <QApplication>
#include <QDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace {

double median(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0.0 : ms[ms.size() / 2];
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of this process's thread of that name (the broker link's network thread).
double threadCpuSeconds(const QByteArray &name)
{
    double total = 0;
    const long tick = sysconf(_SC_CLK_TCK);
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        total += double(fields.value(11).toLong() + fields.value(12).toLong()) / double(tick);
    }
    return total;
}

// What the broker's client heard of each writer: messages, and bytes as they go over TCP (topic
// and payload, the PUBLISH header, and for QoS 1 its packet id and the PUBACK).
struct Traffic
{
    std::map<QString, std::pair<long, long>> byWriter;   // writer -> messages, bytes
    void add(const QStringList &lines)
    {
        for (const QString &line : lines) {
            const int space = line.indexOf(QLatin1Char(' '));
            const QString topic = line.left(space);
            const QString writer = topic.section(QLatin1Char('/'), -1);
            const long payload = line.toUtf8().size() - topic.toUtf8().size() - 1;
            const bool qos1 = writer != QLatin1String("Monitoring");
            auto &entry = byWriter[writer];
            entry.first += 1;
            entry.second += payload + topic.toUtf8().size() + 2 + 3 + (qos1 ? 2 + 4 : 0);
        }
    }
};

struct Result
{
    std::vector<double> cycleMs;
    double runSeconds = 0;
    double runCpu = 0;
    double linkThreadCpu = 0;
    Traffic run, idle;
    double idleSeconds = 0;
    double idleCpu = 0;
};

std::optional<Result> measure(MosquittoBroker *broker)
{
    QDir(Paths::dataRoot() + QStringLiteral("/plant")).removeRecursively();
    const QByteArray plant = broker ? "<MQTT_HOST>127.0.0.1\n<MQTT_PORT>" + QByteArray::number(broker->port())
                                          + "\n<MQTT_CLIENT_ID>bench-tool\n"
                                    : QByteArray();
    std::unique_ptr<BrokerListener> listener;
    if (broker) {
        listener = std::make_unique<BrokerListener>(broker->port(), QStringLiteral("opcua/json/#"));
        if (!listener->ready())
            return std::nullopt;
    }
    WindowRig rig(plant, WorkedExampleProfile);
    BoxWatcher boxes;
    Result result;
    bool running = false;
    QElapsedTimer runClock;
    double cpuAtStart = 0, threadAtStart = 0;
    int heardAtStart = 0;
    QObject::connect(rig.window->controller(), &PlasmaController::runStarted, [&] {
        running = true;
        runClock.start();
        cpuAtStart = cpuSeconds();
        threadAtStart = threadCpuSeconds("broker link");
        heardAtStart = listener ? int(listener->lines().size()) : 0;
    });
    QObject::connect(rig.window->controller(), &PlasmaController::scanEnded, [&] {
        running = false;
        result.runSeconds = double(runClock.elapsed()) / 1000.0;
        result.runCpu = cpuSeconds() - cpuAtStart;
        result.linkThreadCpu = threadCpuSeconds("broker link") - threadAtStart;
        if (listener)
            result.run.add(listener->lines().mid(heardAtStart));
    });
    QObject::connect(rig.window, &MainWindow::pollCycleDone, [&](qint64 ns) {
        if (running)
            result.cycleMs.push_back(double(ns) / 1e6);
    });
    if (const QString why = WorkedRun::run(rig); !why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return std::nullopt;
    }
    // A minute at idle: the tool polled, nothing changing but what the board reads.
    QTest::qWait(2000);
    const int idleFrom = listener ? int(listener->lines().size()) : 0;
    const double idleCpuFrom = cpuSeconds();
    QElapsedTimer idleClock;
    idleClock.start();
    QTest::qWait(60000);
    result.idleSeconds = double(idleClock.elapsed()) / 1000.0;
    result.idleCpu = cpuSeconds() - idleCpuFrom;
    if (listener)
        result.idle.add(listener->lines().mid(idleFrom));
    return result;
}

void traffic(const char *title, const Traffic &t, double seconds)
{
    long messages = 0, bytes = 0;
    for (const auto &[writer, entry] : t.byWriter) {
        std::printf("  %-5s %-11s %8.0f messages/h %10.0f bytes/h\n", title, qPrintable(writer),
                    double(entry.first) * 3600 / seconds, double(entry.second) * 3600 / seconds);
        messages += entry.first;
        bytes += entry.second;
    }
    std::printf("  %-5s %-11s %8.0f messages/h %10.0f bytes/h (%.0f bytes/s)\n", title, "all",
                double(messages) * 3600 / seconds, double(bytes) * 3600 / seconds, double(bytes) / seconds);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    MosquittoBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    const auto without = measure(nullptr);
    const auto with = measure(&broker);
    if (!without || !with)
        return 1;
    std::printf("%-22s %7s %10s %9s %12s %12s\n", "", "cycles", "median ms", "run s", "run CPU %", "idle CPU %");
    const auto row = [](const char *title, const Result &r) {
        std::printf("%-22s %7zu %10.2f %9.1f %12.2f %12.2f\n", title, r.cycleMs.size(), median(r.cycleMs), r.runSeconds,
                    100 * r.runCpu / r.runSeconds, 100 * r.idleCpu / r.idleSeconds);
    };
    row("without the plant link", *without);
    row("publishing", *with);
    std::printf("poll cycle median, publishing / without: %.3f\n", median(with->cycleMs) / median(without->cycleMs));
    std::printf("the broker link's thread: %.3f s CPU over the %.1f s run (%.3f %%)\n", with->linkThreadCpu,
                with->runSeconds, 100 * with->linkThreadCpu / with->runSeconds);
    std::printf("messages and bytes per hour, at the broker:\n");
    traffic("run", with->run, with->runSeconds);
    traffic("idle", with->idle, with->idleSeconds);
    return 0;
}
