// Who is at the panel: the idle limit as the site sets it, and engineer level ending by itself
// when nobody touches the panel, however it is left.
#include "support/LogCapture.h"

#include "ui/OperatorSession.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestOperatorSession : public QObject
{
    Q_OBJECT
private slots:
    void idleLimitFromTheSetting_data();
    void idleLimitFromTheSetting();
    void engineerLevelEndsWithoutInput();
    void inputKeepsEngineerLevel();
};

void TestOperatorSession::idleLimitFromTheSetting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("problem");
    QTest::newRow("missing") << "" << 600 << false;
    QTest::newRow("five minutes") << "300" << 300 << false;
    QTest::newRow("shortest") << "5" << 5 << false;
    QTest::newRow("longest") << "28800" << 28800 << false;
    QTest::newRow("too short") << "4" << 600 << true;
    QTest::newRow("zero (never)") << "0" << 600 << true;
    QTest::newRow("negative") << "-60" << 600 << true;
    QTest::newRow("over 8 h") << "28801" << 600 << true;
    QTest::newRow("not a number") << "10min" << 600 << true;
}

void TestOperatorSession::idleLimitFromTheSetting()
{
    QFETCH(QString, text);
    QFETCH(int, seconds);
    QFETCH(bool, problem);
    QString said;
    QCOMPARE(OperatorSession::idleSecondsFrom(text, &said), seconds);
    QCOMPARE(!said.isEmpty(), problem);
    if (problem)
        QVERIFY(said.startsWith(QStringLiteral("AUTO_LOGOFF_S ") + text.trimmed()));
}

void TestOperatorSession::engineerLevelEndsWithoutInput()
{
    LogCapture log;
    OperatorSession session;
    QSignalSpy levels(&session, &OperatorSession::levelChanged);
    QSignalSpy idle(&session, &OperatorSession::loggedOffIdle);
    session.setIdleSeconds(OperatorSession::MinimumIdleSeconds);
    session.logOn();
    QVERIFY(session.engineer());
    QTRY_VERIFY_WITH_TIMEOUT(!session.engineer(), 8000);
    QCOMPARE(idle.size(), 1);
    QCOMPARE(idle.at(0).at(0).toString(), QStringLiteral("Engineer level ended after 5 s without input: operator level"));
    QCOMPARE(levels.size(), 2);
    QCOMPARE(levels.at(1).at(0).toBool(), false);
    QVERIFY(log.texts(QtInfoMsg).contains(QStringLiteral("Log off: Engineer level ended after 5 s without input: operator level")));
    // Nothing more once at operator level, and the next log-on starts the count again.
    QTest::qWait(200);
    QCOMPARE(idle.size(), 1);
}

void TestOperatorSession::inputKeepsEngineerLevel()
{
    OperatorSession session;
    session.setIdleSeconds(OperatorSession::MinimumIdleSeconds);
    QPushButton somewhere(QStringLiteral("Somewhere"));
    somewhere.show();
    QVERIFY(QTest::qWaitForWindowExposed(&somewhere));
    session.logOn();
    // Touches every 2 s for 9 s (beyond the 5 s limit): still engineer level, then it ends 5 s
    // after the last one.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 9000) {
        QTest::qWait(2000);
        QVERIFY(session.engineer());
        QTest::mouseClick(&somewhere, Qt::LeftButton);
    }
    QVERIFY(session.engineer());
    const qint64 last = clock.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(!session.engineer(), 8000);
    QVERIFY2(clock.elapsed() - last >= 4500, qPrintable(QString::number(clock.elapsed() - last)));
    // A Log Off ends it at once, and is no idle log-off.
    session.logOn();
    QSignalSpy idle(&session, &OperatorSession::loggedOffIdle);
    QSignalSpy said(&session, &OperatorSession::levelSaid);
    session.logOff();
    QVERIFY(!session.engineer());
    session.logOff();   // at operator level already (a refused password): nothing to say
    QCOMPARE(said.size(), 1);
    QCOMPARE(said.at(0).at(0).toString(), QStringLiteral("Log off: operator level"));
    QTest::qWait(5500);
    QCOMPARE(idle.size(), 0);
}

QTEST_MAIN(TestOperatorSession)
#include "tst_operatorsession.moc"
