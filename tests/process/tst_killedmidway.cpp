// The program killed (SIGKILL: a crash, a power cut) at random moments of what writes the tool's
// records: recipe runs, Save As, the CSV export. A child process does the work on real files; the
// test kills it after a random time and then, as the next start of the program would, reads what
// is left: every run that started is in the history (closed, or recorded as ended unexpectedly);
// a recipe file is whole, the old one or the new one; an export is whole or not there; and what
// is left beside them is only the program's own, which its clean-up removes.
#include "CsvReader.h"

#include "process/PlasmaController.h"
#include "records/RunHistory.h"
#include "records/RunHistoryExport.h"
#include "process/RunRecorder.h"
#include "recipe/PlasmaRecipe.h"
#include "recipe/RecipeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// What the child says it has done, one line each, synced: the test's account of what started.
void said(const QString &dir, const QByteArray &line)
{
    QFile file(dir + QStringLiteral("/done.txt"));
    file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    file.write(line + '\n');
    ::fdatasync(int(file.handle()));
}

void spin(int ms)
{
    QTest::qWait(ms);
}

// Runs, one after the other, for ever: each started, a moment, ended one way or another.
int childRuns(const QString &dir, quint32 seed)
{
    QRandomGenerator random(seed);
    PlasmaController controller;
    controller.recipe()->setSaved(dir + QStringLiteral("/etch.rcp"));
    RunRecorder recorder(&controller, RunHistory(dir + QStringLiteral("/history")));
    recorder.closeUnexpectedRun();   // as the program does at its start
    for (int n = 0;; ++n) {
        emit controller.runStarted();
        spin(0);   // the poll cycle that started it is over: its mark is on the disk
        said(dir, "started " + QByteArray::number(n));
        spin(2 + int(random.bounded(30)));   // runs start apart: their start times tell them apart
        controller.endScanRun(random.bounded(2) == 0, QStringLiteral("stopped by the operator"));
        spin(int(random.bounded(5)));
    }
}

QList<QVariantMap> version(int n)
{
    QList<QVariantMap> steps;
    for (int k = 0; k <= n % 7; ++k)
        steps.append({{QStringLiteral("PWR"), QString::number(100 + n)}, {QStringLiteral("GAP"), QStringLiteral("2")}});
    return steps;
}

int childSaves(const QString &dir)
{
    const QString path = dir + QStringLiteral("/Recipes/shared.rcp");
    said(dir, "begun");
    for (int n = 1;; ++n) {
        QString error;
        if (!RecipeFile::write(path, version(n), &error))
            return 2;
        said(dir, "saved " + QByteArray::number(n));
    }
}

int childExports(const QString &dir)
{
    const RunHistory history(dir + QStringLiteral("/history"));
    for (int n = 0;; ++n) {
        QString error;
        if (RunHistoryExport(history, dir + QStringLiteral("/export/runs.csv")).runToEnd(&error) < 0)
            return 2;
    }
}

int childMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString what = QString::fromLocal8Bit(argv[2]);
    const QString dir = QString::fromLocal8Bit(argv[3]);
    const quint32 seed = argc > 4 ? quint32(QByteArray(argv[4]).toUInt()) : 1;
    if (what == QLatin1String("runs"))
        return childRuns(dir, seed);
    if (what == QLatin1String("saves"))
        return childSaves(dir);
    if (what == QLatin1String("exports"))
        return childExports(dir);
    return 3;
}

QStringList doneLines(const QString &dir, const char *prefix)
{
    QFile file(dir + QStringLiteral("/done.txt"));
    file.open(QIODevice::ReadOnly);
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            lines << QString::fromLatin1(line);
    }
    return lines;
}

// Starts the child, kills it after a random moment; false when it ended on its own.
bool killedMidway(const QStringList &arguments, QRandomGenerator &random, int upToMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + arguments);
    if (!child.waitForStarted(10000))
        return false;
    const bool stillRunning = !child.waitForFinished(int(20 + random.bounded(upToMs)));
    child.kill();
    child.waitForFinished(10000);
    return stillRunning;
}

} // namespace

class TestKilledMidway : public QObject
{
    Q_OBJECT
private slots:
    void runs();
    void saves();
    void exports();
};

void TestKilledMidway::runs()
{
    // 100 kills, each on the history the ones before left.
    QTemporaryDir dir;
    QRandomGenerator random(20261218);
    int started = 0;
    for (int kill = 0; kill < 100; ++kill) {
        QVERIFY2(killedMidway({QStringLiteral("runs"), dir.path(), QString::number(random.generate())}, random, 400),
                 "the child ended on its own");
        // The next start: what was left open is closed.
        PlasmaController controller;
        RunRecorder recorder(&controller, RunHistory(dir.filePath(QStringLiteral("history"))));
        recorder.closeUnexpectedRun();
        QVERIFY(!RunHistory(dir.filePath(QStringLiteral("history"))).openRun());
        started = int(doneLines(dir.path(), "started").size());
        int skipped = -1;
        const QList<RunRecord> records = RunHistory(dir.filePath(QStringLiteral("history"))).recent(100000, &skipped);
        // Every run that started is there; none twice (a few may be there that the child did not
        // live to say it had started).
        QVERIFY2(records.size() >= started && records.size() <= started + kill + 1,
                 qPrintable(QStringLiteral("%1 records, %2 started, kill %3").arg(records.size()).arg(started).arg(kill)));
        QCOMPARE(skipped, 0);   // no half line
        for (int i = 1; i < records.size(); ++i)
            QVERIFY2(records.at(i - 1).started < records.at(i).started, "a run recorded twice, or out of its order");
    }
    QVERIFY(started > 100);
    QVERIFY(QDir(dir.filePath(QStringLiteral("history")))
                .entryList(QDir::Files | QDir::Hidden)
                .filter(QStringLiteral("runs.jsonl"))
                .size()
            == 1);
}

void TestKilledMidway::saves()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Recipes"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(RecipeFile::write(folder + QStringLiteral("/shared.rcp"), version(0), nullptr));
    QRandomGenerator random(1812);
    for (int kill = 0; kill < 50; ++kill) {
        QVERIFY(killedMidway({QStringLiteral("saves"), dir.path()}, random, 150));
        // Whole, and one of the versions written (the last one said, or the one after it).
        const RecipeFile::Contents read = RecipeFile::read(folder + QStringLiteral("/shared.rcp"));
        QVERIFY2(read.ok(), qPrintable(read.problem));
        const int pwr = read.steps.value(0).value(QStringLiteral("PWR")).toInt() - 100;
        // Each child counts from 1. One killed before it said any save (a slow start) leaves the
        // file as the one before it left it, or holds its own first version.
        const QStringList lines = doneLines(dir.path(), "");
        const auto number = [](const QString &line) { return line.section(QLatin1Char(' '), 1).toInt(); };
        int before = 0;
        int own = -1;   // none said yet
        for (const QString &line : lines) {
            if (line == QLatin1String("begun")) {
                if (own >= 0)
                    before = own;
                own = -1;
            } else if (line.startsWith(QLatin1String("saved "))) {
                own = number(line);
            }
        }
        const bool expected = own >= 0 ? (pwr == own || pwr == own + 1) : (pwr == before || pwr == before + 1 || pwr == 1);
        QVERIFY2(expected, qPrintable(QStringLiteral("%1 after %2 (%3 before this child)")
                                          .arg(pwr)
                                          .arg(own >= 0 ? QString::number(own) : QStringLiteral("none"))
                                          .arg(before)));
        QCOMPARE(read.steps.size(), version(pwr).size());
        // Left beside it: only the program's own temporary file, which the clean-up removes
        // once it is a minute old.
        for (const QFileInfo &left : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (left.fileName() == QLatin1String("shared.rcp"))
                continue;
            QVERIFY2(left.fileName().startsWith(QLatin1String(".shared.rcp.tarvex-save-")), qPrintable(left.fileName()));
            QFile aged(left.filePath());
            QVERIFY(aged.open(QIODevice::ReadWrite));
            QVERIFY(aged.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
        }
        RecipeFile::removeStaleSaveFiles(folder);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("shared.rcp")});
    }
}

void TestKilledMidway::exports()
{
    QTemporaryDir dir;
    const RunHistory history(dir.filePath(QStringLiteral("history")));
    RunRecord record;
    record.started = QDateTime(QDate(2026, 12, 18), QTime(9, 0));
    for (int n = 0; n < 3000; ++n) {
        record.ended = record.started.addSecs(90);
        record.recipeName = QStringLiteral("run %1.rcp").arg(n);
        QVERIFY(history.append(record));
        record.started = record.ended;
    }
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("export"))));
    const QString csv = dir.filePath(QStringLiteral("export/runs.csv"));
    QRandomGenerator random(2026);
    for (int kill = 0; kill < 50; ++kill) {
        QVERIFY(killedMidway({QStringLiteral("exports"), dir.path()}, random, 400));
        if (!QFile::exists(csv))
            continue;   // killed before the first export was whole: none there
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto table = CsvReader::parse(file.readAll().mid(3));
        QVERIFY(table);
        QCOMPARE(table->size(), 3001);   // the header and every run: whole
        // Beside it, only an export's own unfinished copy ("runs.csv.XXXXXX").
        for (const QString &left : QDir(dir.filePath(QStringLiteral("export"))).entryList(QDir::Files | QDir::Hidden)) {
            QVERIFY2(left == QLatin1String("runs.csv") || left.startsWith(QLatin1String("runs.csv.")), qPrintable(left));
        }
    }
}

int main(int argc, char **argv)
{
    if (argc > 3 && qstrcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestKilledMidway test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killedmidway.moc"
