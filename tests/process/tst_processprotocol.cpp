// The process command texts and the cutting of the board's status and abort answers.
#include "process/ProcessProtocol.h"

#include <QtTest>

#include <limits>

using namespace ProcessProtocol;

// Checks the text codec of the process board: outgoing commands must match to the character, and
// incoming status and abort answers must be cut into values or refused. Qt Test runs each slot
// ending in _data first and then its namesake once per row, handing the columns over by name and
// type. The parsers are fed literal strings, so no board or rig is needed. Refusal shows as an
// empty optional, or for abort answers as a kind beside the code.
class TestProcessProtocol : public QObject
{
    Q_OBJECT
private slots:
    void commandTexts_data();
    void commandTexts();
    void statusValues_data();
    void statusValues();
    void statusWords();
    void abortCodes_data();
    void abortCodes();
    void truncation();
};

void TestProcessProtocol::commandTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The channel takes two digits and the flow is padded to five characters with two decimals: 4
    // and 7.25 give 04 and 07.25. At 100 the flow grows to six characters.
    QTest::newRow("MFC 4 at 7.25") << mfcSetpoint(4, 7.25) << "$410407.25%";
    QTest::newRow("MFC 2 at 5.5") << mfcSetpoint(2, 5.5) << "$410205.50%";
    QTest::newRow("MFC 1 at 100") << mfcSetpoint(1, 100) << "$4101100.00%";
    QTest::newRow("5 W") << rfSetpoint(5) << "$420005%";
    QTest::newRow("300 W") << rfSetpoint(300) << "$420300%";
    QTest::newRow("1200 W") << rfSetpoint(1200) << "$421200%";
    QTest::newRow("tuner 50") << tunerSetpoint(50) << "$430050%";
    QTest::newRow("auto-tune on") << autoTune(true) << "$8601%";
    QTest::newRow("auto-tune off") << autoTune(false) << "$8600%";
    QTest::newRow("run") << runRecipe(true) << "$8701%";
    QTest::newRow("stop") << runRecipe(false) << "$8700%";
    QTest::newRow("handshake on") << handshake(true) << "$1E01%";
    QTest::newRow("handshake off") << handshake(false) << "$1E00%";
    // Unlike the recipe setpoint, the direct flow is not padded: channel 3 at 2.5 is 03 followed
    // by 2.50.
    QTest::newRow("direct flow") << directFlow(3, 2.5) << "$82032.50%";
    QTest::newRow("lamp 50") << lampLevel(50) << "$C950.0%";
    QTest::newRow("lamp off") << lampLevel(0) << "$C90.0%";
    QTest::newRow("tower red") << *lightTower(LightState::Red) << "$CB01%";
    QTest::newRow("tower yellow") << *lightTower(LightState::Yellow) << "$CB02%";
    QTest::newRow("tower green") << *lightTower(LightState::Green) << "$CB03%";
}

void TestProcessProtocol::commandTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
    // Off has no command text, so callers must test the optional before they dereference it as the
    // tower rows do.
    QVERIFY(!lightTower(LightState::Off));
}

void TestProcessProtocol::statusValues_data()
{
    QTest::addColumn<QString>("response");
    QTest::addColumn<bool>("hasValues");
    // Exactly thirteen fields must follow the status word; the rows below take one away and add
    // one.
    const QString fields13 = QStringLiteral(";47.50;298.7;6;1;10.00;5.00;0.00;0.00;0.00;0.00;31.5;0;0");
    QTest::newRow("thirteen fields") << QStringLiteral("$910001") + fields13 + QLatin1Char('#') << true;
    QTest::newRow("twelve fields") << QStringLiteral("$910001;47.50;298;6;1;10.00;5.00;0.00;0.00;0.00;0.00;31.5;0#")
                                   << false;
    QTest::newRow("fourteen fields") << QStringLiteral("$910001") + fields13 + QStringLiteral(";9#") << false;
    QTest::newRow("word only") << QStringLiteral("$910001#") << false;
    QTest::newRow("timed out") << QString() << false;
}

void TestProcessProtocol::statusValues()
{
    QFETCH(QString, response);
    QFETCH(bool, hasValues);
    // The qualifier is needed: inside this class the plain name finds the test slot, not the
    // parser.
    const auto values = ProcessProtocol::statusValues(response);
    QCOMPARE(values.has_value(), hasValues);
    if (!hasValues)
        return;
    QCOMPARE(values->tunerPosition, 47.5);
    QCOMPARE(values->forwardWatts, 298);   // the fraction is dropped
    QCOMPARE(values->reflectedWatts, 6);
    QVERIFY(values->yellow);
    QCOMPARE(values->flows[0], 10.0);
    QCOMPARE(values->flows[1], 5.0);
    QCOMPARE(values->temperature, 31.5);
}

void TestProcessProtocol::statusWords()
{
    // The word is read even when the fields after it are too few for statusValues(). -1 lies
    // outside the range of four hexadecimal digits, so a refusal cannot pass for a word.
    QCOMPARE(statusWord(QStringLiteral("$9100FF;1#")).value_or(-1), 0xFF);
    QCOMPARE(statusWord(QStringLiteral("$91ABCD#")).value_or(-1), 0xABCD);
    QVERIFY(!statusWord(QStringLiteral("$91ZZ00#")));
    QVERIFY(!statusWord(QString()));
}

void TestProcessProtocol::abortCodes_data()
{
    QTest::addColumn<QString>("response");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    QTest::newRow("door") << "$8B000B#" << int(AbortAnswer::Code) << 11;
    // Code 0 also comes with both failure kinds below, so only the kind tells "no abort" from an
    // unreadable answer.
    QTest::newRow("none") << "$8B0000#" << int(AbortAnswer::Code) << 0;
    QTest::newRow("unknown") << "$8B00FF#" << int(AbortAnswer::Code) << 255;
    QTest::newRow("not hexadecimal") << "$8B00G1#" << int(AbortAnswer::NotANumber) << 0;
    QTest::newRow("bare echo") << "$8B#" << int(AbortAnswer::TooShort) << 0;
    QTest::newRow("seven characters") << "$8B000#" << int(AbortAnswer::TooShort) << 0;
}

void TestProcessProtocol::abortCodes()
{
    QFETCH(QString, response);
    QFETCH(int, kind);
    QFETCH(int, code);
    const AbortReading reading = abortCode(response);
    QCOMPARE(int(reading.kind), kind);
    QCOMPARE(reading.code, code);
}

void TestProcessProtocol::truncation()
{
    QCOMPARE(truncatedToInt(149.9), 149);
    // Truncation goes towards zero: -2.7 gives -2, where rounding down would give -3.
    QCOMPARE(truncatedToInt(-2.7), -2);
    QCOMPARE(truncatedToInt(std::numeric_limits<double>::quiet_NaN()), 0);
    // Converting a double beyond the int range is undefined in C++, so the helper has to clamp
    // before it casts.
    QCOMPARE(truncatedToInt(1e300), std::numeric_limits<int>::max());
}

QTEST_MAIN(TestProcessProtocol)
#include "tst_processprotocol.moc"
