// What the plant reads of the tool: the state the tool's facts make, and the field names of the
// state and the values as the README's table gives them.
#include "plant/PlantModel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace PlantModel;

// QTest carries each row's Facts in a QVariant, so the type has to be declared to Qt here, at
// global scope and ahead of addColumn and QFETCH.
Q_DECLARE_METATYPE(PlantModel::Facts)

class TestPlantModel : public QObject
{
    Q_OBJECT
private slots:
    void theStateTheFactsMake_data();
    void theStateTheFactsMake();
    void theStatePayloadNamesTheRunOnlyWhileItIsUnderWay();
    void valuesNotReadYetAreNullAndEachGasLineHasItsOwnFields();
};

void TestPlantModel::theStateTheFactsMake_data()
{
    QTest::addColumn<Facts>("facts");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("reason");
    // Each set of facts is a copy of an earlier one with a little changed, so a change to idle or
    // run reaches the rows built from it.
    Facts idle;
    idle.boardAnswering = true;
    Facts run = idle;
    run.runUnderWay = true;
    run.recipe = QStringLiteral("etch.rcp");
    Facts busy = idle;
    busy.busy = true;
    // Copied from run, not idle: runUnderWay stays true, so the row passes only if the emergency
    // stop outranks the run. The silent board below is built the same way.
    Facts estop = run;
    estop.emergencyStop = true;
    Facts fault = idle;
    fault.fault = true;
    fault.faultText = QStringLiteral("Laser sensor tripped on Z");
    Facts silent = run;
    silent.boardAnswering = false;
    QTest::newRow("idle") << idle << "NotExecuting" << "Processing" << "";
    QTest::newRow("a run") << run << "Executing" << "Processing" << "";
    QTest::newRow("the plasma or the stage at work outside a run") << busy << "Executing" << "Processing" << "";
    // What holds the tool wins over what it was doing.
    QTest::newRow("emergency stop in a run") << estop << "OutOfService" << "Processing" << "Emergency stop pressed";
    QTest::newRow("a fault") << fault << "OutOfService" << "Processing" << "Laser sensor tripped on Z";
    QTest::newRow("no board, in a run") << silent << "NotAvailable" << "None" << "no answer from the board";
}

void TestPlantModel::theStateTheFactsMake()
{
    QFETCH(Facts, facts);
    QFETCH(QString, state);
    QFETCH(QString, mode);
    QFETCH(QString, reason);
    const QJsonObject o = statePayload(stateOf(facts));
    QCOMPARE(o.value(QStringLiteral("MachineryItemState")).toString(), state);
    QCOMPARE(o.value(QStringLiteral("MachineryOperationMode")).toString(), mode);
    // A missing field also reads as an empty string, so the rows without a reason pass whether the
    // field is empty or left out.
    QCOMPARE(o.value(QStringLiteral("tarvex:Reason")).toString(), reason);
    // The model's numbers beside the names.
    static const QStringList states{"NotAvailable", "OutOfService", "NotExecuting", "Executing"};
    // A name's place in its list is its number, so the order matters: Maintenance and Setup are in
    // no row, yet they hold places 1 and 2 and make Processing 3.
    static const QStringList modes{"None", "Maintenance", "Setup", "Processing"};
    QCOMPARE(o.value(QStringLiteral("MachineryItemStateNumber")).toInt(), states.indexOf(state));
    QCOMPARE(o.value(QStringLiteral("MachineryOperationModeNumber")).toInt(), modes.indexOf(mode));
    // Checked both ways: the sub-state must be there for NotExecuting and absent for the other
    // states.
    QCOMPARE(o.contains(QStringLiteral("NotExecutingSubState")), state == QLatin1String("NotExecuting"));
}

void TestPlantModel::theStatePayloadNamesTheRunOnlyWhileItIsUnderWay()
{
    Facts f;
    f.boardAnswering = true;
    // Recipe and batch are set while no run is under way, as leftovers that must not show in the
    // payload.
    f.recipe = QStringLiteral("left over.rcp");
    f.batchId = QStringLiteral("LOT-1");
    QCOMPARE(statePayload(stateOf(f)).value(QStringLiteral("tarvex:Recipe")).toString(), QString());
    f.runUnderWay = true;
    const QJsonObject o = statePayload(stateOf(f));
    QCOMPARE(o.value(QStringLiteral("tarvex:Recipe")).toString(), QStringLiteral("left over.rcp"));
    QCOMPARE(o.value(QStringLiteral("tarvex:BatchId")).toString(), QStringLiteral("LOT-1"));
    // A change of batch alone is a change of state (published at once).
    Facts other = f;
    // Only the batch differs, so the two states compare unequal only if stateOf carries it and the
    // comparison looks at it.
    other.batchId = QStringLiteral("LOT-2");
    QVERIFY(stateOf(f) != stateOf(other));
}

void TestPlantModel::valuesNotReadYetAreNullAndEachGasLineHasItsOwnFields()
{
    Monitoring m;
    m.forwardW = 300;
    // Line number, name, flow, setpoint. The number makes the field name, not the place in the
    // list: the second entry gives MFC3.
    m.gases = {{1, QStringLiteral("Argon"), 9.8, 10}, {3, QStringLiteral("MFC 3"), 0, 0}};
    const QJsonObject o = monitoringPayload(m);
    QCOMPARE(o.value(QStringLiteral("PlasmaJet/PlasmaJetPower")).toDouble(), 300.0);
    // For a missing key value() gives Undefined, which is not Null, so this also fails if the
    // field is left out.
    QVERIFY(o.value(QStringLiteral("PlasmaGenerator/tarvex:ReflectedPower")).isNull());
    QVERIFY(o.value(QStringLiteral("tarvex:Stage/X")).isNull());   // a stage not initialised
    QVERIFY(o.contains(QStringLiteral("tarvex:Stage/X")));         // but the field is there
    QCOMPARE(o.value(QStringLiteral("GasSystem/MFC1/GasFlow")).toDouble(), 9.8);
    QCOMPARE(o.value(QStringLiteral("GasSystem/MFC1/tarvex:GasFlowSetpoint")).toDouble(), 10.0);
    QCOMPARE(o.value(QStringLiteral("GasSystem/MFC1/tarvex:GasName")).toString(), QStringLiteral("Argon"));
    QCOMPARE(o.value(QStringLiteral("GasSystem/MFC3/tarvex:GasName")).toString(), QStringLiteral("MFC 3"));
    QVERIFY(!o.contains(QStringLiteral("GasSystem/MFC2/GasFlow")));   // not fitted
    // Read values to the thousandth: a subtracted offset's float noise is not sent.
    m.z = 77.3 - 80.0;
    // The subtraction gives a hair off -2.7. The closing comma matters: without it -2.7000… would
    // match too. It also needs another key to follow in QJsonObject's sorted order.
    QVERIFY(QJsonDocument(monitoringPayload(m)).toJson(QJsonDocument::Compact).contains("\"tarvex:Stage/Z\":-2.7,"));
    Monitoring changed = m;
    // Changes one flow inside the list, so the comparison has to reach into each gas line.
    changed.gases[1].flow = 0.1;
    QVERIFY(changed != m);
}

QTEST_GUILESS_MAIN(TestPlantModel)
#include "tst_plantmodel.moc"
