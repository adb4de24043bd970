// The run panel of the engineer tab against the board simulator: the preview draws the rows the
// scan will move by, and the run's expected and remaining times keep to the run as it goes.
#include "support/WorkedRun.h"

#include "process/RecipeLimits.h"
#include "process/RunProgress.h"
#include "recipe/RecipeKeys.h"
#include "ui/RunPanel.h"
#include "ui/ScanPreview.h"
#include "ui/ShownState.h"
#include "ui_MainWindow.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

class TestRunView : public QObject
{
    Q_OBJECT
private slots:
    void previewDrawsTheLiveStep();
    void previewAndExpectedNameTheStepAtFault();
    void togglesShowTheStateTheToolIsIn();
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
    // The scan values on the engineer tab, each with its unit as it was read and after an edit.
    Ui::MainWindow *f = rig.window->form();
    QCOMPARE(f->editEngThickness->text(), QStringLiteral("0.70 mm"));
    QCOMPARE(f->editEngSpeed->text(), QStringLiteral("20.00 mm/s"));
    QCOMPARE(f->editEngCycles->text(), QStringLiteral("2"));
    QCOMPARE(f->editEngX1->text(), QStringLiteral("50.00 mm"));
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
    QVERIFY2(preview->refusal().contains(QStringLiteral("Overlap")), qPrintable(preview->refusal()));
    QVERIFY(rig.window->form()->lblEngRecipeDuration->text().contains(QStringLiteral("–")));
    RecipeLimits::applyLive(RecipeKeys::Overlap, 10, *c);
    QCOMPARE(f->editEngOverlap->text(), QStringLiteral("10.00 mm"));
    QVERIFY(preview->plan());
    QCOMPARE(preview->plan()->rows, 6);   // 20 mm rows across 100 mm of box, ends included
    QCOMPARE(QString::number(preview->plan()->rowWidth, 'f', 2), QStringLiteral("20.00"));
    // The grabbed picture is drawn without fault at its size.
    QVERIFY(!rig.window->runPanel()->preview()->grab().isNull());
}

void TestRunView::previewAndExpectedNameTheStepAtFault()
{
    WindowRig rig(QByteArray(), WorkedExampleProfile, FastBoard);
    BoxWatcher boxes;
    QTemporaryDir dir;
    QVERIFY(rig.waitForPolling());
    const ScanPreview *preview = rig.window->runPanel()->preview();
    QLabel *expected = rig.window->form()->lblEngRecipeDuration;
    // Before any recipe: there is none, not a step that cannot be scanned.
    QTRY_VERIFY(preview->noRecipe());
    QCOMPARE(preview->caption(), QStringLiteral("No recipe open: open one, or enter the scan values"));
    QCOMPARE(expected->text(), QStringLiteral("Expected run: – (no recipe open)"));

    // Step 1 whole, step 2 without its scan values: step 1 is drawn, and step 2 is the step named.
    QByteArray recipe = WorkedRun::recipeOf(workedStep());
    recipe.replace("steps=1", "steps=2");
    recipe += "\n[step2]\nPWR=100\n";
    const QString path = dir.filePath(QStringLiteral("blank2.rcp"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(recipe);
    file.close();
    rig.window->OpenRecipeFileSelected(path);
    QCOMPARE(rig.window->controller()->recipe()->stepCount(), 2);
    QTRY_VERIFY(preview->plan().has_value());
    QVERIFY(!preview->noRecipe());
    QCOMPARE(preview->step(), 1);
    QCOMPARE(preview->laterStep(), 2);
    QVERIFY2(preview->laterRefusal().startsWith(QStringLiteral("Recipe step 2 has no value for Thickness")),
             qPrintable(preview->laterRefusal()));
    QVERIFY2(preview->caption().contains(QStringLiteral("\nStep 2 cannot be scanned: Recipe step 2 has no value for")),
             qPrintable(preview->caption()));
    QCOMPARE(expected->text(), QStringLiteral("Expected run: – (step 2 makes no scan)"));
    QCOMPARE(rig.window->controller()->refusedStep(1), std::optional<int>(2));
    // Step 1 itself at fault: it is the one named.
    RecipeLimits::applyLive(RecipeKeys::Overlap, 30, *rig.window->controller());
    QCOMPARE(preview->laterStep(), 0);
    QVERIFY(preview->caption().startsWith(QStringLiteral("Step 1 cannot be scanned: Overlap 30.00 mm leaves no row width")));
    QCOMPARE(expected->text(), QStringLiteral("Expected run: – (step 1 makes no scan)"));
}

void TestRunView::togglesShowTheStateTheToolIsIn()
{
    WindowRig rig(QByteArray(), WorkedExampleProfile, FastBoard);
    BoxWatcher boxes;
    QTemporaryDir dir;
    Ui::MainWindow *f = rig.window->form();
    PlasmaController *c = rig.window->controller();
    QCOMPARE(WorkedRun::start(rig, dir), QString());
    // During the run the board sets the gases flowing (10 and 5 slpm; none on MFC 2): their
    // pairs say On though nobody pressed On.
    QVERIFY(WorkedRun::waitFor([&] { return c->findMFC(1)->actualFlow() > 9.9 && c->findMFC(3)->actualFlow() > 4.9; }, 30000));
    QTRY_VERIFY(f->btnEngMFC1on->isChecked() && f->btnEngMFC3on->isChecked());
    QVERIFY(!f->btnEngMFC1off->isChecked());
    QVERIFY(f->btnEngMFC2off->isChecked());
    // At its end the plasma and the gases go off, and the stage parks Z: the pins are down.
    QVERIFY(WorkedRun::waitFor([&] { return WorkedRun::statusSays(rig, "Scanning Completed"); }, 120000));
    QTRY_VERIFY_WITH_TIMEOUT(f->btnEngMFC1off->isChecked() && f->btnEngMFC3off->isChecked(), 15000);
    QVERIFY(WorkedRun::waitFor([&] { return !c->interlock()->stageSequenceRunning(); }, 30000));
    QTRY_COMPARE(f->btnEngLiftPins->text(), QStringLiteral("Lift Pins Down"));
    QVERIFY(f->btnEngLiftPins->isChecked());
    // Raised: "Up" with Z at the exposed height, and it stays so once the click is long past.
    f->btnEngLiftPins->click();
    QVERIFY(!f->btnEngLiftPins->isChecked());
    QVERIFY(WorkedRun::waitFor([&] { return c->axes()->z()->currentPosition() == c->axes()->zPinsExposedPosition; }, 15000));
    QSignalSpy readings(c->axes(), &AxesController::stageStatusRead);
    // Readings enough to outlast the click's hold (one every 500 ms at the most).
    QVERIFY(WorkedRun::waitFor([&] { return readings.count() >= int(ShownState::HoldMs / 500) + 2; }, 20000));
    QCOMPARE(f->btnEngLiftPins->text(), QStringLiteral("Lift Pins Up"));
    QVERIFY(!f->btnEngLiftPins->isChecked());
    // The vacuum as its status bit says, whoever switched it.
    QCOMPARE(f->btnEngVacuum->text(), QStringLiteral("Vacuum Off"));
    QVERIFY(rig.sim.control(QStringLiteral("vac on")));
    QTRY_COMPARE(f->btnEngVacuum->text(), QStringLiteral("Vacuum On"));
    QVERIFY(f->btnEngVacuum->isChecked());
    QVERIFY(rig.sim.control(QStringLiteral("vac off")));
    QTRY_COMPARE(f->btnEngVacuum->text(), QStringLiteral("Vacuum Off"));
    QVERIFY(!f->btnEngVacuum->isChecked());
    QCOMPARE(boxes.boxes, QStringList());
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
            swept << rig.window->controller()->scan()->rowsSwept();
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
