// The "Alarms" tab: newest first, active entries marked, acknowledgement (selected rows, a
// double-click, all) logged with who did it, the count in the tab's text; and in the main window
// against the board simulator, through a restart.
#include "support/LogCapture.h"
#include "support/WindowRig.h"

#include "app/Paths.h"
#include "process/AlarmLog.h"
#include "process/AlarmWatch.h"
#include "ui/AlarmListView.h"
#include "ui/AlarmTableModel.h"
#include "ui_AlarmListView.h"
#include "ui_MainWindow.h"

#include <QBrush>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString cell(const AlarmListView &view, int row, int column)
{
    return view.model()->index(row, column).data().toString();
}

void selectRow(AlarmListView &view, int row)
{
    view.form()->tableAlarms->clearSelection();
    view.form()->tableAlarms->selectRow(row);
}

void doubleClickRow(AlarmListView &view, int row)
{
    QTableView *table = view.form()->tableAlarms;
    const QRect rect = table->visualRect(view.model()->index(row, AlarmTableModel::Text));
    // A double-click as a mouse gives it: a press and release first (the view acts on the double
    // click of the row that was pressed).
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

int rowOf(const AlarmLog &log, const QString &id)
{
    for (int i = 0; i < log.size(); ++i) {
        if (log.entry(i).id == id)
            return log.size() - 1 - i;
    }
    return -1;
}

} // namespace

class TestAlarmListView : public QObject
{
    Q_OBJECT
private slots:
    void newestFirstWithActiveMarked();
    void acknowledgingIsLoggedWithWho_data();
    void acknowledgingIsLoggedWithWho();
    void followsTheBoundedRecord();
    void windowRecordsAndAcknowledgesThroughARestart();
};

void TestAlarmListView::newestFirstWithActiveMarked()
{
    QTemporaryDir dir;
    AlarmLog log(dir.path());
    QTabWidget tabs;   // before the view, which it holds once placed: goes after it
    AlarmListView view(&log);
    tabs.addTab(new QWidget, QStringLiteral("Engineer"));
    view.placeIn(&tabs);
    QCOMPARE(tabs.indexOf(&view), 1);
    QCOMPARE(tabs.tabText(1), QStringLiteral("Alarms"));

    log.raise(AlarmWatch::Doors, QStringLiteral("Doors open"));
    log.record(AlarmWatch::Refusal, QStringLiteral("Not started: doors open"));
    log.raise(AlarmWatch::EmergencyStop, QStringLiteral("ESTOP ACTIVE"));
    log.clear(AlarmWatch::Doors);
    QCOMPARE(view.model()->rowCount(), 3);
    QCOMPARE(cell(view, 0, AlarmTableModel::Text), QStringLiteral("ESTOP ACTIVE"));
    QCOMPARE(cell(view, 1, AlarmTableModel::Text), QStringLiteral("Not started: doors open"));
    QCOMPARE(cell(view, 2, AlarmTableModel::Text), QStringLiteral("Doors open"));
    QCOMPARE(cell(view, 0, AlarmTableModel::State), QStringLiteral("Active"));
    QCOMPARE(cell(view, 1, AlarmTableModel::State), QStringLiteral("Unacknowledged"));
    QCOMPARE(cell(view, 2, AlarmTableModel::State), QStringLiteral("Cleared"));
    QCOMPARE(cell(view, 0, AlarmTableModel::Time), AlarmTableModel::timeText(log.entry(2).raisedAt));
    QCOMPARE(cell(view, 2, AlarmTableModel::Cleared), AlarmTableModel::timeText(log.entry(0).clearedAt));
    QVERIFY(!cell(view, 2, AlarmTableModel::Cleared).isEmpty());
    QVERIFY(cell(view, 0, AlarmTableModel::Cleared).isEmpty());
    // Active marked, cleared not.
    const auto background = [&view](int row) {
        return view.model()->index(row, AlarmTableModel::Text).data(Qt::BackgroundRole);
    };
    QVERIFY(background(0).isValid());
    QVERIFY(!background(2).isValid());
    QVERIFY(background(0).value<QBrush>().color() != background(1).value<QBrush>().color());
    // An active emergency stop and an event await acknowledgement.
    QCOMPARE(tabs.tabText(1), QStringLiteral("Alarms (2)"));
}

void TestAlarmListView::acknowledgingIsLoggedWithWho_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("byDoubleClick");
    QTest::newRow("engineer, button") << "Engineer" << false;
    QTest::newRow("operator, double-click") << "Operator" << true;
}

void TestAlarmListView::acknowledgingIsLoggedWithWho()
{
    QFETCH(QString, who);
    QFETCH(bool, byDoubleClick);
    QTemporaryDir dir;
    AlarmLog log(dir.path());
    QTabWidget tabs;
    AlarmListView view(&log);
    view.placeIn(&tabs);
    tabs.resize(900, 500);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    view.setUserLevel(who);
    LogCapture capture;
    log.raise(AlarmWatch::Abort, QStringLiteral("Head Too Hot"));
    log.raise(AlarmWatch::Doors, QStringLiteral("Doors open"));
    log.raise(AlarmWatch::EmergencyStop, QStringLiteral("ESTOP ACTIVE"));
    QCOMPARE(tabs.tabText(0), QStringLiteral("Alarms (3)"));

    // The middle row: the doors.
    if (byDoubleClick) {
        doubleClickRow(view, 1);
    } else {
        selectRow(view, 1);
        view.form()->btnAcknowledge->click();
    }
    QCOMPARE(capture.count(QtInfoMsg, QStringLiteral("Alarm acknowledged by %1: Doors open").arg(who)), 1);
    QCOMPARE(log.entry(1).acknowledgedBy, who);
    QVERIFY(log.entry(0).acknowledgedBy.isEmpty());
    QVERIFY(log.entry(2).acknowledgedBy.isEmpty());
    QCOMPARE(cell(view, 1, AlarmTableModel::AcknowledgedBy), who);
    QCOMPARE(cell(view, 1, AlarmTableModel::AcknowledgedAt), AlarmTableModel::timeText(log.entry(1).acknowledgedAt));
    QCOMPARE(cell(view, 1, AlarmTableModel::State), QStringLiteral("Active, acknowledged"));
    QCOMPARE(tabs.tabText(0), QStringLiteral("Alarms (2)"));

    // Again on the same row: nothing more.
    selectRow(view, 1);
    view.form()->btnAcknowledge->click();
    QCOMPARE(capture.count(QtInfoMsg, QStringLiteral("Alarm acknowledged by %1: Doors open").arg(who)), 1);

    view.form()->btnAcknowledgeAll->click();
    QCOMPARE(capture.count(QtInfoMsg, QStringLiteral("Alarm acknowledged by %1: Head Too Hot").arg(who)), 1);
    QCOMPARE(capture.count(QtInfoMsg, QStringLiteral("Alarm acknowledged by %1: ESTOP ACTIVE").arg(who)), 1);
    QCOMPARE(tabs.tabText(0), QStringLiteral("Alarms"));
}

void TestAlarmListView::followsTheBoundedRecord()
{
    QTemporaryDir dir;
    AlarmLog log(dir.path(), 3);
    AlarmListView view(&log);
    for (int i = 1; i <= 7; ++i)
        log.record(AlarmWatch::Refusal, QStringLiteral("event %1").arg(i));
    QCOMPARE(view.model()->rowCount(), 3);
    QCOMPARE(cell(view, 0, AlarmTableModel::Text), QStringLiteral("event 7"));
    QCOMPARE(cell(view, 2, AlarmTableModel::Text), QStringLiteral("event 5"));
    selectRow(view, 2);
    view.form()->btnAcknowledge->click();
    QCOMPARE(log.entry(0).text, QStringLiteral("event 5"));
    QVERIFY(log.entry(0).acknowledged());

    // Read back into a view that is already there.
    AlarmLog again(dir.path());
    AlarmListView second(&again);
    again.load();
    QCOMPARE(second.model()->rowCount(), 7);
    QCOMPARE(cell(second, 0, AlarmTableModel::Text), QStringLiteral("event 7"));
    QCOMPARE(cell(second, 2, AlarmTableModel::AcknowledgedBy), QStringLiteral("Operator"));
}

void TestAlarmListView::windowRecordsAndAcknowledgesThroughARestart()
{
    QString id;
    {
        WindowRig rig;
        MainWindow *window = rig.window;
        QVERIFY(rig.waitForPolling());
        QTabWidget *tabs = window->form()->tabWidget;
        const int tab = tabs->indexOf(window->alarmView());
        QVERIFY(tab >= 0);
        AlarmLog *log = window->alarmLog();
        QCOMPARE(log->journal().dir(), Paths::logDir());
        QTRY_VERIFY(!log->isActive(AlarmWatch::Doors));   // as an earlier run may have left it
        const int before = log->size();

        QSignalSpy polls(window->controller(), &PlasmaController::statusTaken);
        QVERIFY(rig.sim.control(QStringLiteral("door open")));
        QTRY_VERIFY(log->isActive(AlarmWatch::Doors));
        polls.clear();
        QTRY_VERIFY_WITH_TIMEOUT(polls.count() >= 4, 10000);   // it stands over several poll cycles
        QCOMPARE(log->size(), before + 1);
        const AlarmEntry &entry = log->entry(log->size() - 1);
        id = entry.id;
        QCOMPARE(entry.text, QStringLiteral("Doors open"));
        QCOMPARE(entry.state(), AlarmEntry::State::Active);
        QVERIFY(tabs->tabText(tab).startsWith(QLatin1String("Alarms (")));

        LogCapture capture;
        window->setEngineerMode();
        AlarmListView *view = window->alarmView();
        selectRow(*view, rowOf(*log, id));
        view->form()->btnAcknowledge->click();
        QCOMPARE(capture.count(QtInfoMsg, QStringLiteral("Alarm acknowledged by Engineer: Doors open")), 1);
        QCOMPARE(cell(*view, rowOf(*log, id), AlarmTableModel::AcknowledgedBy), QStringLiteral("Engineer"));
        QCOMPARE(tabs->tabText(tab), AlarmListView::title(log->awaitingAcknowledgement()));

        QVERIFY(rig.sim.control(QStringLiteral("door closed")));
        QTRY_VERIFY(!log->isActive(AlarmWatch::Doors));
        QCOMPARE(log->size(), before + 1);
        QCOMPARE(log->entry(log->size() - 1).state(), AlarmEntry::State::Cleared);
    }
    // The program again, on the same data root: the entry is still there, as it was left.
    WindowRig rig;
    AlarmLog *log = rig.window->alarmLog();
    const int row = rowOf(*log, id);
    QVERIFY(row >= 0);
    const AlarmEntry &entry = log->entry(log->size() - 1 - row);
    QCOMPARE(entry.text, QStringLiteral("Doors open"));
    QCOMPARE(entry.acknowledgedBy, QStringLiteral("Engineer"));
    QCOMPARE(entry.state(), AlarmEntry::State::Cleared);
    QCOMPARE(cell(*rig.window->alarmView(), row, AlarmTableModel::Text), QStringLiteral("Doors open"));
}

QTEST_MAIN(TestAlarmListView)
#include "tst_alarmlistview.moc"
