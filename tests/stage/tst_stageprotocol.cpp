// The stage command texts and the cutting of its answers.
#include "stage/StageProtocol.h"

#include <QtTest>

class TestStageProtocol : public QObject
{
    Q_OBJECT
private slots:
    void commandTexts_data();
    void commandTexts();
    void parameterText_data();
    void parameterText();
};

void TestStageProtocol::commandTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    using namespace StageProtocol;

    QTest::newRow("speed Y 25") << setAxisSpeed(1, 25) << "$B40125.00%";
    QTest::newRow("move Y 150") << moveAxisAbsolute(1, 150) << "$B601150.00%";
    QTest::newRow("two decimals of 12.5") << moveAxisAbsolute(0, 12.5f) << "$B60012.50%";
    QTest::newRow("negative position") << moveAxisAbsolute(2, -3) << "$B602-3.00%";
    QTest::newRow("single precision 77.3") << moveAxisAbsolute(2, static_cast<float>(77.3)) << "$B60277.30%";
    QTest::newRow("pins 12.5, short form") << moveZToPins(12.5) << "$B60212.5%";
    QTest::newRow("pins 12, no decimals") << moveZToPins(12) << "$B60212%";
    QTest::newRow("pins six significant digits") << moveZToPins(3.14159265) << "$B6023.14159%";
    QTest::newRow("jog Z 25") << jog(2, 25) << "$AB0225%";
    QTest::newRow("jog Y -45") << jog(1, -45) << "$AB01-45%";
    QTest::newRow("jog stop") << jog(2, 0) << "$AB020%";
    QTest::newRow("initialise X") << initializeAxis(0) << "$B500%";
    QTest::newRow("stop") << stopAllAxes() << "$B3%";
    QTest::newRow("status") << axisStatus() << "$C0%";
    QTest::newRow("N2 on") << n2Purge(true) << "$C701%";
    QTest::newRow("N2 off") << n2Purge(false) << "$C700%";
    QTest::newRow("vacuum on") << vacuum(true) << "$C801%";
    QTest::newRow("vacuum off") << vacuum(false) << "$C800%";
    QTest::newRow("joystick on") << enableJoystick() << "$BD%";
    QTest::newRow("joystick off") << disableJoystick() << "$BF%";
    QTest::newRow("connect") << stageConnect() << "$A9%";
}

void TestStageProtocol::commandTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestStageProtocol::parameterText_data()
{
    QTest::addColumn<QString>("response");
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<QString>("value");

    QTest::newRow("value") << "$DA106%300.00#" << true << "300.00";
    QTest::newRow("negative") << "$DA510%-12.5#" << true << "-12.5";
    QTest::newRow("one character") << "$DA106%3#" << true << "3";
    QTest::newRow("bare echo") << "$DA106#" << false << "";
    QTest::newRow("timed out") << "" << false << "";
}

void TestStageProtocol::parameterText()
{
    QFETCH(QString, response);
    QFETCH(bool, hasValue);
    QFETCH(QString, value);
    const auto text = StageProtocol::parameterText(response);
    QCOMPARE(text.has_value(), hasValue);
    if (hasValue)
        QCOMPARE(*text, value);
}

QTEST_MAIN(TestStageProtocol)
#include "tst_stageprotocol.moc"
