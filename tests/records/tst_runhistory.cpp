// The run record's line and CSV forms, and the run history file: written, read back after a
// restart, damaged lines skipped, exported.
#include "process/CsvReader.h"

#include "records/BatchId.h"
#include "records/RunHistory.h"
#include "records/RunHistoryExport.h"
#include "records/RunHistoryReader.h"
#include "records/RunRecord.h"

#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

RunRecord record(int n, const QString &recipe = QStringLiteral("wafer.rcp"))
{
    RunRecord r;
    r.started = QDateTime(QDate(2026, 3, 1 + n % 28), QTime(8, n % 60, 5, 250));
    r.ended = r.started.addMSecs(90'400 + n);
    r.recipeName = recipe;
    r.recipeSha256 = QString(64, QLatin1Char('a' + n % 6));
    r.recipeEdited = n % 2 == 1;
    r.completed = n % 3 != 0;
    r.reason = r.completed ? QString() : QStringLiteral("stopped by the operator");
    r.stepsDone = n % 4;
    r.cyclesDone = n % 7;
    r.measuredSeconds = 90.4 + n;
    r.expectedSeconds = n % 5 == 0 ? -1 : 88.25 + n;
    return r;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void appendBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestRunHistory : public QObject
{
    Q_OBJECT
private slots:
    void lineRoundTrip_data();
    void lineRoundTrip();
    void recordsWithoutABatchIdReadAsBefore();
    void batchIdsRefusedWithTheReason_data();
    void batchIdsRefusedWithTheReason();
    void notARecord_data();
    void notARecord();
    void csvExportReadsBack_data();
    void csvExportReadsBack();
    void csvFieldsAsWritten();
    void recordsSurviveARestart();
    void damagedLinesAreSkipped_data();
    void damagedLinesAreSkipped();
    void recentIsTheNewestOnly_data();
    void recentIsTheNewestOnly();
    void exportToAFolderThatIsNotThere();
    void exportIsDoneInSlices();
};

void TestRunHistory::lineRoundTrip_data()
{
    QTest::addColumn<RunRecord>("run");
    QTest::newRow("completed, expected known") << record(1);
    QTest::newRow("aborted, expected unknown") << record(0);
    QTest::newRow("comma, quote, line break") << record(2, QStringLiteral("a, \"b\"\nc\r\n.rcp"));
    QTest::newRow("not ASCII, tab, backslash") << record(4, QStringLiteral("Düse\tµ\\ 10%.rcp"));
    RunRecord never = record(3);
    never.recipeName.clear();
    never.recipeSha256.clear();
    never.reason = QStringLiteral("collision pass not started: \"door\" open,\nclose it");
    QTest::newRow("no file, reason with quote and line break") << never;
    RunRecord batch = record(5);
    batch.batchId = QStringLiteral("LOT \"7\", Düse/42");
    QTest::newRow("with a batch ID") << batch;
}

void TestRunHistory::lineRoundTrip()
{
    QFETCH(RunRecord, run);
    const QByteArray line = RunRecords::toLine(run);
    QVERIFY(!line.contains('\n'));
    QVERIFY(!line.contains('\r'));
    const auto back = RunRecords::fromLine(line);
    QVERIFY(back);
    QCOMPARE(back->started, run.started);
    QCOMPARE(back->recipeName, run.recipeName);
    QCOMPARE(back->reason, run.reason);
    QCOMPARE(back->expectedSeconds, run.expectedSeconds);
    QVERIFY(*back == run);
}

void TestRunHistory::recordsWithoutABatchIdReadAsBefore()
{
    // A record of a version before batch IDs (no "batch" field) reads with none, and a run without
    // one is written as before; in the CSV the batch is the last column.
    RunRecord plain = record(1);
    const QByteArray line = RunRecords::toLine(plain);
    QVERIFY(!line.contains("batch"));
    QCOMPARE(RunRecords::fromLine(line)->batchId, QString());
    plain.batchId = QStringLiteral("B-1");
    QVERIFY(RunRecords::toLine(plain).contains("\"batch\":\"B-1\""));
    QCOMPARE(RunRecords::csvHeader().last(), QStringLiteral("Batch ID"));
    QCOMPARE(RunRecords::csvFields(plain).last(), QStringLiteral("B-1"));
    QCOMPARE(RunRecords::csvFields(plain).size(), RunRecords::csvHeader().size());
}

void TestRunHistory::batchIdsRefusedWithTheReason_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("recorded");   // empty: refused
    QTest::addColumn<QString>("refusal");    // a part of the reason
    QTest::newRow("typed") << "LOT-2027-0042" << "LOT-2027-0042" << "";
    QTest::newRow("scanned with spaces at its ends") << "  LOT 7\t" << "LOT 7" << "";
    QTest::newRow("empty") << "" << "" << "Enter the batch ID";
    QTest::newRow("spaces only") << "   " << "" << "Enter the batch ID";
    QTest::newRow("64 characters") << QString(64, QLatin1Char('A')) << QString(64, QLatin1Char('A')) << "";
    QTest::newRow("65 characters") << QString(65, QLatin1Char('A')) << "" << "at most 64 characters; this one has 65";
    QTest::newRow("a tab inside") << "LOT\t7" << "" << "control characters";
    QTest::newRow("a line break inside") << "LOT\n7" << "" << "control characters";
}

void TestRunHistory::batchIdsRefusedWithTheReason()
{
    QFETCH(QString, typed);
    QFETCH(QString, recorded);
    QFETCH(QString, refusal);
    const QString why = BatchIds::refusal(typed);
    if (refusal.isEmpty()) {
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(BatchIds::cleaned(typed), recorded);
    } else {
        QVERIFY2(why.contains(refusal), qPrintable(why));
    }
}

void TestRunHistory::notARecord_data()
{
    QTest::addColumn<QByteArray>("line");
    const QByteArray whole = RunRecords::toLine(record(1));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("\x01\xff garbage, not json");
    QTest::newRow("torn in the middle") << whole.left(whole.size() / 2);
    QTest::newRow("torn before the brace") << whole.chopped(1);
    QTest::newRow("an array") << QByteArray("[1,2,3]");
    QTest::newRow("an object of something else") << QByteArray("{\"recipe\":\"x.rcp\"}");
    QByteArray wrongType = whole;
    wrongType.replace("\"completed\":true", "\"completed\":\"yes\"");
    QVERIFY(wrongType != whole);
    QTest::newRow("a field of the wrong type") << wrongType;
}

void TestRunHistory::notARecord()
{
    QFETCH(QByteArray, line);
    QVERIFY(!RunRecords::fromLine(line));
}

void TestRunHistory::csvExportReadsBack_data()
{
    QTest::addColumn<QList<RunRecord>>("runs");
    QTest::newRow("none") << QList<RunRecord>();
    QTest::newRow("plain") << QList<RunRecord>{record(1), record(0), record(5)};
    QTest::newRow("comma, quote and line break in a name")
        << QList<RunRecord>{record(1, QStringLiteral("left, \"right\"\nnext line.rcp")),
                            record(2, QStringLiteral("\"\".rcp")), record(3, QStringLiteral(",\r\n,"))};
}

void TestRunHistory::csvExportReadsBack()
{
    QFETCH(QList<RunRecord>, runs);
    QTemporaryDir dir;
    const RunHistory history(dir.filePath(QStringLiteral("history")));
    for (const RunRecord &run : runs)
        QVERIFY(history.append(run));
    const QString csv = dir.filePath(QStringLiteral("out.csv"));
    QString error;
    QCOMPARE(history.exportCsv(csv, &error), runs.size());
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QByteArray bytes = readAll(csv);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF\"Started\",\"Ended\","));   // UTF-8 byte-order mark, quoted header
    QVERIFY(bytes.endsWith("\"\r\n"));
    bytes.remove(0, 3);
    const auto table = CsvReader::parse(bytes);
    QVERIFY(table);
    QCOMPARE(table->size(), runs.size() + 1);
    QCOMPARE(table->first(), RunRecords::csvHeader());
    for (int i = 0; i < runs.size(); ++i) {
        const QStringList &row = table->at(i + 1);
        QCOMPARE(row, RunRecords::csvFields(runs.at(i)));
        QCOMPARE(row.at(2), runs.at(i).recipeName);   // the name as it was, whatever it holds
    }
}

void TestRunHistory::csvFieldsAsWritten()
{
    RunRecord run = record(1, QStringLiteral("a,\"b\".rcp"));
    run.started = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7, 900));
    run.ended = QDateTime(QDate(2026, 12, 14), QTime(9, 6, 38, 20));
    run.measuredSeconds = 90.96;
    run.expectedSeconds = 92.04;
    const QStringList fields = RunRecords::csvFields(run);
    QCOMPARE(fields.size(), RunRecords::csvHeader().size());
    QCOMPARE(fields.at(0), QStringLiteral("2026-12-14T09:05:07"));   // local time, ISO 8601
    QCOMPARE(fields.at(1), QStringLiteral("2026-12-14T09:06:38"));
    QCOMPARE(fields.at(4), QStringLiteral("yes"));
    QCOMPARE(fields.at(5), QStringLiteral("completed"));
    QCOMPARE(fields.at(9), QStringLiteral("91.0"));
    QCOMPARE(fields.at(10), QStringLiteral("92.0"));
    run.expectedSeconds = -1;
    QCOMPARE(RunRecords::csvFields(run).at(10), QString());   // unknown: empty
    QCOMPARE(RunRecords::csvLine({QStringLiteral("a,\"b\".rcp"), QString(), QStringLiteral("x\ny")}),
             QByteArray("\"a,\"\"b\"\".rcp\",\"\",\"x\ny\"\r\n"));
    // What a spreadsheet would take as a formula shows as text; anything else as it is.
    QCOMPARE(RunRecords::csvLine({QStringLiteral("=1+1.rcp"), QStringLiteral("+x"), QStringLiteral("-2"),
                                  QStringLiteral("@SUM(A1)"), QStringLiteral("\tx"), QStringLiteral("\rx"),
                                  QStringLiteral("a=b")}),
             QByteArray("\"'=1+1.rcp\",\"'+x\",\"'-2\",\"'@SUM(A1)\",\"'\tx\",\"'\rx\",\"a=b\"\r\n"));
}

void TestRunHistory::recordsSurviveARestart()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("history"));
    {
        const RunHistory history(folder);
        QVERIFY(history.recent(10).isEmpty());   // no file yet
        QVERIFY(history.append(record(1)));
        QVERIFY(history.append(record(2)));
    }
    {
        const RunHistory again(folder);   // the program started anew
        QVERIFY(again.append(record(3)));
    }
    const RunHistory later(folder);
    int skipped = -1;
    const QList<RunRecord> runs = later.recent(10, &skipped);
    QCOMPARE(skipped, 0);
    QCOMPARE(runs, (QList<RunRecord>{record(1), record(2), record(3)}));
    // One line per run, each ended.
    const QByteArray bytes = readAll(later.filePath());
    QCOMPARE(bytes.count('\n'), 3);
    QVERIFY(bytes.endsWith('\n'));
}

void TestRunHistory::damagedLinesAreSkipped_data()
{
    QTest::addColumn<QByteArray>("damage");
    QTest::addColumn<int>("skippedLines");
    const QByteArray whole = RunRecords::toLine(record(9));
    QTest::newRow("garbage line") << QByteArray("garbage \x00\xff line\n", 16) << 1;
    QTest::newRow("empty lines") << QByteArray("\n\r\n\n") << 0;
    QTest::newRow("line torn by a crash, no newline") << whole.left(40) << 1;
    QTest::newRow("two torn lines") << whole.left(70) + '\n' + whole.left(10) << 2;
    QTest::newRow("overlong line") << QByteArray(RunHistoryReader::MaxLineBytes * 3, 'x') + '\n' << 1;
    QTest::newRow("overlong line, no newline") << QByteArray(RunHistoryReader::MaxLineBytes + 5, '{') << 1;
}

void TestRunHistory::damagedLinesAreSkipped()
{
    // Good records before the damage and after it: none of them is lost, on reading nor on export.
    QFETCH(QByteArray, damage);
    QFETCH(int, skippedLines);
    QTemporaryDir dir;
    const RunHistory history(dir.filePath(QStringLiteral("history")));
    QVERIFY(history.append(record(1)));
    QVERIFY(history.append(record(2)));
    appendBytes(history.filePath(), damage);
    QVERIFY(history.append(record(3)));   // after a crash: the next run appends as usual
    QVERIFY(history.append(record(4)));

    const RunHistory restarted(dir.filePath(QStringLiteral("history")));
    int skipped = -1;
    QCOMPARE(restarted.recent(100, &skipped), (QList<RunRecord>{record(1), record(2), record(3), record(4)}));
    QCOMPARE(skipped, skippedLines);
    const QString csv = dir.filePath(QStringLiteral("out.csv"));
    QCOMPARE(restarted.exportCsv(csv), 4);
    const auto table = CsvReader::parse(readAll(csv).mid(3));
    QVERIFY(table);
    QCOMPARE(table->size(), 5);
    QCOMPARE(table->last(), RunRecords::csvFields(record(4)));
}

void TestRunHistory::recentIsTheNewestOnly_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("garbageAfter");   // a garbage line after that record; -1: none
    QTest::addColumn<bool>("tornAtTheEnd");
    QTest::newRow("last 8 of 30") << 30 << 8 << -1 << false;
    QTest::newRow("exactly as many") << 8 << 8 << -1 << false;
    QTest::newRow("fewer than asked") << 5 << 8 << -1 << false;
    QTest::newRow("last 1000 of 3000, over many blocks") << 3000 << 1000 << -1 << false;
    QTest::newRow("garbage before the last ones") << 30 << 8 << 10 << false;
    QTest::newRow("garbage among the last ones") << 30 << 8 << 25 << false;
    QTest::newRow("torn line at the end") << 30 << 8 << -1 << true;
    QTest::newRow("garbage among 1000 of 3000") << 3000 << 1000 << 2500 << true;
    QTest::newRow("a torn last line of a long history, garbage near its start") << 6000 << 1000 << 5 << true;
}

void TestRunHistory::recentIsTheNewestOnly()
{
    QFETCH(int, total);
    QFETCH(int, count);
    QFETCH(int, garbageAfter);
    QFETCH(bool, tornAtTheEnd);
    QTemporaryDir dir;
    const RunHistory history(dir.path());
    QByteArray lines;
    QList<RunRecord> all;
    for (int n = 0; n < total; ++n) {
        all << record(n, QStringLiteral("recipe %1.rcp").arg(n));
        lines += RunRecords::toLine(all.last()) + '\n';
        if (n == garbageAfter)
            lines += "garbage\n";
    }
    if (tornAtTheEnd)
        lines += RunRecords::toLine(record(total)).left(30);
    appendBytes(history.filePath(), lines);

    int skipped = -1;
    const QList<RunRecord> last = history.recent(count, &skipped);
    QCOMPARE(last.size(), qMin(count, total));
    QCOMPARE(last, all.mid(total - last.size()));
    QVERIFY(history.recent(0).isEmpty());
    // A damaged line near the end does not make the whole file be read: the garbage near the
    // start of a long one is never met.
    if (tornAtTheEnd && garbageAfter >= 0 && garbageAfter < total - 4 * count)
        QCOMPARE(skipped, 1);
    // The export writes them all.
    QCOMPARE(history.exportCsv(dir.filePath(QStringLiteral("all.csv"))), total);
}

void TestRunHistory::exportToAFolderThatIsNotThere()
{
    QTemporaryDir dir;
    const RunHistory history(dir.path());
    QVERIFY(history.append(record(1)));
    QString error;
    QCOMPARE(history.exportCsv(dir.filePath(QStringLiteral("missing/out.csv")), &error), -1);
    QVERIFY(!error.isEmpty());
}

void TestRunHistory::exportIsDoneInSlices()
{
    // A long history is written a slice at a time: the event loop (and with it the poll cycle)
    // runs between slices.
    QTemporaryDir dir;
    const RunHistory history(dir.path());
    const int count = 10 * RunHistoryExport::SliceRecords + 7;
    QByteArray lines;
    for (int n = 0; n < count; ++n)
        lines += RunRecords::toLine(record(n)) + '\n';
    appendBytes(history.filePath(), lines);
    const QString csv = dir.filePath(QStringLiteral("slices.csv"));
    RunHistoryExport run(history, csv);
    QSignalSpy finished(&run, &RunHistoryExport::finished);
    int turns = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++turns; });
    ticker.start(0);
    run.start();
    QVERIFY(run.running());
    QVERIFY(!QFile::exists(csv));   // not before it is whole
    QVERIFY(finished.wait(10000));
    ticker.stop();
    QCOMPARE(finished.first().at(0).toInt(), count);
    QVERIFY2(turns >= 10, qPrintable(QString::number(turns)));
    const auto table = CsvReader::parse(readAll(csv).mid(3));
    QVERIFY(table);
    QCOMPARE(table->size(), count + 1);
    QCOMPARE(table->last(), RunRecords::csvFields(record(count - 1)));
}

QTEST_GUILESS_MAIN(TestRunHistory)
#include "tst_runhistory.moc"
