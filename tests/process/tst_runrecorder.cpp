// One record per recipe run, built from the controller as the scan runs through the board
// simulator: how it ended, how far it got, when and how long.
#include "ScanFixtures.h"

#include "records/RunHistory.h"
#include "process/RunRecorder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A step of a single row (a 10 mm wide box) with the given cycles: quick on the fast board.
QVariantMap quickStep(int cycles)
{
    QVariantMap step = workedStep();
    step["XMIN"] = "5";
    step["XMAX"] = "-5";
    step["CYCLES"] = QString::number(cycles);
    return step;
}

QByteArray recipeText(const QList<int> &cycles)
{
    QByteArray text = "[metadata]\nsteps=" + QByteArray::number(cycles.size()) + "\n";
    for (int k = 0; k < cycles.size(); ++k) {
        text += "\n[step" + QByteArray::number(k + 1) + "]\n";
        const QVariantMap step = quickStep(cycles.at(k));
        for (auto it = step.cbegin(); it != step.cend(); ++it)
            text += it.key().toLatin1() + '=' + it.value().toString().toLatin1() + '\n';
    }
    return text;
}

bool saw(const QSignalSpy &status, const QString &text)
{
    for (const QVariantList &args : status) {
        if (args.at(0).toString() == text)
            return true;
    }
    return false;
}

} // namespace

class TestRunRecorder : public QObject
{
    Q_OBJECT
private slots:
    void oneRecordPerRun_data();
    void oneRecordPerRun();
    void noRecordWithoutARun();
    void aRunFromALaterStepCountsItsOwnSteps();
    void aRunUnderWayWhenTheProgramEndsIsRecorded();
    void aRunIsOnTheDiskFromItsStart();
    void aRunIsOnTheDiskFromItsPlasma_data();
    void aRunIsOnTheDiskFromItsPlasma();
    void aRunCutShortIsClosedAtTheNextStart();
    void aRecordThatCannotBeWrittenIsSaidAndNotShown();
    void whetherRecordsCanBeWrittenIsSaidAtTheStart();
};

void TestRunRecorder::oneRecordPerRun_data()
{
    QTest::addColumn<QList<int>>("cycles");       // of each step
    QTest::addColumn<QString>("how");             // the run's start and its end
    QTest::addColumn<double>("expected");         // the estimate given; negative: none
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QString>("reason");          // a part of it
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("cyclesDone");

    using L = QList<int>;
    QTest::newRow("one step, two cycles, completed") << L{2} << "complete" << 95.5 << true << "" << 1 << 2;
    QTest::newRow("two steps, 1 + 2 cycles, completed") << L{1, 2} << "complete" << -1.0 << true << "" << 2 << 3;
    QTest::newRow("stage only, completed") << L{2} << "stage only" << 12.0 << true << "" << 1 << 2;
    QTest::newRow("stopped in the second cycle")
        << L{2} << "stop after a cycle" << -1.0 << false << "stopped by the operator" << 0 << 1;
    QTest::newRow("stopped as step 2 starts")
        << L{1, 2} << "stop in step 2" << 30.0 << false << "stopped by the operator" << 1 << 1;
    QTest::newRow("step 2 refused after step 1 was scanned")
        << L{1, 1} << "refuse step 2" << -1.0 << false << "Overlap" << 1 << 1;
    QTest::newRow("doors opened in the first row") << L{2} << "door open" << -1.0 << false << "" << 0 << 0;
}

void TestRunRecorder::oneRecordPerRun()
{
    QFETCH(QList<int>, cycles);
    QFETCH(QString, how);
    QFETCH(double, expected);
    QFETCH(bool, completed);
    QFETCH(QString, reason);
    QFETCH(int, steps);
    QFETCH(int, cyclesDone);

    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    QTemporaryDir dir;
    // A file name a CSV must quote.
    const QString path = dir.filePath(QStringLiteral("quick, \"fast\".rcp"));
    const QByteArray bytes = recipeText(cycles);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    PlasmaController &c = rig.controller;
    QCOMPARE(c.openRecipe(path), PlasmaController::OpenResult::Opened);
    QVERIFY(c.loadRecipeStep(1));

    const RunHistory history(dir.filePath(QStringLiteral("history")));
    RunRecorder recorder(&c, history);
    int asked = 0;
    if (expected >= 0)
        recorder.setExpectedDuration([&] {
            ++asked;
            return expected;
        });
    QSignalSpy recorded(&recorder, &RunRecorder::recorded);
    QSignalSpy started(&c, &PlasmaController::runStarted);
    QSignalSpy ended(&c, &PlasmaController::scanEnded);
    QSignalSpy status(&c, &PlasmaController::scanMessage);
    connect(&c, &PlasmaController::runStarted, this, [&] {
        QVERIFY(recorder.runUnderWay());
        if (how == QLatin1String("refuse step 2"))
            c.recipe()->setOverlap(30, 2);   // as wide as the slit: no row width left
    });

    if (how == QLatin1String("refuse step 2"))
        c.recipe()->noteEdit(2, QStringLiteral("OVERLAP"), QStringLiteral("5"), QStringLiteral("5"));   // edited, as recorded
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    if (how == QLatin1String("stage only"))
        c.startScan();   // the scan button, with the plasma off
    else
        c.RunRecipe(true);   // Start

    if (how == QLatin1String("stop after a cycle")) {
        QVERIFY(rig.cycleUntil([&] { return saw(status, QStringLiteral("End Cycle #1 of 2")); }, 60000));
        c.stopScan();
    } else if (how == QLatin1String("stop in step 2")) {
        QVERIFY(rig.cycleUntil([&] { return saw(status, QStringLiteral("Recipe step #2 loaded")); }, 60000));
        c.stopScan();
    } else if (how == QLatin1String("door open")) {
        QVERIFY(rig.cycleUntil([&] { return c.scanState() == QLatin1String("ScanColSubstate"); }, 60000));
        QVERIFY(rig.sim.control(QStringLiteral("door open")));
    }
    QVERIFY(rig.cycleUntil([&] { return ended.count() == 1; }, 60000));
    QVERIFY(!recorder.runUnderWay());
    QVERIFY(recorded.wait(5000) || recorded.count() == 1);
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
    // Nothing more on the following cycles.
    for (int i = 0; i < 6; ++i)
        rig.cycle();
    QCOMPARE(started.count(), 1);
    QCOMPARE(recorded.count(), 1);

    const QList<RunRecord> runs = history.recent(10);
    QCOMPARE(runs.size(), 1);
    const RunRecord run = runs.first();
    QVERIFY(run == recorded.first().at(0).value<RunRecord>());
    QCOMPARE(run.completed, completed);
    QCOMPARE(run.completed, ended.first().at(0).toBool());
    if (completed)
        QVERIFY(run.reason.isEmpty());
    else
        QVERIFY2(!run.reason.isEmpty() && run.reason.contains(reason), qPrintable(run.reason));
    QCOMPARE(run.reason, completed ? QString() : ended.first().at(1).toString());
    QCOMPARE(run.stepsDone, steps);
    QCOMPARE(run.cyclesDone, cyclesDone);
    QCOMPARE(run.recipeName, QStringLiteral("quick, \"fast\".rcp"));
    QCOMPARE(run.recipeSha256,
             QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(run.recipeEdited, how == QLatin1String("refuse step 2"));
    QCOMPARE(run.expectedSeconds, expected >= 0 ? expected : -1.0);
    QCOMPARE(asked, expected >= 0 ? 1 : 0);

    QVERIFY(before <= run.started);
    QVERIFY(run.started < run.ended);
    QVERIFY(run.ended <= after);
    QVERIFY(run.measuredSeconds > 0.2);
    const double wall = run.started.msecsTo(run.ended) / 1000.0;
    QVERIFY2(qAbs(run.measuredSeconds - wall) < 0.3, qPrintable(QStringLiteral("%1 %2").arg(run.measuredSeconds).arg(wall)));

    if (how == QLatin1String("door open"))
        QVERIFY(rig.sim.control(QStringLiteral("door closed")));
}

void TestRunRecorder::noRecordWithoutARun()
{
    // The plasma on and off with no scan, and a scan refused before it starts: no run.
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    QVariantMap wide = quickStep(1);
    wide["OVERLAP"] = "30";
    useRecipe(rig, {wide});
    QTemporaryDir dir;
    const RunHistory history(dir.path());
    RunRecorder recorder(&rig.controller, history);
    QSignalSpy recorded(&recorder, &RunRecorder::recorded);
    QSignalSpy status(&rig.controller, &PlasmaController::scanMessage);
    rig.controller.startScan();
    QVERIFY(rig.cycleUntil([&] { return !status.isEmpty(); }));
    QVERIFY(status.first().at(0).toString().startsWith(QLatin1String("Scan not started")));
    for (int i = 0; i < 6; ++i)
        rig.cycle();
    QCOMPARE(recorded.count(), 0);
    QVERIFY(history.recent(10).isEmpty());
    QVERIFY(!QFile::exists(history.filePath()));
}

void TestRunRecorder::aRunFromALaterStepCountsItsOwnSteps()
{
    // A scan started again after a stop goes on from the step it was stopped in: the second run
    // scans step 2 only, although the recipe ends on step 2.
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {quickStep(1), quickStep(1)});
    PlasmaController &c = rig.controller;
    QTemporaryDir dir;
    const RunHistory history(dir.path());
    RunRecorder recorder(&c, history);
    QSignalSpy recorded(&recorder, &RunRecorder::recorded);
    QSignalSpy ended(&c, &PlasmaController::scanEnded);
    QSignalSpy status(&c, &PlasmaController::scanMessage);

    c.startScan();   // the scan button, with the plasma off
    QVERIFY(rig.cycleUntil([&] { return saw(status, QStringLiteral("Recipe step #2 loaded")); }, 60000));
    c.stopScan();
    QVERIFY(rig.cycleUntil([&] { return ended.count() == 1 && recorded.count() == 1; }, 30000));
    QCOMPARE(c.recipe()->currentStep(), 2);
    QVERIFY(rig.cycleUntil([&] { return c.axes()->isStageReady() && c.scanState() == QLatin1String("Idle"); }));

    c.startScan();
    QVERIFY(rig.cycleUntil([&] { return ended.count() == 2 && recorded.count() == 2; }, 60000));
    QVERIFY(ended.last().at(0).toBool());
    const QList<RunRecord> runs = history.recent(10);
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs.at(0).completed, false);
    QCOMPARE(runs.at(0).stepsDone, 1);
    QCOMPARE(runs.at(0).cyclesDone, 1);
    QCOMPARE(runs.at(1).completed, true);
    QCOMPARE(runs.at(1).stepsDone, 1);
    QCOMPARE(runs.at(1).cyclesDone, 1);
    QVERIFY(runs.at(0).ended <= runs.at(1).started);
}

void TestRunRecorder::aRunUnderWayWhenTheProgramEndsIsRecorded()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {quickStep(2)});
    QTemporaryDir dir;
    const RunHistory history(dir.path());
    auto *recorder = new RunRecorder(&rig.controller, history);
    recorder->setExpectedSeconds(5);   // no run under way: not kept for the next
    QSignalSpy status(&rig.controller, &PlasmaController::scanMessage);
    rig.controller.startScan();
    QVERIFY(rig.cycleUntil([&] { return saw(status, QStringLiteral("End Cycle #1 of 2")); }, 60000));
    recorder->setExpectedSeconds(77.25);   // the model's estimate, given during the run
    QVERIFY(history.recent(10).isEmpty());
    delete recorder;   // the window closed during the run

    const QList<RunRecord> runs = history.recent(10);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().completed, false);
    QCOMPARE(runs.first().reason, QString::fromLatin1(RunRecorder::ProgramEndedReason));
    QCOMPARE(runs.first().stepsDone, 0);
    QCOMPARE(runs.first().cyclesDone, 1);
    QVERIFY(runs.first().measuredSeconds > 0);
    QCOMPARE(runs.first().expectedSeconds, 77.25);
    rig.controller.stopScan();
    rig.cycle();
}

void TestRunRecorder::aRunIsOnTheDiskFromItsStart()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {quickStep(1)});
    QTemporaryDir dir;
    const RunHistory history(dir.path());
    RunRecorder recorder(&rig.controller, history);
    recorder.setWho([] { return QStringLiteral("Engineer"); });
    QSignalSpy recorded(&recorder, &RunRecorder::recorded);
    QSignalSpy status(&rig.controller, &PlasmaController::scanMessage);
    rig.controller.startScan();
    rig.cycle();
    QTRY_VERIFY(history.openRun().has_value());   // once the cycle that started it is over
    QCOMPARE(history.openRun()->startedBy, QStringLiteral("Engineer"));
    QVERIFY(history.recent(10).isEmpty());
    QVERIFY(rig.cycleUntil([&] { return recorded.count() == 1; }, 60000));
    // Ended: its record in the history, its mark gone.
    QVERIFY(!history.openRun().has_value());
    QVERIFY(!QFile::exists(history.openRunPath()));
    const QList<RunRecord> runs = history.recent(10);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().startedBy, QStringLiteral("Engineer"));
    QVERIFY(runs.first().started <= runs.first().ended);
}

void TestRunRecorder::aRunIsOnTheDiskFromItsPlasma_data()
{
    // Start asks for the plasma; the scan follows once the board reports it on. The plasma switched
    // off before that, or the run carried on to its end.
    QTest::addColumn<bool>("stoppedBeforeItsScan");
    QTest::newRow("stopped before its scan") << true;
    QTest::newRow("scanned to its end") << false;
}

void TestRunRecorder::aRunIsOnTheDiskFromItsPlasma()
{
    QFETCH(bool, stoppedBeforeItsScan);
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {quickStep(1)});
    QTemporaryDir dir;
    const RunHistory history(dir.path());
    RunRecorder recorder(&rig.controller, history);
    QSignalSpy recorded(&recorder, &RunRecorder::recorded);
    QSignalSpy scans(&rig.controller, &PlasmaController::runStarted);
    rig.controller.startRecipeRun();
    // On the disk before the board has reported the plasma on, before any scan: a program killed
    // now leaves the run behind.
    QTRY_VERIFY(history.openRun().has_value());
    QCOMPARE(scans.count(), 0);
    QCOMPARE(recorded.count(), 0);
    if (stoppedBeforeItsScan) {
        rig.controller.RunRecipe(false);
        QTRY_COMPARE(recorded.count(), 1);
        const RunRecord run = recorded.first().at(0).value<RunRecord>();
        QVERIFY(!run.completed);
        QCOMPARE(run.reason, QStringLiteral("stopped before its scan began"));
    } else {
        QVERIFY(rig.cycleUntil([&] { return recorded.count() == 1; }, 60000));
        QCOMPARE(scans.count(), 1);
        QVERIFY(recorded.first().at(0).value<RunRecord>().completed);   // one run, not two
    }
    QTRY_VERIFY(!history.openRun().has_value());
    QCOMPARE(history.recent(10).size(), 1);
}

void TestRunRecorder::aRunCutShortIsClosedAtTheNextStart()
{
    // The program killed during a run left its mark: the next start records the run as ended
    // unexpectedly at the last time it was seen, once.
    QTemporaryDir dir;
    const RunHistory history(dir.path());
    RunRecord open;
    open.started = QDateTime(QDate(2026, 12, 18), QTime(10, 0, 0));
    open.ended = QDateTime(QDate(2026, 12, 18), QTime(10, 0, 42));
    open.recipeName = QStringLiteral("etch.rcp");
    open.recipeSha256 = QStringLiteral("ab12");
    open.startedBy = QStringLiteral("Operator");
    QVERIFY(history.markOpen(open));
    ProcessRig rig;
    RunRecorder recorder(&rig.controller, history);
    QSignalSpy recorded(&recorder, &RunRecorder::recorded);
    const auto closed = recorder.closeUnexpectedRun();
    QVERIFY(closed);
    QCOMPARE(recorded.count(), 1);
    const QList<RunRecord> runs = history.recent(10);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().recipeName, QStringLiteral("etch.rcp"));
    QCOMPARE(runs.first().completed, false);
    QCOMPARE(runs.first().reason, QStringLiteral("ended unexpectedly (program stopped at 2026-12-18 10:00:42)"));
    QCOMPARE(runs.first().ended, open.ended);
    QCOMPARE(runs.first().startedBy, QStringLiteral("Operator"));
    QVERIFY(!history.openRun());
    QVERIFY(!recorder.closeUnexpectedRun());   // once
    QCOMPARE(history.recent(10).size(), 1);
}

void TestRunRecorder::aRecordThatCannotBeWrittenIsSaidAndNotShown()
{
    // The history's folder cannot be made (a file stands where it would be): the failure is said,
    // once, and the run is not shown as if it were recorded.
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    useRecipe(rig, {quickStep(1)});
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("history")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const RunHistory history(dir.filePath(QStringLiteral("history")));
    RunRecorder recorder(&rig.controller, history);
    QSignalSpy recorded(&recorder, &RunRecorder::recorded);
    QSignalSpy failed(&recorder, &RunRecorder::historyWriteFailed);
    QSignalSpy ended(&rig.controller, &PlasmaController::scanEnded);
    rig.controller.startScan();
    QVERIFY(rig.cycleUntil([&] { return ended.count() == 1; }, 60000));
    QTest::qWait(50);
    QCOMPARE(failed.count(), 1);   // the mark at the start; the record at the end is the same cause
    QVERIFY(failed.first().at(0).toString().contains(QLatin1String("cannot make the folder")));
    QCOMPARE(recorded.count(), 0);
}

void TestRunRecorder::whetherRecordsCanBeWrittenIsSaidAtTheStart()
{
    // Said either way at the start, so that an alarm an earlier session left standing is settled
    // by what holds now; nothing is left in the folder by the looking.
    ProcessRig rig;
    QTemporaryDir dir;
    {
        const RunHistory history(dir.filePath(QStringLiteral("history")));
        RunRecorder recorder(&rig.controller, history);
        QSignalSpy written(&recorder, &RunRecorder::historyWritten);
        QSignalSpy failed(&recorder, &RunRecorder::historyWriteFailed);
        recorder.checkHistory();
        QCOMPARE(written.count(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(QDir(dir.filePath(QStringLiteral("history"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
    // A file where the folder would be: nothing can be written there.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const RunHistory history(dir.filePath(QStringLiteral("blocked")));
    RunRecorder recorder(&rig.controller, history);
    QSignalSpy written(&recorder, &RunRecorder::historyWritten);
    QSignalSpy failed(&recorder, &RunRecorder::historyWriteFailed);
    recorder.checkHistory();
    QCOMPARE(written.count(), 0);
    QCOMPARE(failed.count(), 1);
    QVERIFY(failed.first().at(0).toString().contains(QLatin1String("cannot make the folder")));
}

QTEST_GUILESS_MAIN(TestRunRecorder)
#include "tst_runrecorder.moc"
