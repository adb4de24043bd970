// The trend recorder with a clock of its own: hours of samples in bounded memory, the least and
// greatest values kept as points are folded into buckets, the window the view asks for at the live
// edge and scrolled back, and the marks of scan runs.
#include "records/TrendRecorder.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 Start = 1'700'000'000'000;   // ms on the epoch: any fixed time will do
constexpr qint64 Minute = 60 * 1000;
constexpr qint64 Hour = 60 * Minute;

// A recorder on a clock the test moves, with channels fed a repeating pattern.
struct Fed
{
    TrendRecorder recorder;
    qint64 now = Start;
    int a = -1, b = -1;

    Fed()
    {
        recorder.setClock([this] { return now; });
        a = recorder.addChannel({QStringLiteral("a"), TrendRecorder::Group::Power, false, 0});
        b = recorder.addChannel({QStringLiteral("b"), TrendRecorder::Group::Flow, true, 1});
    }
    // Samples every `stepMs` for `spanMs`; channel a a slow saw 0..99, b its half.
    void feed(qint64 spanMs, qint64 stepMs, const std::function<double(qint64)> &value = {})
    {
        for (qint64 t = 0; t < spanMs; t += stepMs) {
            now += stepMs;
            const double v = value ? value(now) : double((now / 1000) % 100);
            recorder.setValue(a, v);
            recorder.setValue(b, v / 2);
            recorder.sample();
        }
    }
};

double maxOf(const QList<QPointF> &points)
{
    double m = -1e300;
    for (const QPointF &p : points)
        m = std::max(m, p.y());
    return m;
}

double minOf(const QList<QPointF> &points)
{
    double m = 1e300;
    for (const QPointF &p : points)
        m = std::min(m, p.y());
    return m;
}

bool ascending(const QList<QPointF> &points)
{
    return std::is_sorted(points.cbegin(), points.cend(), [](const QPointF &l, const QPointF &r) { return l.x() < r.x(); });
}

} // namespace

class TestTrendRecorder : public QObject
{
    Q_OBJECT
private slots:
    void boundedOverHours_data();
    void boundedOverHours();
    void extremesSurviveFolding_data();
    void extremesSurviveFolding();
    void windowAtTheLiveEdge();
    void windowScrolledBack_data();
    void windowScrolledBack();
    void holdsTheLastValue();
    void runMarks_data();
    void runMarks();
    void marksBeyondTheHorizonDropped();
};

void TestTrendRecorder::boundedOverHours_data()
{
    QTest::addColumn<qint64>("stepMs");
    QTest::addColumn<qint64>("spanMs");
    QTest::newRow("poll cycles, 8 h") << qint64(500) << 8 * Hour;
    QTest::newRow("fast samples, 8 h") << qint64(100) << 8 * Hour;
    QTest::newRow("poll cycles, past the horizon") << qint64(500) << 14 * Hour;
}

void TestTrendRecorder::boundedOverHours()
{
    QFETCH(qint64, stepMs);
    QFETCH(qint64, spanMs);
    Fed f;
    const TrendRecorder &r = f.recorder;
    // Recent points: the recent span's samples; buckets: one per bucket span up to the horizon.
    const qint64 recentLimit = r.recentMs() / stepMs + 1;
    const qint64 bucketLimit = std::min(spanMs, r.horizonMs()) / r.bucketMs() + 1;
    qint64 fed = 0;
    while (fed < spanMs) {
        f.feed(Hour, stepMs);
        fed += Hour;
        for (int c : {f.a, f.b}) {
            QVERIFY2(r.recentCount(c) <= recentLimit, qPrintable(QString::number(r.recentCount(c))));
            QVERIFY2(r.bucketCount(c) <= bucketLimit, qPrintable(QString::number(r.bucketCount(c))));
        }
    }
    // Full resolution for the whole recent span (both ends in), and a bucket for every span of the history.
    QCOMPARE(qint64(r.recentCount(f.a)), r.recentMs() / stepMs + 1);
    QVERIFY(r.bucketCount(f.a) >= std::min(spanMs, r.horizonMs()) / r.bucketMs() - 1);
    const qint64 oldest = r.firstTime();
    QVERIFY(oldest >= f.now - r.horizonMs() - r.bucketMs());
    QVERIFY(oldest <= f.now - std::min(spanMs, r.horizonMs()) + r.bucketMs());
}

void TestTrendRecorder::extremesSurviveFolding_data()
{
    QTest::addColumn<qint64>("ago");        // how long before the end the spike and the dip came
    QTest::addColumn<bool>("spikeFirst");
    QTest::newRow("7 h ago, spike then dip") << 7 * Hour << true;
    QTest::newRow("7 h ago, dip then spike") << 7 * Hour << false;
    QTest::newRow("1 h ago, spike then dip") << Hour << true;
}

void TestTrendRecorder::extremesSurviveFolding()
{
    QFETCH(qint64, ago);
    QFETCH(bool, spikeFirst);
    Fed f;
    const qint64 end = Start + 8 * Hour;
    const qint64 spikeAt = end - ago + (spikeFirst ? 0 : 3000);
    const qint64 dipAt = end - ago + (spikeFirst ? 3000 : 0);
    // A steady 50, one sample at 1000 and one at -5 a few seconds apart: both inside one bucket.
    f.feed(8 * Hour, 500, [&](qint64 t) { return t == spikeAt ? 1000.0 : t == dipAt ? -5.0 : 50.0; });
    const QList<QPointF> points = f.recorder.window(f.a, end - ago - Minute, end - ago + Minute);
    QVERIFY(ascending(points));
    QCOMPARE(maxOf(points), 1000.0);
    QCOMPARE(minOf(points), -5.0);
    // At the times they were sampled, in their order.
    const auto at = [&](double v) {
        return std::find_if(points.cbegin(), points.cend(), [v](const QPointF &p) { return p.y() == v; })->x();
    };
    QCOMPARE(qint64(at(1000.0)), spikeAt);
    QCOMPARE(qint64(at(-5.0)), dipAt);
    // Folded: two points a bucket where every sample was.
    QVERIFY2(points.size() <= 2 * (2 * Minute / f.recorder.bucketMs()) + 4, qPrintable(QString::number(points.size())));
}

void TestTrendRecorder::windowAtTheLiveEdge()
{
    Fed f;
    f.feed(2 * Hour, 500);
    const qint64 from = f.now - 10 * Minute;
    const QList<QPointF> points = f.recorder.window(f.a, from, f.now);
    // Every sample of the ten minutes (both ends in) and the one before them, the newest last.
    QCOMPARE(points.size(), int(10 * Minute / 500) + 1 + 1);
    QVERIFY(ascending(points));
    QVERIFY(points.first().x() < double(from));
    QCOMPARE(qint64(points.last().x()), f.now);
    for (const QPointF &p : points)
        QCOMPARE(p.y(), double((qint64(p.x()) / 1000) % 100));
    const QList<QPointF> half = f.recorder.window(f.b, from, f.now);
    QCOMPARE(half.last().y(), points.last().y() / 2);
}

void TestTrendRecorder::windowScrolledBack_data()
{
    QTest::addColumn<qint64>("endAgo");        // the window's right edge, before now
    QTest::addColumn<bool>("fullResolution");
    QTest::newRow("within the recent span") << 8 * Minute << true;
    QTest::newRow("an hour back") << Hour << false;
    QTest::newRow("seven hours back") << 7 * Hour << false;
}

void TestTrendRecorder::windowScrolledBack()
{
    QFETCH(qint64, endAgo);
    QFETCH(bool, fullResolution);
    Fed f;
    f.feed(8 * Hour, 500);
    const qint64 to = f.now - endAgo;
    const qint64 from = to - 10 * Minute;
    const QList<QPointF> points = f.recorder.window(f.a, from, to);
    QVERIFY(ascending(points));
    // The line reaches both edges: one point at most outside each.
    QVERIFY(points.first().x() <= double(from) + f.recorder.bucketMs());
    QVERIFY(points.last().x() >= double(to) - f.recorder.bucketMs());
    const auto outside = std::count_if(points.cbegin(), points.cend(),
                                       [&](const QPointF &p) { return p.x() < from || p.x() > to; });
    QVERIFY(outside <= 2);
    if (fullResolution)
        QCOMPARE(points.size(), int(10 * Minute / 500) + 1 + 2);
    else
        QVERIFY2(points.size() <= 2 * int(10 * Minute / f.recorder.bucketMs()) + 4, qPrintable(QString::number(points.size())));
    // The saw's whole range is in every ten minutes, folded or not.
    QCOMPARE(minOf(points), 0.0);
    QCOMPARE(maxOf(points), 99.0);
}

void TestTrendRecorder::holdsTheLastValue()
{
    Fed f;
    f.recorder.setValue(f.a, 3);
    f.recorder.setValue(f.a, 7);   // only the last before the sample counts
    f.now += 500;
    f.recorder.sample();
    f.now += 500;
    f.recorder.sample();           // nothing new: the value holds
    const QList<QPointF> points = f.recorder.window(f.a, Start, f.now);
    QCOMPARE(points, (QList<QPointF>{{double(Start + 500), 7}, {double(Start + 1000), 7}}));
    // A clock that has not moved on adds nothing.
    f.recorder.sample();
    QCOMPARE(f.recorder.recentCount(f.a), 2);
}

void TestTrendRecorder::runMarks_data()
{
    QTest::addColumn<QList<qint64>>("starts");   // minutes from the beginning
    QTest::addColumn<QList<qint64>>("ends");     // -1: still running
    QTest::addColumn<qint64>("windowFrom");
    QTest::addColumn<qint64>("windowTo");
    QTest::addColumn<QList<qint64>>("expected"); // start, end pairs shown
    QTest::newRow("one run inside") << QList<qint64>{2} << QList<qint64>{5} << qint64(0) << qint64(10)
                                    << QList<qint64>{2, 5};
    QTest::newRow("still running") << QList<qint64>{2} << QList<qint64>{-1} << qint64(0) << qint64(10)
                                   << QList<qint64>{2, -1};
    QTest::newRow("two, one outside") << QList<qint64>{2, 20} << QList<qint64>{5, 25} << qint64(15) << qint64(30)
                                      << QList<qint64>{20, 25};
    QTest::newRow("across the left edge") << QList<qint64>{2} << QList<qint64>{12} << qint64(10) << qint64(20)
                                          << QList<qint64>{2, 12};
    QTest::newRow("none in the window") << QList<qint64>{2} << QList<qint64>{5} << qint64(10) << qint64(20)
                                        << QList<qint64>{};
}

void TestTrendRecorder::runMarks()
{
    QFETCH(QList<qint64>, starts);
    QFETCH(QList<qint64>, ends);
    QFETCH(qint64, windowFrom);
    QFETCH(qint64, windowTo);
    QFETCH(QList<qint64>, expected);
    Fed f;
    const auto at = [](qint64 minutes) { return Start + minutes * Minute; };
    for (int i = 0; i < starts.size(); ++i) {
        f.feed(at(starts[i]) - f.now, 500);
        f.recorder.markRunStart();
        if (ends[i] >= 0) {
            f.feed(at(ends[i]) - f.now, 500);
            f.recorder.markRunEnd(true);
        }
    }
    f.feed(at(30) - f.now, 500);
    QList<qint64> shown;
    for (const TrendRecorder::Run &run : f.recorder.runs(at(windowFrom), at(windowTo)))
        shown << (run.start - Start) / Minute << (run.end < 0 ? -1 : (run.end - Start) / Minute);
    QCOMPARE(shown, expected);
    QCOMPARE(int(f.recorder.markers().size()), int(starts.size() + std::count_if(ends.cbegin(), ends.cend(), [](qint64 e) { return e >= 0; })));
}

void TestTrendRecorder::marksBeyondTheHorizonDropped()
{
    Fed f;
    f.feed(Minute, 500);
    f.recorder.markRunStart();
    f.feed(Minute, 500);
    f.recorder.markRunEnd(false);
    const qint64 firstEnd = f.now;
    f.feed(f.recorder.horizonMs() + Hour, 500);
    f.recorder.markRunStart();
    f.feed(Minute, 500);
    QCOMPARE(int(f.recorder.markers().size()), 1);
    const QList<TrendRecorder::Run> runs = f.recorder.runs(firstEnd - Hour, f.now);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().end, qint64(-1));
}

QTEST_GUILESS_MAIN(TestTrendRecorder)
#include "tst_trendrecorder.moc"
