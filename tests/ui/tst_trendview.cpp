// The trend view: against the board simulator in the real window (the series carry what the board
// reports, one point a poll cycle, redrawn only while shown), and on a recorder with its own clock
// (the window follows live, holds when scrolled back, comes back to live; runs shaded).
#include "support/WindowRig.h"
#include "support/WorkedRun.h"

#include "records/TrendRecorder.h"
#include "process/TrendSources.h"
#include "ui/PasswordDialog.h"
#include "ui/TrendView.h"
#include "ui_MainWindow.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTimeAxis>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLineSeries>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>

namespace {

using G = TrendRecorder::Group;

constexpr qint64 Start = 1'700'000'000'000;
constexpr qint64 Minute = 60 * 1000;

// Three MFCs, two of them labelled; a head at 37.5 °C, 120 W and 4.5 slpm stored on the board.
const QByteArray Labels = "<MFC_LABEL_1>Argon\n<MFC_LABEL_2>N2\n<PW>Tarvex\n";
const QByteArray Board = "MFC_COUNT=3\nHEAD_TEMPERATURE=37.5\nRF_SETPOINT=120\nMFC1_SETPOINT=10\nMFC2_SETPOINT=4.5\n";

QList<double> ys(const QLineSeries *series)
{
    QList<double> values;
    for (const QPointF &p : series->points())
        values << p.y();
    return values;
}

bool all(const QList<double> &values, double v)
{
    return !values.isEmpty() && std::all_of(values.cbegin(), values.cend(), [v](double y) { return y == v; });
}

void enterPassword(MainWindow *window, const QString &text)
{
    window->displayPasswordDialog();
    window->passwordDialog()->findChild<QLineEdit *>(QStringLiteral("lineEdit"))->setText(text);
    window->passwordDialog()->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
}

void showTrends(MainWindow *w)
{
    w->show();
    w->form()->tabWidget->setCurrentIndex(0);
    w->form()->tabRunViews->setCurrentWidget(w->form()->pageRunTrends);
}

// A recorder on a clock the test moves, one channel sampled every 500 ms.
struct Clocked
{
    TrendRecorder recorder;
    qint64 now = Start;
    int channel;
    Clocked()
    {
        recorder.setClock([this] { return now; });
        channel = recorder.addChannel({QStringLiteral("v"), G::Power, false, 0});
    }
    void feed(qint64 ms)
    {
        for (qint64 t = 0; t < ms; t += 500) {
            now += 500;
            recorder.setValue(channel, double((now / 1000) % 60));
            recorder.sample();
        }
    }
};

qint64 axisEnd(TrendView &view)
{
    return qobject_cast<QDateTimeAxis *>(view.chart(G::Power)->axes(Qt::Horizontal).first())->max().toMSecsSinceEpoch();
}

} // namespace

class TestTrendView : public QObject
{
    Q_OBJECT
private slots:
    void showsWhatTheBoardSends();
    void redrawnOnlyWhileShown();
    void runShaded();
    void followsLiveAndScrollsBack_data();
    void followsLiveAndScrollsBack();
    void runBandInTheWindow();
    void fittedToTheRun();
};

void TestTrendView::showsWhatTheBoardSends()
{
    WindowRig rig(Labels, Board);
    BoxWatcher boxes;
    QSignalSpy cycles(rig.window, &MainWindow::pollCycleDone);
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    showTrends(w);
    TrendView *view = w->trendView();
    QVERIFY(view->isVisible());
    // Gas on the first line: its flow climbs to the setpoint on the board.
    QTRY_VERIFY_WITH_TIMEOUT(cycles.count() >= 2, 5000);   // sampled before the gas is on
    enterPassword(w, QStringLiteral("Tarvex"));   // an engineer's control
    QVERIFY(w->form()->btnEngMFC1on->isEnabled());
    w->form()->btnEngMFC1on->click();
    QTRY_VERIFY_WITH_TIMEOUT(view->series(QStringLiteral("Argon")) && !view->series(QStringLiteral("Argon"))->points().isEmpty()
                                 && view->series(QStringLiteral("Argon"))->points().last().y() > 9.9,
                             15000);
    QVERIFY(cycles.wait(2000));
    view->refresh();

    // One point a poll cycle (all of them within the ten minutes shown), the last one the values now.
    QLineSeries *temperature = view->series(TrendSources::headTemperatureName());
    QCOMPARE(temperature->count(), cycles.count());
    QVERIFY(all(ys(temperature), 37.5));
    QVERIFY(all(ys(view->series(TrendSources::powerSetpointName())), 120));
    QVERIFY(all(ys(view->series(TrendSources::forwardName())), 0));   // no plasma
    QVERIFY(all(ys(view->series(QStringLiteral("Argon set"))), 10));
    QVERIFY(all(ys(view->series(QStringLiteral("N2 set"))), 4.5));
    QVERIFY(all(ys(view->series(QStringLiteral("N2"))), 0));           // never switched on
    const QList<double> argon = ys(view->series(QStringLiteral("Argon")));
    QCOMPARE(argon.first(), 0.0);
    QCOMPARE(argon.last(), w->controller()->findMFC(1)->actualFlow());
    QVERIFY(std::is_sorted(argon.cbegin(), argon.cend()));   // climbing, never down
    // The fitted lines only, the unlabelled one by its number; a setpoint dashed in its line's colour.
    QVERIFY(view->series(QStringLiteral("MFC 3")));
    QVERIFY(!view->series(QStringLiteral("MFC 4")));
    QCOMPARE(view->series(QStringLiteral("Argon set"))->pen().style(), Qt::DashLine);
    QCOMPARE(view->series(QStringLiteral("Argon"))->pen().style(), Qt::SolidLine);
    QCOMPARE(view->series(QStringLiteral("Argon set"))->color(), view->series(QStringLiteral("Argon"))->color());
    QVERIFY(view->series(QStringLiteral("N2"))->color() != view->series(QStringLiteral("Argon"))->color());
    // Live: the time axis ends at the newest sample.
    QCOMPARE(axisEnd(*view), w->trendRecorder()->lastTime());
    QCOMPARE(qint64(temperature->points().last().x()), w->trendRecorder()->lastTime());
    QCOMPARE(boxes.boxes, QStringList());
}

void TestTrendView::redrawnOnlyWhileShown()
{
    WindowRig rig(Labels, Board);
    BoxWatcher boxes;
    QVERIFY(rig.waitForPolling());
    MainWindow *w = rig.window;
    w->show();
    TrendView *view = w->trendView();
    QSignalSpy cycles(w, &MainWindow::pollCycleDone);
    // The preview page in front: poll cycles go on, the charts are not drawn.
    w->form()->tabRunViews->setCurrentWidget(w->form()->pageRunPreview);
    const int before = view->refreshCount();
    QTRY_VERIFY_WITH_TIMEOUT(cycles.count() >= 4, 5000);
    QCOMPARE(view->refreshCount(), before);
    QVERIFY(!view->refreshTimer()->isActive());
    QVERIFY(w->trendRecorder()->recentCount(0) >= 4);   // recorded all the same
    // Shown: drawn once a second, not once per cycle.
    w->form()->tabRunViews->setCurrentWidget(w->form()->pageRunTrends);
    QVERIFY(view->refreshTimer()->isActive());
    cycles.clear();
    const int shown = view->refreshCount();
    QTRY_VERIFY_WITH_TIMEOUT(cycles.count() >= 8, 8000);
    const int drawn = view->refreshCount() - shown;
    QVERIFY2(drawn >= 2 && drawn <= 6, qPrintable(QString::number(drawn)));
    // The recipe tab in front: hidden again.
    w->form()->tabWidget->setCurrentIndex(1);
    QVERIFY(!view->refreshTimer()->isActive());
    const int hidden = view->refreshCount();
    cycles.clear();
    QTRY_VERIFY_WITH_TIMEOUT(cycles.count() >= 3, 5000);
    QCOMPARE(view->refreshCount(), hidden);
}

void TestTrendView::runShaded()
{
    WindowRig rig(QByteArray(), WorkedExampleProfile, FastBoard);
    BoxWatcher boxes;
    MainWindow *w = rig.window;
    QSignalSpy started(w->controller(), &PlasmaController::runStarted);
    QSignalSpy ended(w->controller(), &PlasmaController::scanEnded);
    QCOMPARE(WorkedRun::run(rig, 120000), QString());
    QCOMPARE(started.count(), 1);
    QCOMPARE(ended.count(), 1);
    const auto &marks = w->trendRecorder()->markers();
    QCOMPARE(int(marks.size()), 2);
    QVERIFY(marks[0].start);
    QVERIFY(!marks[1].start);
    QVERIFY(marks[1].completed);
    QVERIFY(marks[1].time > marks[0].time);
    // The forward power of the plasma lies within the run.
    TrendRecorder *r = w->trendRecorder();
    const int forward = r->indexOf(TrendSources::forwardName());
    double inside = 0;
    for (const QPointF &p : r->window(forward, marks[0].time, marks[1].time))
        inside = std::max(inside, p.y());
    QVERIFY2(inside > 250, qPrintable(QString::number(inside)));
    showTrends(w);
    w->trendView()->refresh();
    const QList<QPointF> band = w->trendView()->runBand(G::Power)->upperSeries()->points();
    QCOMPARE(band, (QList<QPointF>{{double(marks[0].time), 0}, {double(marks[0].time), 1},
                                   {double(marks[1].time), 1}, {double(marks[1].time), 0}}));
}

void TestTrendView::followsLiveAndScrollsBack_data()
{
    QTest::addColumn<int>("back");        // scroll bar steps back from the right end, in seconds
    QTest::newRow("to the oldest") << -1;
    QTest::newRow("half an hour back") << 1800;
    QTest::newRow("a second back") << 1;
}

void TestTrendView::followsLiveAndScrollsBack()
{
    QFETCH(int, back);
    Clocked c;
    c.feed(60 * Minute);
    TrendView view(&c.recorder);
    view.resize(470, 330);
    view.show();
    QVERIFY(view.isLive());
    QCOMPARE(view.viewEnd(), c.now);
    QCOMPARE(axisEnd(view), c.now);
    QLineSeries *series = view.series(QStringLiteral("v"));
    // Live: the last ten minutes, every sample of them, the newest last.
    QCOMPARE(qint64(series->points().last().x()), c.now);
    QCOMPARE(series->count(), int(10 * Minute / 500) + 2);

    QScrollBar *bar = view.scrollBar();
    QCOMPARE(bar->maximum(), int((c.now - c.recorder.firstTime() - 10 * Minute) / 1000));
    bar->setValue(back < 0 ? 0 : bar->maximum() - back);
    QVERIFY(!view.isLive());
    const qint64 end = view.viewEnd();
    QCOMPARE(end, c.recorder.firstTime() + 10 * Minute + qint64(bar->value()) * 1000);
    QCOMPARE(axisEnd(view), end);
    const QList<QPointF> points = series->points();
    QVERIFY(!points.isEmpty());
    // Within the window but for one point on either side (a sample, or a bucket's when folded).
    const double slack = double(c.recorder.bucketMs());
    QVERIFY(points.last().x() <= double(end) + slack);
    QVERIFY(points.first().x() >= double(end - 10 * Minute) - slack);
    QVERIFY(points[points.size() - 2].x() <= double(end));
    QVERIFY(points[1].x() >= double(end - 10 * Minute));

    // Held there while more comes in.
    c.feed(Minute);
    view.refresh();
    QVERIFY(!view.isLive());
    QCOMPARE(view.viewEnd(), end);
    QCOMPARE(axisEnd(view), end);
    // Back at the right end: live again, following.
    bar->setValue(bar->maximum());
    QVERIFY(view.isLive());
    QCOMPARE(axisEnd(view), c.now);
    c.feed(Minute);
    QTRY_COMPARE_WITH_TIMEOUT(axisEnd(view), c.now, 3000);   // the view's own timer
    QCOMPARE(qint64(series->points().last().x()), c.now);
}

void TestTrendView::runBandInTheWindow()
{
    Clocked c;
    c.feed(Minute);
    c.recorder.markRunStart();
    const qint64 first = c.now;
    c.feed(2 * Minute);
    c.recorder.markRunEnd(true);
    const qint64 firstEnd = c.now;
    c.feed(Minute);
    c.recorder.markRunStart();
    const qint64 second = c.now;
    c.feed(11 * Minute);
    TrendView view(&c.recorder);
    view.show();
    // Live, the charts are fitted to the run under way: the finished one lies before them.
    const QList<QPointF> open{{double(second), 0}, {double(second), 1}, {double(c.now), 1}, {double(c.now), 0}};
    for (G g : {G::Power, G::Flow, G::Temperature})
        QCOMPARE(view.runBand(g)->upperSeries()->points(), open);
    // Scrolled back to a window that begins inside the first run: it is cut at the left edge,
    // the second at the right, the same on every chart.
    view.scrollBar()->setValue(90);
    QVERIFY(!view.isLive());
    const qint64 from = view.viewEnd() - 10 * Minute;
    QVERIFY(from > first && from < firstEnd && view.viewEnd() > second);
    const QList<QPointF> cut{{double(from), 0},   {double(from), 1},   {double(firstEnd), 1},        {double(firstEnd), 0},
                             {double(second), 0}, {double(second), 1}, {double(view.viewEnd()), 1}, {double(view.viewEnd()), 0}};
    for (G g : {G::Power, G::Flow, G::Temperature})
        QCOMPARE(view.runBand(g)->upperSeries()->points(), cut);
}

void TestTrendView::fittedToTheRun()
{
    // Five quiet minutes, then a run of 90 s.
    Clocked c;
    c.feed(5 * Minute);
    TrendView view(&c.recorder);
    view.show();
    QVERIFY(!view.fittedToRun());
    QCOMPARE(view.shownSpan(), 10 * Minute);
    c.recorder.markRunStart();
    const qint64 start = c.now;
    const auto axisStart = [&view] {
        return qobject_cast<QDateTimeAxis *>(view.chart(G::Power)->axes(Qt::Horizontal).first())->min().toMSecsSinceEpoch();
    };
    // Early in the run: the least span, the start in it.
    c.feed(20 * 1000);
    view.refresh();
    QVERIFY(view.fittedToRun());
    QCOMPARE(view.shownSpan(), TrendView::MinimumSpanMs);
    QCOMPARE(axisStart(), c.now - TrendView::MinimumSpanMs);
    // At its end: from just before its start, the run filling most of the width.
    c.feed(70 * 1000);
    c.recorder.markRunEnd(true);
    view.refresh();
    QCOMPARE(axisStart(), start - TrendView::RunLeadMs);
    QCOMPARE(axisEnd(view), c.now);
    QVERIFY(double(c.now - start) / double(view.shownSpan()) > 0.85);
    // After it, still fitted to it while that fits the usual ten minutes...
    c.feed(2 * Minute);
    view.refresh();
    QVERIFY(view.fittedToRun());
    QCOMPARE(axisStart(), start - TrendView::RunLeadMs);
    // ... and then the last ten minutes again.
    c.feed(8 * Minute);
    view.refresh();
    QVERIFY(!view.fittedToRun());
    QCOMPARE(axisStart(), c.now - 10 * Minute);
    // A run longer than ten minutes is shown whole while it goes on.
    c.recorder.markRunStart();
    const qint64 longStart = c.now;
    c.feed(15 * Minute);
    view.refresh();
    QCOMPARE(axisStart(), longStart - TrendView::RunLeadMs);
    // Scrolled back, the usual span, whatever runs.
    view.scrollBar()->setValue(0);
    QVERIFY(!view.isLive());
    QVERIFY(!view.fittedToRun());
    QCOMPARE(axisEnd(view) - axisStart(), 10 * Minute);
}

QTEST_MAIN(TestTrendView)
#include "tst_trendview.moc"
