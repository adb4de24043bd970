// The "Alarms" tab: newest first, active entries marked, acknowledgement (selected rows, a
// double-click, all) logged with who did it, the count in the tab's text; and in the main window
// against the board simulator, through a restart.
#include "support/LogCapture.h"
#include "support/WindowRig.h"

#include "core/Paths.h"
#include "records/AlarmLog.h"
#include "process/AlarmWatch.h"
#include "ui/AlarmBanner.h"
#include "ui/AlarmListView.h"
#include "ui/AlarmTableModel.h"
#include "ui/TouchSize.h"
#include "ui_AlarmBanner.h"
#include "ui_AlarmListView.h"
#include "ui_MainWindow.h"

#include <QBrush>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The text a cell displays. Row 0 is the newest entry, so rows run opposite to the log's indexes.
QString cell(const AlarmListView &view, int row, int column)
{
    return view.model()->index(row, column).data().toString();
}

// The old selection is cleared first, so that an acknowledgement after this call concerns the
// given row alone.
void selectRow(AlarmListView &view, int row)
{
    view.form()->tableAlarms->clearSelection();
    view.form()->tableAlarms->selectRow(row);
}

void doubleClickRow(AlarmListView &view, int row)
{
    QTableView *table = view.form()->tableAlarms;
    // visualRect is in the viewport's coordinates, which is why the clicks go to the viewport and
    // not to the table. The view must be on the screen and laid out before this is called.
    const QRect rect = table->visualRect(view.model()->index(row, AlarmTableModel::Text));
    // A double-click as a mouse gives it: a press and release first (the view acts on the double
    // click of the row that was pressed).
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

} // namespace

// The first three tests use a view on an AlarmLog of their own in a temporary folder. The last
// runs the whole window against the simulator and follows one alarm by its id from raised to
// settled, across program restarts.
class TestAlarmListView : public QObject
{
    Q_OBJECT
private slots:
    void newestFirstWithActiveMarked();
    void acknowledgingIsLoggedWithWho_data();
    void acknowledgingIsLoggedWithWho();
    void followsTheBoundedRecord();
    void lifecycleThroughTheWindow_data();
    void lifecycleThroughTheWindow();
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

    log.raise(AlarmCatalogue::Doors, QStringLiteral("Doors open"));
    log.record(AlarmCatalogue::Refusal, QStringLiteral("Not started: doors open"));
    log.raise(AlarmCatalogue::EmergencyStop, QStringLiteral("ESTOP ACTIVE"));
    log.clear(AlarmCatalogue::Doors);
    QCOMPARE(view.model()->rowCount(), 3);
    // An alarm is chosen with a touch on its row: 10 mm, as every touch target.
    QVERIFY2(view.form()->tableAlarms->rowHeight(0) >= TouchSize::side(),
             qPrintable(QString::number(view.form()->tableAlarms->rowHeight(0))));
    QCOMPARE(cell(view, 0, AlarmTableModel::Text), QStringLiteral("ESTOP ACTIVE"));
    QCOMPARE(cell(view, 1, AlarmTableModel::Text), QStringLiteral("Not started: doors open"));
    QCOMPARE(cell(view, 2, AlarmTableModel::Text), QStringLiteral("Doors open"));
    QCOMPARE(cell(view, 0, AlarmTableModel::State), QStringLiteral("Active, unacknowledged"));
    QCOMPARE(cell(view, 1, AlarmTableModel::State), QStringLiteral("Message"));
    QCOMPARE(cell(view, 2, AlarmTableModel::State), QStringLiteral("Cleared, unacknowledged"));
    QCOMPARE(cell(view, 0, AlarmTableModel::Priority), QStringLiteral("High"));
    QCOMPARE(cell(view, 1, AlarmTableModel::Priority), QStringLiteral("Low"));
    QCOMPARE(cell(view, 0, AlarmTableModel::Time), AlarmTableModel::timeText(log.entry(2).raisedAt));
    QCOMPARE(cell(view, 2, AlarmTableModel::Cleared), AlarmTableModel::timeText(log.entry(0).clearedAt));
    QVERIFY(!cell(view, 2, AlarmTableModel::Cleared).isEmpty());
    QVERIFY(cell(view, 0, AlarmTableModel::Cleared).isEmpty());
    // Active marked, cleared but unseen marked otherwise, a message not; once seen and gone, no
    // colour.
    const auto background = [&view](int row) {
        return view.model()->index(row, AlarmTableModel::Text).data(Qt::BackgroundRole);
    };
    QVERIFY(background(0).isValid());
    QVERIFY(background(2).isValid());
    QVERIFY(!background(1).isValid());
    QVERIFY(background(0).value<QBrush>().color() != background(2).value<QBrush>().color());
    // The active emergency stop and the doors, gone but not seen, await acknowledgement.
    QCOMPARE(tabs.tabText(1), QStringLiteral("Alarms (2)"));
    QVERIFY(log.acknowledge(0, QStringLiteral("Operator")));
    QVERIFY(!background(2).isValid());
    QCOMPARE(cell(view, 2, AlarmTableModel::State), QStringLiteral("Normal"));
    QCOMPARE(tabs.tabText(1), QStringLiteral("Alarms (1)"));
}

void TestAlarmListView::acknowledgingIsLoggedWithWho_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("byDoubleClick");
    QTest::newRow("engineer, button") << "Engineer" << false;
    QTest::newRow("operator, double-click") << "Operator" << true;
}

// Three active alarms, of which the middle one is acknowledged by the button or a double-click,
// then again, then the rest together. Each acknowledgement must name the user level and be logged
// once.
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
    // The double-click needs real positions on the screen, so the window has to be exposed first.
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    view.setUserLevel(who);
    // Raising the alarms may log lines too; count compares level and whole text, so they do not
    // disturb the checks.
    LogCapture capture;
    log.raise(AlarmCatalogue::Abort, QStringLiteral("Head Too Hot"));
    log.raise(AlarmCatalogue::Doors, QStringLiteral("Doors open"));
    log.raise(AlarmCatalogue::EmergencyStop, QStringLiteral("ESTOP ACTIVE"));
    QCOMPARE(tabs.tabText(0), QStringLiteral("Alarms (3)"));

    // The middle row: the doors.
    if (byDoubleClick) {
        // With three entries row 1 is also log entry 1, whichever end is counted from.
        doubleClickRow(view, 1);
    } else {
        selectRow(view, 1);
        view.form()->btnAcknowledge->click();
    }
    QCOMPARE(capture.count(QtInfoMsg, QStringLiteral("Alarm acknowledged by %1: Doors open").arg(who)), 1);
    // The neighbours are checked as well: neither may be acknowledged along with the row.
    QCOMPARE(log.entry(1).acknowledgedBy, who);
    QVERIFY(log.entry(0).acknowledgedBy.isEmpty());
    QVERIFY(log.entry(2).acknowledgedBy.isEmpty());
    QCOMPARE(cell(view, 1, AlarmTableModel::AcknowledgedBy), who);
    QCOMPARE(cell(view, 1, AlarmTableModel::AcknowledgedAt), AlarmTableModel::timeText(log.entry(1).acknowledgedAt));
    QCOMPARE(cell(view, 1, AlarmTableModel::State), QStringLiteral("Active, acknowledged"));
    QCOMPARE(tabs.tabText(0), QStringLiteral("Alarms (2)"));

    // Again on the same row: nothing more.
    selectRow(view, 1);
    // A second acknowledgement must not write another line, so the count below stays at 1.
    view.form()->btnAcknowledge->click();
    QCOMPARE(capture.count(QtInfoMsg, QStringLiteral("Alarm acknowledged by %1: Doors open").arg(who)), 1);

    // Takes the two that are left, and the tab's text loses its number.
    view.form()->btnAcknowledgeAll->click();
    QCOMPARE(capture.count(QtInfoMsg, QStringLiteral("Alarm acknowledged by %1: Head Too Hot").arg(who)), 1);
    QCOMPARE(capture.count(QtInfoMsg, QStringLiteral("Alarm acknowledged by %1: ESTOP ACTIVE").arg(who)), 1);
    QCOMPARE(tabs.tabText(0), QStringLiteral("Alarms"));
}

// The log is limited to three entries in memory, and the view must drop rows with it: after seven
// events, 5, 6 and 7 remain. Event 5 is then entry 0 and row 2.
void TestAlarmListView::followsTheBoundedRecord()
{
    QTemporaryDir dir;
    AlarmLog log(dir.path(), 3);
    AlarmListView view(&log);
    for (int i = 1; i <= 7; ++i)
        log.record(AlarmCatalogue::Move, QStringLiteral("event %1").arg(i));
    QCOMPARE(view.model()->rowCount(), 3);
    QCOMPARE(cell(view, 0, AlarmTableModel::Text), QStringLiteral("event 7"));
    QCOMPARE(cell(view, 2, AlarmTableModel::Text), QStringLiteral("event 5"));
    selectRow(view, 2);
    // Checks that row and entry still match after the oldest entries were dropped: the bottom row
    // must reach event 5.
    view.form()->btnAcknowledge->click();
    QCOMPARE(log.entry(0).text, QStringLiteral("event 5"));
    QVERIFY(log.entry(0).acknowledged());

    // Read back into a view that is already there.
    AlarmLog again(dir.path());
    AlarmListView second(&again);
    // Loaded after the view is made, so the model has to notice entries that appear all at once.
    again.load();
    // This log has the default limit and gets all seven back: the limit of three applied to the
    // entries in memory, not to what was stored.
    QCOMPARE(second.model()->rowCount(), 7);
    QCOMPARE(cell(second, 0, AlarmTableModel::Text), QStringLiteral("event 7"));
    // Row 2 is event 5 again. No user level was set on the first view, so the name stored is its
    // default, Operator.
    QCOMPARE(cell(second, 2, AlarmTableModel::AcknowledgedBy), QStringLiteral("Operator"));
}

namespace {

// The newest entry of a source; -1 for none.
int newestOf(const AlarmLog &log, const QString &source)
{
    // Searched from the end, because the log may hold older alarms of the same source from earlier
    // runs.
    for (int i = log.size() - 1; i >= 0; --i) {
        if (log.entry(i).source == source)
            return i;
    }
    return -1;
}

// An index holds only for one log at one moment; the id stays with the alarm through a restart, so
// the test looks the index up anew each time.
int indexOfId(const AlarmLog &log, const QString &id)
{
    for (int i = 0; i < log.size(); ++i) {
        if (log.entry(i).id == id)
            return i;
    }
    return -1;
}

// The configuration without the door bit: a safety input unknown.
QByteArray withoutDoorBit()
{
    // replace changes its object in place, so it works on a copy and the shared constant stays as
    // it is.
    return QByteArray(ProcessRig::StandardConfig).replace("<DOOR_STATUS_BIT>2\n", "");
}

} // namespace

// The rows vary who raises the alarm, where it is acknowledged, which of clearing and
// acknowledging comes first, and whether the program restarts in between. The box rows cover
// alarms that are acknowledged through their own message box.
void TestAlarmListView::lifecycleThroughTheWindow_data()
{
    QTest::addColumn<QString>("alarm");     // doors, laser, config
    QTest::addColumn<QString>("way");       // list, banner, box
    QTest::addColumn<bool>("clearFirst");   // cleared before it is acknowledged
    QTest::addColumn<bool>("restart");      // the program started again between the two
    QTest::newRow("doors: list, acknowledged then cleared") << "doors" << "list" << false << false;
    QTest::newRow("doors: list, cleared, restart, acknowledged") << "doors" << "list" << true << true;
    QTest::newRow("doors: banner, acknowledged, restart, cleared") << "doors" << "banner" << false << true;
    QTest::newRow("doors: banner, cleared then acknowledged") << "doors" << "banner" << true << false;
    QTest::newRow("laser trip: the Clear Fault box") << "laser" << "box" << false << false;
    QTest::newRow("safety input unknown: the Configuration box") << "config" << "box" << false << false;
}

void TestAlarmListView::lifecycleThroughTheWindow()
{
    QFETCH(QString, alarm);
    QFETCH(QString, way);
    QFETCH(bool, clearFirst);
    QFETCH(bool, restart);
    const QString source = alarm == QLatin1String("doors")   ? AlarmCatalogue::Doors
                           : alarm == QLatin1String("laser") ? AlarmCatalogue::LaserTrip
                                                             : AlarmCatalogue::Configuration;
    const auto makeRig = [&alarm] {
        return std::make_unique<WindowRig>(QByteArray(), QByteArray(), QStringList(),
                                           alarm == QLatin1String("config") ? withoutDoorBit() : ProcessRig::StandardConfig);
    };
    auto rig = makeRig();
    QVERIFY(rig->waitForPolling());
    AlarmLog *log = rig->window->alarmLog();
    // What earlier runs left is seen first: the alarm under test is then the one the banner shows.
    // Again before each look at the banner: tests beside this one share the sandbox's run
    // history, and a start that finds one of their runs open says so with an alarm of its own.
    const auto acknowledgeOthers = [&] {
        for (int i = 0; i < log->size(); ++i) {
            if (log->entry(i).source != source && !log->entry(i).acknowledged())
                log->acknowledge(i, QStringLiteral("Operator"));
        }
    };
    acknowledgeOthers();
    // Engineer level, once the window has set its first level (just after it is first shown).
    QTRY_VERIFY(rig->window->isVisible());
    QTest::qWait(200);
    rig->window->setEngineerMode();

    // Raised.
    if (alarm == QLatin1String("doors"))
        QVERIFY(rig->sim.control(QStringLiteral("door open")));
    else if (alarm == QLatin1String("laser"))
        QVERIFY(rig->sim.control(QStringLiteral("laser z")));
    QTRY_VERIFY_WITH_TIMEOUT(log->isActive(source) && !log->entry(newestOf(*log, source)).acknowledged(), 10000);
    const QString id = log->entry(newestOf(*log, source)).id;
    QCOMPARE(log->entry(indexOfId(*log, id)).state(), AlarmEntry::State::Active);
    acknowledgeOthers();
    QTRY_COMPARE(rig->window->banner()->shownIndex(), indexOfId(*log, id));
    QCOMPARE(rig->window->banner()->form()->lblBannerText->text(), log->entry(indexOfId(*log, id)).text);

    const auto restartProgram = [&](bool doorsStillOpen) {
        rig.reset();
        rig = makeRig();
        // A new board: the doors as they were, before its first status is read.
        if (doorsStillOpen)
            QVERIFY(rig->sim.control(QStringLiteral("door open")));
        QVERIFY(rig->waitForPolling());
        log = rig->window->alarmLog();
        QTRY_VERIFY(rig->window->isVisible());
        QTest::qWait(200);
        rig->window->setEngineerMode();
    };
    const auto clearIt = [&] {
        if (alarm == QLatin1String("doors"))
            QVERIFY(rig->sim.control(QStringLiteral("door closed")));
        QTRY_VERIFY_WITH_TIMEOUT(!log->isActive(source), 10000);
    };
    const auto acknowledgeIt = [&] {
        const int index = indexOfId(*log, id);
        QVERIFY(index >= 0);
        if (way == QLatin1String("list")) {
            selectRow(*rig->window->alarmView(), log->size() - 1 - index);
            rig->window->alarmView()->form()->btnAcknowledge->click();
        } else if (way == QLatin1String("banner")) {
            acknowledgeOthers();
            QTRY_COMPARE(rig->window->banner()->shownIndex(), index);
            rig->window->banner()->form()->btnBannerAcknowledge->click();
        } else if (alarm == QLatin1String("laser")) {
            QVERIFY(rig->sim.control(QStringLiteral("laser clear")));
            QTRY_VERIFY(rig->window->form()->btnEngClearFault->isEnabled());
            rig->window->form()->btnEngClearFault->click();
            QTRY_VERIFY(visibleBox(QStringLiteral("Clear Fault")));
            QMessageBox *box = visibleBox(QStringLiteral("Clear Fault"));
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == QLatin1String("Clear Fault"))
                    button->click();
            }
        } else {
            QTRY_VERIFY(visibleBox(QStringLiteral("Configuration Error")));
            visibleBox(QStringLiteral("Configuration Error"))->button(QMessageBox::Ok)->click();
        }
        QTRY_VERIFY(log->entry(indexOfId(*log, id)).acknowledged());
        QCOMPARE(log->entry(indexOfId(*log, id)).acknowledgedBy, QStringLiteral("Engineer"));
    };

    if (clearFirst) {
        clearIt();
        QCOMPARE(log->entry(indexOfId(*log, id)).state(), AlarmEntry::State::ClearedUnacknowledged);
        // Gone, still waiting: counted in the tab and shown on the banner.
        QVERIFY(log->awaitingAcknowledgement() >= 1);
        acknowledgeOthers();
        QCOMPARE(rig->window->banner()->shownIndex(), indexOfId(*log, id));
        if (restart)
            restartProgram(false);
        QCOMPARE(log->entry(indexOfId(*log, id)).state(), AlarmEntry::State::ClearedUnacknowledged);
        acknowledgeIt();
    } else {
        if (restart) {
            restartProgram(alarm == QLatin1String("doors"));
            QTRY_VERIFY(log->isActive(source));
            QCOMPARE(log->entry(newestOf(*log, source)).id, id);   // the same alarm goes on
        }
        acknowledgeIt();
        if (alarm != QLatin1String("laser"))   // the Clear Fault box acknowledges and clears it
            QCOMPARE(log->entry(indexOfId(*log, id)).state(), AlarmEntry::State::ActiveAcknowledged);
        if (alarm == QLatin1String("config")) {
            // The setting mended and the program started again: settled by its first answer.
            rig.reset();
            rig = std::make_unique<WindowRig>();
            QVERIFY(rig->waitForPolling());
            log = rig->window->alarmLog();
        }
        clearIt();
    }
    QCOMPARE(log->entry(indexOfId(*log, id)).state(), AlarmEntry::State::Normal);
    QVERIFY(rig->window->banner()->shownIndex() != indexOfId(*log, id));

    // As left, after the program is started again.
    const QDateTime acknowledgedAt = log->entry(indexOfId(*log, id)).acknowledgedAt;
    rig.reset();
    WindowRig again;
    AlarmLog *third = again.window->alarmLog();
    const int index = indexOfId(*third, id);
    QVERIFY(index >= 0);
    QCOMPARE(third->entry(index).state(), AlarmEntry::State::Normal);
    QCOMPARE(third->entry(index).acknowledgedBy, QStringLiteral("Engineer"));
    QCOMPARE(third->entry(index).acknowledgedAt.toMSecsSinceEpoch(), acknowledgedAt.toMSecsSinceEpoch());
    QCOMPARE(cell(*again.window->alarmView(), third->size() - 1 - index, AlarmTableModel::State), QStringLiteral("Normal"));
}

QTEST_MAIN(TestAlarmListView)
#include "tst_alarmlistview.moc"
