// How the window writes numbers and the time of day.
#include "core/Format.h"

#include <QtTest>

class TestFormat : public QObject
{
    Q_OBJECT
private slots:
    void clock_data();
    void clock();
};

void TestFormat::clock_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("shown");
    // An hour below ten gets no leading zero, a minute below ten does.
    QTest::newRow("minutes under ten") << QTime(7, 8) << "7:08 am Fri Dec 18 2026";
    // Hour 0 is written as 12 with am, not as 0.
    QTest::newRow("just after midnight") << QTime(0, 5) << "12:05 am Fri Dec 18 2026";
    QTest::newRow("noon") << QTime(12, 0) << "12:00 pm Fri Dec 18 2026";
    // The seconds are dropped, not rounded: 23:59:59 stays 11:59 pm of the same day.
    QTest::newRow("the evening") << QTime(23, 59, 59) << "11:59 pm Fri Dec 18 2026";
}

void TestFormat::clock()
{
    QFETCH(QTime, time);
    QFETCH(QString, shown);
    QCOMPARE(clockText(QDateTime(QDate(2026, 12, 18), time)), shown);
}

QTEST_APPLESS_MAIN(TestFormat)
#include "tst_format.moc"
