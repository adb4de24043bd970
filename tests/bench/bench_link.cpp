// What the link costs and how lively the window stays while the board talks, in one run of the
// real window against the simulator with the line paced at 57600 baud:
//   idle polling (30 s): each poll cycle's wall time against its wire floor (its answers at 10
//   bits a byte), the program's CPU time over that time, and its resident memory;
//   a late board (each answer 2.9 s late, 20 s): the longest the window went without a paint
//   (a label updated every 10 ms), the longest a click waited (posted to a button every 20 ms, as
//   the window system posts one) and the longest gap between turns of the event loop (a 5 ms timer).
// A measurement to read, not a test (scripts/bench runs it).
#include "support/WorkedRun.h"
#include "bench/Resident.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[std::min(values.size() - 1, size_t(q * double(values.size())))];
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}


// The longest gap between the calls of note(), in ms.
struct Gaps
{
    QElapsedTimer clock;
    qint64 last = -1;
    double longest = 0;
    int count = 0;
    void note()
    {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            longest = std::max(longest, double(now - last) / 1e6);
        last = now;
        ++count;
    }
};

class PaintCounter : public QObject
{
public:
    Gaps gaps;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            gaps.note();
        return QObject::eventFilter(watched, event);
    }
};

// The event loop runs, as the program's does (no polling loop of the benchmark's own).
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    WindowRig rig(QByteArray(), QByteArray(), {QStringLiteral("--baud-pace")});
    auto boxes = std::make_unique<BoxWatcher>();
    if (!rig.waitForPolling() || !WorkedRun::waitFor([&] { return rig.window->isVisible(); }, 10000)) {
        std::fprintf(stderr, "the window did not come to polling\n");
        return 1;
    }
    wait(3000);
    // What the start may have put up is closed by now. The watcher looks through every window
    // of the program 33 times a second, a quarter of the CPU time measured below: it is not the
    // program's, and none is needed from here (the late board answers within the watchdog's
    // time, and the window's boxes hold nothing up).
    boxes.reset();

    // Idle polling.
    std::vector<double> ratios;
    std::vector<double> boardRatios;
    std::vector<double> cycleMs;
    QObject::connect(rig.window, &MainWindow::pollCycleDone, [&](qint64 ns) {
        const int end = rig.sim.now();
        const int start = end - int(ns / 1000000) - 1;
        // The answers' bytes: the simulator paces what it sends at the line's rate, while the
        // commands cross the pseudo-terminal at once (on the real line both take their time,
        // and add as much to the floor as to the cycle).
        // The simulator's own share besides: from each command to its answer's last byte, as its
        // trace stamps them (to the ms; it writes the last byte when it would have arrived).
        qint64 bytes = 0;
        int boardMs = 0;
        int commandAt = -1;
        for (const auto &[at, line] : rig.sim.timedTrace()) {
            if (at < start || at > end + 1)
                continue;
            if (line.startsWith(QLatin1String("RX "))) {
                commandAt = at;
            } else if (line.startsWith(QLatin1String("TX "))) {
                bytes += line.size() - 3;
                if (commandAt >= 0)
                    boardMs += at - commandAt;
                commandAt = -1;
            }
        }
        const double floorMs = double(bytes) * 10.0 / 57600.0 * 1000.0;
        const double wallMs = double(ns) / 1e6;
        cycleMs.push_back(wallMs);
        if (floorMs > 0)
            ratios.push_back(wallMs / floorMs);
        if (boardMs > 0)
            boardRatios.push_back(wallMs / boardMs);
    });
    const double cpuBefore = cpuSeconds();
    QElapsedTimer idle;
    idle.start();
    wait(30000);
    const double cpuShare = (cpuSeconds() - cpuBefore) / (double(idle.elapsed()) / 1000.0);
    const long rss = residentKb();
    QObject::disconnect(rig.window, &MainWindow::pollCycleDone, nullptr, nullptr);

    // A late board.
    QLabel *probe = new QLabel(QStringLiteral("0"), rig.window);
    probe->setGeometry(0, 0, 40, 20);
    probe->show();
    probe->raise();
    PaintCounter paints;
    probe->installEventFilter(&paints);
    QPushButton button(QStringLiteral("probe"));
    button.show();
    Gaps turns;
    double longestClick = 0;
    int clicks = 0;
    QElapsedTimer posted;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        longestClick = std::max(longestClick, double(posted.nsecsElapsed()) / 1e6);
        ++clicks;
    });
    QTimer turnTimer;
    turnTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&turnTimer, &QTimer::timeout, [&] { turns.note(); });
    QTimer paintTimer;
    int value = 0;
    QObject::connect(&paintTimer, &QTimer::timeout, [&] { probe->setText(QString::number(++value)); });
    QTimer clickTimer;
    bool clickPending = false;
    QObject::connect(&button, &QPushButton::released, [&] { clickPending = false; });
    QObject::connect(&clickTimer, &QTimer::timeout, [&] {
        if (clickPending)
            return;
        clickPending = true;
        const QPointF at(5, 5);
        posted.start();
        QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonPress, at, button.mapToGlobal(at), Qt::LeftButton,
                                                             Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonRelease, at, button.mapToGlobal(at), Qt::LeftButton,
                                                             Qt::NoButton, Qt::NoModifier));
    });
    if (!rig.sim.control(QStringLiteral("late 2900"))) {
        std::fprintf(stderr, "the simulator did not take \"late 2900\"\n");
        return 1;
    }
    turns.clock.start();
    paints.gaps.clock.start();
    turnTimer.start(5);
    paintTimer.start(10);
    clickTimer.start(20);
    wait(20000);
    turnTimer.stop();
    paintTimer.stop();
    clickTimer.stop();
    rig.sim.control(QStringLiteral("late 0"));

    std::printf("idle polling, 30 s at 57600 baud:\n");
    std::printf("  poll cycles %zu, wall time median %.1f ms, max %.1f ms\n", cycleMs.size(), quantile(cycleMs, 0.5),
                quantile(cycleMs, 1.0));
    std::printf("  wall time / wire floor: median %.3f, p90 %.3f, max %.3f (goal: at most 1.10)\n", quantile(ratios, 0.5),
                quantile(ratios, 0.9), quantile(ratios, 1.0));
    std::printf("  wall time / the simulator's own answer time: median %.3f, p90 %.3f, max %.3f\n",
                quantile(boardRatios, 0.5), quantile(boardRatios, 0.9), quantile(boardRatios, 1.0));
    std::printf("  CPU %.2f %% of one core (goal: under 1 %%), resident memory %ld kB\n", cpuShare * 100.0, rss);
    std::printf("board answering 2.9 s late, 20 s:\n");
    std::printf("  longest without a paint %.1f ms (%d paints), longest a click waited %.1f ms (%d clicks),\n",
                paints.gaps.longest, paints.gaps.count, longestClick, clicks);
    std::printf("  longest between event-loop turns %.1f ms (%d turns) (goal: each at most 50 ms)\n", turns.longest,
                turns.count);
    return 0;
}
