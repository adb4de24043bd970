// The alarm banner: what it shows first, its look (plain unless something needs attention), the
// next step it names for each hazard and what the tool waits for, and the alarm's sound.
#include "support/ConfigFile.h"

#include "records/AlarmCatalogue.h"
#include "records/AlarmLog.h"
#include "records/RecoveryAdvice.h"
#include "ui/AlarmBanner.h"
#include "ui/AlarmSound.h"
#include "ui_AlarmBanner.h"

#include <QTemporaryDir>
#include <QtTest>

class TestAlarmBanner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("SDL_AUDIODRIVER", "dummy"); }
    void showsWhatNeedsAttention();
    void ageText_data();
    void ageText();
    void nextStep_data();
    void nextStep();
    void soundsForANewHighPriorityAlarm();
};

void TestAlarmBanner::showsWhatNeedsAttention()
{
    QTemporaryDir dir;
    AlarmLog log(dir.path());
    AlarmBanner banner(&log);
    Ui::AlarmBanner *f = banner.form();
    // Nothing: plain, nothing to acknowledge.
    QCOMPARE(f->lblBannerText->text(), QStringLiteral("No alarm needs attention"));
    QVERIFY(!f->btnBannerAcknowledge->isEnabled());
    QVERIFY(!banner.styleSheet().contains(QLatin1String("#frameAlarmBanner { background-color")));
    // A message is no alarm: still plain.
    log.record(AlarmCatalogue::Refusal, QStringLiteral("Not started: doors open"));
    QCOMPARE(banner.shownIndex(), -1);

    log.record(AlarmCatalogue::Move, QStringLiteral("Move interrupted: Y stopped at 60.50, target 142.00"));
    QCOMPARE(f->lblBannerText->text(), QStringLiteral("Move interrupted: Y stopped at 60.50, target 142.00"));
    QCOMPARE(f->lblBannerPriority->text(), QStringLiteral("MEDIUM"));
    QVERIFY(banner.styleSheet().contains(QLatin1String("rgb(255, 191, 0)")));
    QCOMPARE(f->lblBannerCount->text(), QString());

    banner.setSituation([] {
        RecoveryAdvice::Situation s;
        s.doorsOpen = true;
        return s;
    });
    log.raise(AlarmCatalogue::Doors, QStringLiteral("Doors open"));
    QCOMPARE(f->lblBannerText->text(), QStringLiteral("Doors open"));
    QCOMPARE(f->lblBannerPriority->text(), QStringLiteral("HIGH"));
    QVERIFY(f->lblBannerNext->text().contains(QLatin1String("Close the doors")));
    QVERIFY(banner.styleSheet().contains(QLatin1String("rgb(204, 0, 0)")));
    QCOMPARE(f->lblBannerCount->text(), QStringLiteral("2 need attention"));
    QVERIFY(f->lblBannerAge->text().endsWith(QLatin1String(" ago")));

    // Acknowledged on the banner, by the user level it is in: still shown while the doors stand
    // open (pale now), and the medium one waits behind it.
    banner.setUserLevel(QStringLiteral("Engineer"));
    f->btnBannerAcknowledge->click();
    QCOMPARE(log.entry(2).acknowledgedBy, QStringLiteral("Engineer"));
    QCOMPARE(banner.shownIndex(), 2);
    QVERIFY(!f->btnBannerAcknowledge->isEnabled());
    QVERIFY(banner.styleSheet().contains(QLatin1String("rgb(255, 205, 205)")));
    log.clear(AlarmCatalogue::Doors);
    QCOMPARE(banner.shownIndex(), 1);
    f->btnBannerAcknowledge->click();
    QCOMPARE(banner.shownIndex(), -1);
    QCOMPARE(f->lblBannerText->text(), QStringLiteral("No alarm needs attention"));
    QVERIFY(!banner.styleSheet().contains(QLatin1String("#frameAlarmBanner { background-color")));
    // Every alarm seen and gone, the tool waiting for Reset: said all the same.
    banner.setSituation([] {
        RecoveryAdvice::Situation s;
        s.resetNeededFor = QStringLiteral("the laser trip");
        return s;
    });
    QCOMPARE(f->lblBannerText->text(), QStringLiteral("The stage waits for Reset"));
    QCOMPARE(f->lblBannerNext->text(), QStringLiteral("Press Reset to re-initialise the stage (stopped for: the laser trip)"));
    QVERIFY(!f->btnBannerAcknowledge->isEnabled());

    // Reconnect only while the line is down.
    banner.show();
    QVERIFY(!f->btnBannerReconnect->isVisible());
    banner.setLinkDown(true);
    QVERIFY(f->btnBannerReconnect->isVisible());
    QSignalSpy reconnect(&banner, &AlarmBanner::reconnectRequested);
    f->btnBannerReconnect->click();
    QCOMPARE(reconnect.count(), 1);
}

void TestAlarmBanner::ageText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("now") << qint64(0) << "0 s";
    QTest::newRow("a clock that went back") << qint64(-5) << "0 s";
    QTest::newRow("seconds") << qint64(59) << "59 s";
    QTest::newRow("minutes") << qint64(61) << "1 min";
    QTest::newRow("an hour and some") << qint64(3600 + 5 * 60 + 30) << "1 h 05 min";
    QTest::newRow("a shift") << qint64(9 * 3600) << "9 h 00 min";
}

void TestAlarmBanner::ageText()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(AlarmBanner::ageText(seconds), text);
}

void TestAlarmBanner::nextStep_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<QString>("situation");   // what the tool is in, in words: doors (open), reset (awaited),
                                              // afterdoors (the door sequence waits), link (down), estop
    QTest::addColumn<QString>("starts");      // the step shown starts so
    QTest::newRow("emergency stop pressed") << AlarmCatalogue::EmergencyStop << true << false << "estop"
                                            << "Release the emergency stop";
    QTest::newRow("emergency stop released") << AlarmCatalogue::EmergencyStop << false << false << "reset"
                                             << "Press Reset to re-initialise the stage";
    QTest::newRow("doors open at rest") << AlarmCatalogue::Doors << true << false << "doors" << "Close the doors";
    QTest::newRow("doors open under a moving stage") << AlarmCatalogue::Doors << true << false << "doors reset"
                                                     << "Close the doors, then press Reset";
    QTest::newRow("doors closed, the door abort latched")
        << AlarmCatalogue::Doors << true << true << "afterdoors"
        << "Doors closed: press Reset to re-initialise the stage (it then goes to the load position)";
    QTest::newRow("doors closed at rest") << AlarmCatalogue::Doors << false << false << "" << "Acknowledge it";
    QTest::newRow("abort") << AlarmCatalogue::Abort << true << false << "reset" << "Remove the cause on the tool";
    QTest::newRow("abort gone") << AlarmCatalogue::Abort << false << true << "reset" << "Press Reset";
    QTest::newRow("laser trip") << AlarmCatalogue::LaserTrip << true << false << "reset"
                                << "Check the substrate and the head, then press Clear Fault";
    QTest::newRow("seized axis") << AlarmCatalogue::SeizedAxis << true << false << "" << "Free the axis";
    QTest::newRow("link down") << AlarmCatalogue::Link << true << false << "link"
                               << "Check the board's cable and power: reconnecting (next try in 4 s), or press Reconnect";
    QTest::newRow("link down, the alarm seen") << AlarmCatalogue::Link << true << true << "link" << "Check the board's cable";
    QTest::newRow("answers out of step") << AlarmCatalogue::Link << true << false << "" << "The board's answers are out of step";
    QTest::newRow("link back") << AlarmCatalogue::Link << false << false << "reset" << "Press Reset";
    QTest::newRow("slow board") << AlarmCatalogue::SlowBoard << true << false << "" << "Check the line to the board";
    QTest::newRow("a safety input unknown") << AlarmCatalogue::Configuration << true << false << ""
                                            << "Set the status bits in default.cfg";
    QTest::newRow("move failed") << AlarmCatalogue::Move << false << false << "" << "Check the stage; Reset";
}

void TestAlarmBanner::nextStep()
{
    QFETCH(QString, source);
    QFETCH(bool, active);
    QFETCH(bool, acknowledged);
    QFETCH(QString, situation);
    QFETCH(QString, starts);
    AlarmEntry alarm;
    alarm.source = source;
    alarm.active = active;
    alarm.event = source == AlarmCatalogue::Move;
    if (acknowledged)
        alarm.acknowledgedBy = QStringLiteral("Operator");
    const QStringList words = situation.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    RecoveryAdvice::Situation s;
    if (words.contains(QLatin1String("reset")))
        s.resetNeededFor = QStringLiteral("doors open");
    s.doorsOpen = words.contains(QLatin1String("doors"));
    s.resetAfterDoors = words.contains(QLatin1String("afterdoors"));
    s.linkDown = words.contains(QLatin1String("link"));
    s.reconnectSeconds = s.linkDown ? 4 : -1;
    s.estopPressed = words.contains(QLatin1String("estop"));
    const QString step = RecoveryAdvice::next(alarm, s);
    QVERIFY2(step.startsWith(starts), qPrintable(step));
}

void TestAlarmBanner::soundsForANewHighPriorityAlarm()
{
    QTemporaryDir dir;
    {
        ConfigFile config("");
        AlarmLog log(dir.path());
        AlarmSound sound(&log, Configuration());
        QVERIFY(sound.enabled());
        log.record(AlarmCatalogue::Move, QStringLiteral("Move interrupted"));
        log.raise(AlarmCatalogue::EmergencyStop, QStringLiteral("ESTOP ACTIVE"));
        QTRY_COMPARE(sound.played(), 1);   // the high one only
        QVERIFY(sound.queuedBytes() > 0);  // handed to the device
        log.raise(AlarmCatalogue::EmergencyStop, QStringLiteral("ESTOP ACTIVE"));   // the same one, still
        QTest::qWait(100);
        QCOMPARE(sound.played(), 1);
    }
    ConfigFile quiet("<ALARM_SOUND>0\n");
    AlarmLog log(dir.path());
    AlarmSound sound(&log, Configuration());
    QVERIFY(!sound.enabled());
    log.raise(AlarmCatalogue::Doors, QStringLiteral("Doors open"));
    QTest::qWait(100);
    QCOMPARE(sound.played(), 0);
}

QTEST_MAIN(TestAlarmBanner)
#include "tst_alarmbanner.moc"
