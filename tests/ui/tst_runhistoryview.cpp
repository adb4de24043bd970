// The History tab: the runs newest first, the export through its button, and a run of the main
// window against the board simulator showing up in it.
#include "process/CsvReader.h"
#include "support/WorkedRun.h"

#include "records/RunHistory.h"
#include "process/RunRecorder.h"
#include "ui/RunHistoryModel.h"
#include "ui/BatchPrompt.h"
#include "ui/EntryDialog.h"
#include "ui/RunHistoryView.h"
#include "ui_RunHistoryView.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

RunRecord record(int n, const QString &recipe = QStringLiteral("wafer.rcp"))
{
    RunRecord r;
    r.started = QDateTime(QDate(2026, 5, 1 + n % 28), QTime(10, n % 60, 0));
    r.ended = r.started.addSecs(60 + n);
    r.recipeName = recipe;
    r.recipeSha256 = QString(64, QLatin1Char('0' + n % 10));
    r.completed = n % 2 == 0;
    r.reason = r.completed ? QString() : QStringLiteral("stopped by the operator");
    r.stepsDone = n;
    r.cyclesDone = 2 * n;
    r.measuredSeconds = 60 + n;
    r.expectedSeconds = n % 3 == 0 ? -1 : 58.0 + n;
    return r;
}

int column(const QString &name)
{
    return int(RunRecords::csvHeader().indexOf(name));
}

QString cell(const RunHistoryModel *model, int row, const QString &name)
{
    return model->data(model->index(row, column(name))).toString();
}

} // namespace

class TestRunHistoryView : public QObject
{
    Q_OBJECT
private slots:
    void newestFirst();
    void boundedToItsCapacity();
    void exportThroughTheButton();
    void aRunOfTheWindowIsShownAndKept();
    void aBatchIdIsAskedAtStartAndKeptWithTheRun();
};

void TestRunHistoryView::newestFirst()
{
    QTemporaryDir dir;
    const RunHistory history(dir.path());
    for (int n = 1; n <= 3; ++n)
        QVERIFY(history.append(record(n)));
    RunHistoryView view(history);
    RunHistoryModel *model = view.model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->columnCount(), RunRecords::csvHeader().size());
    QCOMPARE(model->headerData(column(QStringLiteral("Recipe")), Qt::Horizontal).toString(), QStringLiteral("Recipe"));
    QVERIFY(model->recordAt(0) == record(3));
    QVERIFY(model->recordAt(2) == record(1));
    QCOMPARE(cell(model, 0, QStringLiteral("Expected (s)")), QStringLiteral("\u2013"));   // unknown
    QCOMPARE(cell(model, 1, QStringLiteral("Expected (s)")), QStringLiteral("60.0"));
    QCOMPARE(cell(model, 1, QStringLiteral("Result")), QStringLiteral("completed"));
    QCOMPARE(cell(model, 0, QStringLiteral("Result")), QStringLiteral("aborted"));
    QCOMPARE(cell(model, 0, QStringLiteral("Reason")), QStringLiteral("stopped by the operator"));
    QCOMPARE(cell(model, 0, QStringLiteral("Duration (s)")), QStringLiteral("63.0"));

    view.addRecord(record(7, QStringLiteral("new.rcp")));
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(cell(model, 0, QStringLiteral("Recipe")), QStringLiteral("new.rcp"));
    QVERIFY(model->recordAt(3) == record(1));
}

void TestRunHistoryView::boundedToItsCapacity()
{
    RunHistoryModel model(3);
    model.setRecords({record(1), record(2), record(3), record(4), record(5)});
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(model.recordAt(0) == record(5));
    QVERIFY(model.recordAt(2) == record(3));
    model.addRecord(record(6));
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(model.recordAt(0) == record(6));
    QVERIFY(model.recordAt(2) == record(4));
}

void TestRunHistoryView::exportThroughTheButton()
{
    QTemporaryDir dir;
    const RunHistory history(dir.filePath(QStringLiteral("history")));
    QList<RunRecord> runs{record(1, QStringLiteral("a, \"b\"\nc.rcp")), record(2), record(3)};
    runs[1].batchId = QStringLiteral("LOT \"9\", A");
    for (const RunRecord &run : runs)
        QVERIFY(history.append(run));
    RunHistoryView view(history);
    view.show();
    QFileDialog *dialog = view.exportDialog();
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(!dialog->isVisible());
    view.form()->btnExportCsv->click();
    QTRY_VERIFY(dialog->isVisible());
    const QString csv = dir.filePath(QStringLiteral("export.csv"));
    dialog->selectFile(csv);
    static_cast<QDialog *>(dialog)->accept();   // as the Save button does
    QVERIFY(!view.form()->btnExportCsv->isEnabled());   // until it is written
    QTRY_VERIFY(view.form()->lblExport->text().startsWith(QLatin1String("3 run(s) exported")));
    QVERIFY(view.form()->btnExportCsv->isEnabled());

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto table = CsvReader::parse(file.readAll().mid(3));
    QVERIFY(table);
    QCOMPARE(table->size(), 4);
    QCOMPARE(table->at(0), RunRecords::csvHeader());
    for (int i = 0; i < runs.size(); ++i)
        QCOMPARE(table->at(i + 1), RunRecords::csvFields(runs.at(i)));   // oldest first, as run

    // A folder that is not there: said under the table, nothing written.
    view.exportTo(dir.filePath(QStringLiteral("missing/export.csv")));
    QTRY_VERIFY(view.form()->lblExport->text().startsWith(QLatin1String("Run history not exported")));
    QVERIFY(view.form()->btnExportCsv->isEnabled());
}

void TestRunHistoryView::aRunOfTheWindowIsShownAndKept()
{
    BoxWatcher boxes;
    WindowRig rig(QByteArray(), WorkedExampleProfile, FastBoard);
    RunHistoryView *view = rig.window->historyView();
    QVERIFY(view);
    QTabWidget *tabs = rig.window->form()->tabWidget;
    const int tab = tabs->indexOf(view);
    QVERIFY(tab >= 0);
    QCOMPARE(tabs->tabText(tab), QStringLiteral("History"));
    rig.window->runRecorder()->setExpectedDuration([] { return 61.04; });
    RunHistoryModel *model = view->model();
    const int before = model->rowCount();
    QVERIFY(before < RunHistoryView::MaxShown);
    const RunHistory sandboxHistory(QStringLiteral(TARVEX_DATA_ROOT_FOR_TESTS "/history"));
    const int kept = sandboxHistory.recent(1'000'000).size();

    const QString why = WorkedRun::run(rig, 120000);
    QVERIFY2(why.isEmpty(), qPrintable(why + " | " + boxes.boxes.join('\n')));
    QTRY_COMPARE(model->rowCount(), before + 1);
    QCOMPARE(cell(model, 0, QStringLiteral("Result")), QStringLiteral("completed"));
    QCOMPARE(cell(model, 0, QStringLiteral("Recipe")), QStringLiteral("worked.rcp"));
    QCOMPARE(cell(model, 0, QStringLiteral("Steps done")), QStringLiteral("1"));
    QCOMPARE(cell(model, 0, QStringLiteral("Cycles done")), QStringLiteral("2"));
    QCOMPARE(cell(model, 0, QStringLiteral("Expected (s)")), QStringLiteral("61.0"));
    QVERIFY(model->recordAt(0).measuredSeconds > 1.0);

    // In the data root's history too, for the next start of the program (other tests may add
    // theirs meanwhile: this one is among the new ones).
    const QList<RunRecord> now = sandboxHistory.recent(1'000'000);
    QVERIFY(now.size() > kept);
    QVERIFY(now.mid(kept).contains(model->recordAt(0)));
    RunHistoryView restarted(sandboxHistory);
    QVERIFY(restarted.model()->rowCount() >= before + 1);
}

void TestRunHistoryView::aBatchIdIsAskedAtStartAndKeptWithTheRun()
{
    // The board logs batches: Start asks for the batch ID before anything moves or lights. Cancel
    // starts nothing; an empty ID is refused in the dialog with the reason; a scanned one (typed
    // and ended with Enter, as a USB scanner does) starts the run, which is recorded with it: in
    // the History tab, the history on the disk and the CSV export.
    BoxWatcher boxes;
    WindowRig rig(QByteArray(), WorkedExampleProfile + "BATCH_LOGGING=1\n", FastBoard);
    QTemporaryDir dir;
    const auto lit = [&] { return rig.sim.trace().contains(QStringLiteral("RX $8701%")); };
    QCOMPARE(WorkedRun::start(rig, dir), QString());
    EntryDialog *dialog = rig.window->batchPrompt()->dialog();
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(dialog->prompt().contains(QLatin1String("the board logs batches")));
    const int mark = int(rig.sim.trace().size());
    QVERIFY(rig.waitForCycles(2));
    // Nothing moved or lit while asked.
    const QRegularExpression movesOrLights(QStringLiteral("^RX \\$(B4|B5|B6|8701)"));
    QCOMPARE(rig.sim.trace().mid(mark).filter(movesOrLights), QStringList());
    dialog->reject();
    QVERIFY(WorkedRun::statusSays(rig, "Start cancelled: no batch ID was entered"));
    QVERIFY(rig.waitForCycles(1));
    QVERIFY(!lit());

    rig.window->form()->btnEngStart->click();
    QTRY_VERIFY(dialog->isVisible());
    auto *edit = dialog->findChild<QLineEdit *>();
    QVERIFY(edit);
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(dialog->isVisible());
    QVERIFY2(dialog->refusal().contains(QLatin1String("Enter the batch ID")), qPrintable(dialog->refusal()));
    QVERIFY(rig.waitForCycles(1));
    QVERIFY(!lit());
    QTest::keyClicks(edit, QStringLiteral("LOT-2027-0042 "));
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY(!dialog->isVisible());
    QVERIFY(WorkedRun::waitFor([&] { return WorkedRun::statusSays(rig, "Scanning Completed"); }, 120000));

    RunHistoryModel *model = rig.window->historyView()->model();
    QTRY_COMPARE(cell(model, 0, QStringLiteral("Batch ID")), QStringLiteral("LOT-2027-0042"));
    QCOMPARE(cell(model, 0, QStringLiteral("Result")), QStringLiteral("completed"));
    const RunHistory sandboxHistory(QStringLiteral(TARVEX_DATA_ROOT_FOR_TESTS "/history"));
    QVERIFY(sandboxHistory.recent(1'000'000).contains(model->recordAt(0)));
    const QString csv = dir.filePath(QStringLiteral("runs.csv"));
    rig.window->historyView()->exportTo(csv);
    QTRY_VERIFY(rig.window->historyView()->form()->lblExport->text().contains(QLatin1String("exported")));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto table = CsvReader::parse(file.readAll().mid(3));
    QVERIFY(table && table->size() >= 2);
    QCOMPARE(table->last().last(), QStringLiteral("LOT-2027-0042"));   // the newest run is the last line

    // A run of the stage alone treats no batch: not asked, recorded without one.
    const int rows = model->rowCount();
    QVERIFY(rows < RunHistoryView::MaxShown);
    const Interlock *interlock = rig.window->controller()->interlock();
    QVERIFY(WorkedRun::waitFor([&] { return !interlock->stageSequenceRunning(); }, 60000));   // the stage home
    QVERIFY(rig.waitForCycles(1));
    rig.window->form()->btnEngRunStage->click();
    QVERIFY(!dialog->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), rows + 1, 120000);
    QCOMPARE(cell(model, 0, QStringLiteral("Batch ID")), QString());
}

QTEST_MAIN(TestRunHistoryView)
#include "tst_runhistoryview.moc"
