/*
 * Checks that a MainLoop first ticks an interval after start() and goes on until stop(), counting
 * its signal with a QSignalSpy while the test's waits run the event loop.
 */
#include "core/MainLoop.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

class TestMainLoop : public QObject
{
    Q_OBJECT
private slots:
    void startReturnsAtOnceAndTicksAnIntervalLater();
    void ticksEveryIntervalUntilStopped();
};

void TestMainLoop::startReturnsAtOnceAndTicksAnIntervalLater()
{
    MainLoop loop;
    QCOMPARE(loop.interval(), 100);
    QSignalSpy ticks(&loop, &MainLoop::runMainStateMachine);
    QElapsedTimer clock;
    clock.start();
    loop.start();
    QCOMPARE(ticks.count(), 0);   // no event loop of its own to wait in
    QVERIFY(ticks.wait(1000));
    // The bound lies 10 ms under the interval, so a slightly early tick passes.
    QVERIFY2(clock.elapsed() >= 90, qPrintable(QString::number(clock.elapsed())));
    loop.stop();
}

void TestMainLoop::ticksEveryIntervalUntilStopped()
{
    MainLoop loop;
    loop.setInterval(20);
    QCOMPARE(loop.interval(), 20);
    QSignalSpy ticks(&loop, &MainLoop::runMainStateMachine);
    loop.start();
    QTRY_VERIFY(ticks.count() >= 5);
    loop.stop();
    const int stoppedAt = ticks.count();
    // Five intervals of 20 ms, in which a timer still running would show.
    QTest::qWait(100);
    QCOMPARE(ticks.count(), stoppedAt);
}

QTEST_MAIN(TestMainLoop)
#include "tst_mainloop.moc"
