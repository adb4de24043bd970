// The record keepers on a real folder: what they say at the program's start of what earlier
// sessions left.
#include "support/ProcessRig.h"

#include "process/Interlock.h"
#include "process/PlasmaController.h"
#include "process/RecordKeepers.h"
#include "process/RunRecorder.h"

#include "records/AlarmCatalogue.h"
#include "records/AlarmLog.h"
#include "records/RunHistory.h"
#include "records/RunRecord.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestRecordKeepers : public QObject
{
    Q_OBJECT
private slots:
    void aRunCutShortIsOneAlarmAtTheNextStart();
    void aHistoryThatCannotBeWrittenIsAnAlarmUntilItCanBe();
    void theTowerNoLongerAsksRecordsThatAreGone();
};

namespace {

QStringList textsOf(const AlarmLog &log, const QString &source)
{
    QStringList texts;
    for (int i = 0; i < log.size(); ++i) {
        if (log.entry(i).source == source)
            texts << log.entry(i).text;
    }
    return texts;
}

} // namespace

void TestRecordKeepers::aRunCutShortIsOneAlarmAtTheNextStart()
{
    QTemporaryDir dir;
    const QString logDir = dir.filePath(QStringLiteral("logs"));
    const QString historyDir = dir.filePath(QStringLiteral("history"));
    // The last session stopped during a run (a power cut): its open-run mark is on the disk.
    RunRecord run;
    run.started = QDateTime::currentDateTime().addSecs(-300);
    run.recipeName = QStringLiteral("etch.rcp");
    QVERIFY(RunHistory(historyDir).markOpen(run));

    PlasmaController controller;
    {
        RecordKeepers keepers(controller, logDir, historyDir);
        keepers.checkAtStart();
        const QStringList said = textsOf(*keepers.alarmLog(), AlarmCatalogue::UnexpectedEnd);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith(QStringLiteral("A run ended unexpectedly: etch.rcp")), qPrintable(said.first()));
        QCOMPARE(RunHistory(historyDir).recent(10).size(), 1);   // recorded, as ended unexpectedly
        QVERIFY(!RunHistory(historyDir).openRun().has_value());
    }
    // The start after that: the alarm read back, unacknowledged still, and not raised again.
    RecordKeepers again(controller, logDir, historyDir);
    again.checkAtStart();
    QCOMPARE(textsOf(*again.alarmLog(), AlarmCatalogue::UnexpectedEnd).size(), 1);
    QCOMPARE(RunHistory(historyDir).recent(10).size(), 1);
}

void TestRecordKeepers::aHistoryThatCannotBeWrittenIsAnAlarmUntilItCanBe()
{
    QTemporaryDir dir;
    const QString logDir = dir.filePath(QStringLiteral("logs"));
    const QString historyDir = dir.filePath(QStringLiteral("history"));
    {
        QFile blocker(historyDir);   // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    PlasmaController controller;
    RecordKeepers keepers(controller, logDir, historyDir);
    keepers.checkAtStart();
    QVERIFY(keepers.alarmLog()->isActive(AlarmCatalogue::HistoryWrite));
    const QStringList said = textsOf(*keepers.alarmLog(), AlarmCatalogue::HistoryWrite);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().startsWith(QStringLiteral("Run records cannot be written: ")), qPrintable(said.first()));

    // The folder mended: the next check clears the alarm (it stays listed until acknowledged).
    QVERIFY(QFile::remove(historyDir));
    QVERIFY(QDir().mkpath(historyDir));
    keepers.runRecorder()->checkHistory();
    QVERIFY(!keepers.alarmLog()->isActive(AlarmCatalogue::HistoryWrite));
    QCOMPARE(textsOf(*keepers.alarmLog(), AlarmCatalogue::HistoryWrite).size(), 1);
}

void TestRecordKeepers::theTowerNoLongerAsksRecordsThatAreGone()
{
    // The controller outlives the records (the program ends the supervisor, and the records with
    // it, before the controller): while they are there the tower shows an alarm waiting; once they
    // are gone it shows the tool's state alone, and never asks the alarm list that has gone.
    ProcessRig rig;
    QVERIFY(rig.startUp());
    rig.cycle();
    Interlock *interlock = rig.controller.interlock();
    const LightState alone = interlock->tower();
    QCOMPARE(alone, LightState::Green);
    QTemporaryDir dir;
    {
        RecordKeepers keepers(rig.controller, dir.filePath(QStringLiteral("logs")), dir.filePath(QStringLiteral("history")));
        keepers.alarmLog()->raise(AlarmCatalogue::HistoryWrite, QStringLiteral("Run records cannot be written: test"));
        QVERIFY(interlock->tower() != alone);
    }
    QCOMPARE(interlock->tower(), alone);
}

QTEST_MAIN(TestRecordKeepers)
#include "tst_recordkeepers.moc"
