// The run panel of the engineer tab against the board simulator: the preview draws the rows the
// scan will move by, and the run's expected and remaining times keep to the run as it goes.
#include "support/WorkedRun.h"

#include "process/RecipeLimits.h"
#include "process/RunProgress.h"
#include "recipe/RecipeKeys.h"
#include "ui/RunPanel.h"
#include "ui/ScanPreview.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

class TestRunView : public QObject
{
    Q_OBJECT
private slots:
    void previewDrawsTheLiveStep();
    void expectedAndRemainingTimesKeepToTheRun();
    void rowShownIsTheRowUnderWay();
    void stoppedRunSaysWhereItEnded_data();
    void stoppedRunSaysWhereItEnded();
    void durationTexts_data();
    void durationTexts();
};

void TestRunView::previewDrawsTheLiveStep()
{
    WindowRig rig(QByteArray(), WorkedExampleProfile, FastBoard);
    QTemporaryDir dir;
    QVERIFY(rig.waitForPolling());
    rig.window->form()->btnEngReset->click();
    PlasmaController *c = rig.window->controller();
    QVERIFY(WorkedRun::waitFor([&] { return c->axes()->stageInitialized; }, 20000));
    const QString path = dir.filePath(QStringLiteral("worked.rcp"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(WorkedRun::recipeOf(workedStep()));
    file.close();
    rig.window->OpenRecipeFileSelected(path);

    const ScanPreview *preview = rig.window->runPanel()->preview();
    QTRY_VERIFY(preview->plan().has_value());
    const ScanPlan &plan = *preview->plan();
    QCOMPARE(plan.rows, 5);
    QCOMPARE(QString::number(plan.rowWidth, 'f', 2), QStringLiteral("25.00"));
    QStringList xs;
    for (int r = 1; r <= plan.rows; ++r)
        xs << QString::number(plan.rowX(r), 'f', 2);
    QCOMPARE(xs.join(' '), QStringLiteral("237.50 212.50 187.50 162.50 137.50"));
    QCOMPARE(QString::number(plan.startY, 'f', 2), QStringLiteral("142.00"));
    QCOMPARE(QString::number(plan.endY, 'f', 2), QStringLiteral("58.00"));
    QVERIFY(!rig.window->form()->lblEngRecipeDuration->text().contains(QStringLiteral("–")));

    // An edited scan value redraws at once; one the checks refuse draws no path and says why.
    RecipeLimits::applyLive(RecipeKeys::Overlap, 30, *c);
    QVERIFY(!preview->plan());
    QVERIFY2(preview->refusal().contains(QStringLiteral("OVERLAP")), qPrintable(preview->refusal()));
    QVERIFY(rig.window->form()->lblEngRecipeDuration->text().contains(QStringLiteral("–")));
    RecipeLimits::applyLive(RecipeKeys::Overlap, 10, *c);
    QVERIFY(preview->plan());
    QCOMPARE(preview->plan()->rows, 6);   // 20 mm rows across 100 mm of box, ends included
    QCOMPARE(QString::number(preview->plan()->rowWidth, 'f', 2), QStringLiteral("20.00"));
    // The grabbed picture is drawn without fault at its size.
    QVERIFY(!rig.window->runPanel()->preview()->grab().isNull());
}

void TestRunView::expectedAndRemainingTimesKeepToTheRun()
{
    // As the tool runs it: the board at its real speed, the stage read every 100 ms in sequences.
    WindowRig rig("<STAGE_FAST_READ_MS>100\n", WorkedExampleProfile);
    QTemporaryDir dir;
    PlasmaController *c = rig.window->controller();
    RunProgress *progress = rig.window->runProgress();
    QElapsedTimer run;
    double measured = -1;
    connect(c, &PlasmaController::runStarted, this, [&] { run.start(); });
    connect(c, &PlasmaController::scanEnded, this, [&] { measured = run.elapsed() / 1000.0; });

    QCOMPARE(WorkedRun::start(rig, dir), QString());
    // What the recipe showed before Start (the stage at home, the worked recipe open).
    const std::optional<double> expected = progress->snapshot().running ? std::optional<double>(progress->snapshot().expected)
                                                                         : progress->expectedSeconds(1);
    QVERIFY(expected && *expected > 30);
    QVERIFY(WorkedRun::waitFor([&] { return run.isValid(); }, 30000));
    QVERIFY(WorkedRun::waitFor([&] { return run.elapsed() / 1000.0 >= *expected / 2; }, 200000));
    const double halfWay = run.elapsed() / 1000.0;
    const double remainingSaid = progress->snapshot().remaining;
    const QString shown = rig.window->form()->lblRunTime->text();
    QVERIFY2(shown.contains(QStringLiteral("left")), qPrintable(shown));
    QVERIFY2(rig.window->form()->lblRunProgress->text().contains(QStringLiteral("Cycle 2 of 2"))
                 || rig.window->form()->lblRunProgress->text().contains(QStringLiteral("Cycle 1 of 2")),
             qPrintable(rig.window->form()->lblRunProgress->text()));
    // The preview draws the plan the scan moves by, and the rows done so far.
    const ScanPreview *preview = rig.window->runPanel()->preview();
    QCOMPARE(preview->plan()->rows, 5);
    const int doneAtHalfWay = preview->rowsDone();
    QVERIFY(WorkedRun::waitFor([&] { return preview->rowsDone() != doneAtHalfWay; }, 20000));
    QVERIFY(WorkedRun::waitFor([&] { return measured > 0; }, 200000));
    QVERIFY(WorkedRun::statusSays(rig, "Scanning Completed"));

    const double remainingReal = measured - halfWay;
    const QString numbers = QStringLiteral("expected %1 s, measured %2 s; at %3 s said %4 s left, %5 s were")
                                .arg(*expected).arg(measured).arg(halfWay).arg(remainingSaid).arg(remainingReal);
    qInfo().noquote() << numbers;
    QVERIFY2(qAbs(*expected - measured) <= 0.10 * measured, qPrintable(numbers));
    QVERIFY2(qAbs(remainingSaid - remainingReal) <= 0.05 * remainingReal, qPrintable(numbers));
    QTRY_COMPARE(rig.window->form()->lblRunProgress->text(), QStringLiteral("Last run: completed"));
    QCOMPARE(rig.window->form()->pbarRun->value(), 1000);
}

void TestRunView::rowShownIsTheRowUnderWay()
{
    // From the moment the scan turns to row 3 ("Traversal #3") to the moment it turns to row 4,
    // row 3 is moved to, lowered onto, swept and parked after: the panel and the preview say row 3
    // all along, not row 4 as soon as the sweep is sent.
    WindowRig rig(QByteArray(), WorkedExampleProfile, FastBoard);
    QTemporaryDir dir;
    QCOMPARE(WorkedRun::start(rig, dir), QString());
    RunProgress *progress = rig.window->runProgress();
    const ScanPreview *preview = rig.window->runPanel()->preview();
    QVERIFY(WorkedRun::waitFor([&] { return WorkedRun::statusSays(rig, "Traversal #3 of 5"); }, 60000));
    QSet<int> rows, swept;
    const QMetaObject::Connection seen = connect(rig.window, &MainWindow::pollCycleDone, this, [&] {
        if (!WorkedRun::statusSays(rig, "Traversal #4 of 5")) {
            rows << progress->snapshot().row;
            swept << rig.window->controller()->rowsSwept();
        }
    });
    QVERIFY(WorkedRun::waitFor([&] { return WorkedRun::statusSays(rig, "Traversal #4 of 5"); }, 30000));
    disconnect(seen);
    QList<int> seenRows = rows.values();
    std::sort(seenRows.begin(), seenRows.end());
    QVERIFY2(rows == QSet<int>{3}, qPrintable(QStringLiteral("rows shown: %1").arg([&] {
                 QStringList l;
                 for (int r : seenRows)
                     l << QString::number(r);
                 return l.join(' ');
             }())));
    // Rows 1 and 2 swept; row 3 too once its park move is under way.
    QVERIFY2(swept.contains(2) && swept.contains(3) && swept.size() == 2, qPrintable(QString::number(swept.size())));
    QVERIFY(preview->rowsDone() >= 2);
}

void TestRunView::stoppedRunSaysWhereItEnded_data()
{
    QTest::addColumn<bool>("duringTheSweep");
    QTest::addColumn<QString>("reason");
    QTest::newRow("Stop on the way to row 2") << false << "stopped by the operator";
    QTest::newRow("an abort during row 2's sweep") << true << "abort 3 (MFC_1 Low Flow)";
}

void TestRunView::stoppedRunSaysWhereItEnded()
{
    QFETCH(bool, duringTheSweep);
    QFETCH(QString, reason);
    WindowRig rig(QByteArray(), WorkedExampleProfile, FastBoard);
    BoxWatcher boxes;
    QTemporaryDir dir;
    QCOMPARE(WorkedRun::start(rig, dir), QString());
    if (duringTheSweep) {
        QVERIFY(WorkedRun::waitFor([&] { return rig.sim.trace().count(QStringLiteral("RX $B60158.00%")) == 2; }, 60000));
        QVERIFY(rig.sim.control(QStringLiteral("abort 3")));
    } else {
        QVERIFY(WorkedRun::waitFor([&] { return WorkedRun::statusSays(rig, "Traversal #2 of 5"); }, 60000));
        rig.window->form()->btnEngStop->click();
    }
    QTRY_VERIFY(!rig.window->runProgress()->snapshot().running);
    const QString said = rig.window->form()->lblRunProgress->text();
    QVERIFY2(said.startsWith(QStringLiteral("Last run: ended at step 1, cycle 1, row 2")), qPrintable(said));
    QVERIFY2(said.contains(reason), qPrintable(said));
    // The bar shows how far it got, not a run nearly done.
    QVERIFY(rig.window->form()->pbarRun->value() < 500);
}

void TestRunView::durationTexts_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0:00";
    QTest::newRow("rounded") << 59.6 << "1:00";
    QTest::newRow("minutes") << 118.0 << "1:58";
    QTest::newRow("hours") << 3723.0 << "1:02:03";
    QTest::newRow("negative") << -4.0 << "0:00";
}

void TestRunView::durationTexts()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(RunPanel::durationText(seconds), text);
}

QTEST_MAIN(TestRunView)
#include "tst_runview.moc"
