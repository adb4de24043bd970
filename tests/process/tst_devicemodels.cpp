// The device models: which setters always announce, which only on change, and what they store.
#include "process/AbortCodeMessages.h"
#include "process/devices/LightTower.h"
#include "process/devices/MFC.h"
#include "process/devices/PWR.h"
#include "process/devices/PlasmaHead.h"
#include "process/devices/Tuner.h"

#include <QSignalSpy>
#include <QtTest>

#include <limits>

namespace {

// How often the signal fires when the same call is made twice.
template<typename Object, typename Signal, typename Call>
int emissionsOfTwoCalls(Object *object, Signal signal, Call call)
{
    QSignalSpy spy(object, signal);
    call();
    call();
    return spy.count();
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

class TestDeviceModels : public QObject
{
    Q_OBJECT
private slots:
    void setpointsAnnounceEveryCall();
    void measuredValuesAnnounceOnlyChanges();
    void notANumberIsAlwaysReplaced();
    void valuesFromTheBoardOnlyUpdateTheViews();
    void powerFromTheBoardDropsItsFraction();
    void newModelsStartAsDocumented();
    void textGettersUseTwoDecimals();
    void lightTowerAnnouncesEveryState();
    void abortTable_data();
    void abortTable();
};

void TestDeviceModels::setpointsAnnounceEveryCall()
{
    MFC mfc(3);
    PWR pwr;
    Tuner tuner(1);
    PlasmaHead head;
    QCOMPARE(emissionsOfTwoCalls(&mfc, &MFC::recipeFlowChanged, [&] { mfc.setRecipeFlow(5.0); }), 2);
    QCOMPARE(emissionsOfTwoCalls(&mfc, &MFC::recipeFlowRead, [&] { mfc.setRecipeFlowFromController(5.0); }), 2);
    QCOMPARE(emissionsOfTwoCalls(&mfc, &MFC::rangeChanged, [&] { mfc.setRange(20.0); }), 2);
    QCOMPARE(emissionsOfTwoCalls(&mfc, &MFC::defaultRecipeChanged, [&] { mfc.setDefaultRecipe(1.0); }), 2);
    QCOMPARE(emissionsOfTwoCalls(&pwr, &PWR::recipeWattsChanged, [&] { pwr.setRecipeWatts(300); }), 2);
    QCOMPARE(emissionsOfTwoCalls(&pwr, &PWR::recipeWattsRead, [&] { pwr.setRecipeWattsFromController(300); }), 2);
    QCOMPARE(emissionsOfTwoCalls(&pwr, &PWR::defaultRecipeChanged, [&] { pwr.setDefaultRecipe(300); }), 2);
    QCOMPARE(emissionsOfTwoCalls(&tuner, &Tuner::recipePositionChanged, [&] { tuner.setRecipePosition(50); }), 2);
    QCOMPARE(emissionsOfTwoCalls(&tuner, &Tuner::recipePositionRead,
                                 [&] { tuner.setRecipePositionFromController(50); }), 2);
    QCOMPARE(emissionsOfTwoCalls(&tuner, &Tuner::defaultRecipeChanged, [&] { tuner.setDefaultRecipe(50); }), 2);
    QCOMPARE(emissionsOfTwoCalls(&tuner, &Tuner::autoTuneChanged, [&] { tuner.setAutoTune(true); }), 2);
    QCOMPARE(emissionsOfTwoCalls(&tuner, &Tuner::autoTuneRead, [&] { tuner.setAutoTuneFromController(true); }), 2);
    QCOMPARE(emissionsOfTwoCalls(&head, &PlasmaHead::headTemperatureChanged, [&] { head.setTemperature(25); }), 2);
    QCOMPARE(emissionsOfTwoCalls(&head, &PlasmaHead::headSlitLengthChanged, [&] { head.setSlitLength(30); }), 2);
    QCOMPARE(emissionsOfTwoCalls(&head, &PlasmaHead::headSlitWidthChanged, [&] { head.setSlitWidth(2); }), 2);

    // The arguments carry the device's number and the new value.
    QSignalSpy flow(&mfc, &MFC::recipeFlowChanged);
    mfc.setRecipeFlow(7.25);
    QCOMPARE(flow.takeFirst(), (QVariantList{3, 7.25}));
    QSignalSpy toggled(&tuner, &Tuner::autoTuneChanged);
    tuner.toggleAutoTune();
    QCOMPARE(toggled.takeFirst(), (QVariantList{1, false}));
    QVERIFY(!tuner.autoTune());
}

void TestDeviceModels::measuredValuesAnnounceOnlyChanges()
{
    MFC mfc(1);
    PWR pwr;
    Tuner tuner(2);
    QCOMPARE(emissionsOfTwoCalls(&mfc, &MFC::actualFlowChanged, [&] { mfc.setActualFlow(4.5); }), 1);
    QCOMPARE(emissionsOfTwoCalls(&pwr, &PWR::forwardWattsChanged, [&] { pwr.setForwardWatts(298); }), 1);
    QCOMPARE(emissionsOfTwoCalls(&pwr, &PWR::reflectedWattsChanged, [&] { pwr.setReflectedWatts(6); }), 1);
    QCOMPARE(emissionsOfTwoCalls(&tuner, &Tuner::actualPositionChanged, [&] { tuner.setActualPosition(47.5); }), 1);
    // The initial value counts as the stored one.
    QCOMPARE(emissionsOfTwoCalls(&pwr, &PWR::forwardWattsChanged, [&] { pwr.setForwardWatts(298); }), 0);
    MFC fresh(2);
    QCOMPARE(emissionsOfTwoCalls(&fresh, &MFC::actualFlowChanged, [&] { fresh.setActualFlow(0.0); }), 0);
}

void TestDeviceModels::notANumberIsAlwaysReplaced()
{
    MFC mfc(1);
    Tuner tuner(1);
    QCOMPARE(emissionsOfTwoCalls(&mfc, &MFC::actualFlowChanged, [&] { mfc.setActualFlow(NaN); }), 2);
    QCOMPARE(emissionsOfTwoCalls(&mfc, &MFC::actualFlowChanged, [&] { mfc.setActualFlow(1.0); }), 1);
    QCOMPARE(mfc.actualFlow(), 1.0);
    QCOMPARE(emissionsOfTwoCalls(&tuner, &Tuner::actualPositionChanged, [&] { tuner.setActualPosition(NaN); }), 2);
}

void TestDeviceModels::valuesFromTheBoardOnlyUpdateTheViews()
{
    MFC mfc(1);
    Tuner tuner(1);
    PWR pwr;
    QSignalSpy toBoardFlow(&mfc, &MFC::recipeFlowChanged);
    QSignalSpy toBoardPosition(&tuner, &Tuner::recipePositionChanged);
    QSignalSpy toBoardAutoTune(&tuner, &Tuner::autoTuneChanged);
    QSignalSpy toBoardWatts(&pwr, &PWR::recipeWattsChanged);
    mfc.setRecipeFlowFromController(3.0);
    tuner.setRecipePositionFromController(40.0);
    tuner.setAutoTuneFromController(true);
    pwr.setRecipeWattsFromController(200);
    QCOMPARE(toBoardFlow.count() + toBoardPosition.count() + toBoardAutoTune.count() + toBoardWatts.count(), 0);
    QCOMPARE(mfc.recipeFlow(), 3.0);
    QCOMPARE(tuner.recipePosition(), 40.0);
    QVERIFY(tuner.autoTune());
    QCOMPARE(pwr.recipeWatts(), 200);

    QSignalSpy views(&mfc, &MFC::recipeFlowRead);
    mfc.setRecipeFlow(4.0);
    QCOMPARE(views.count(), 0);
}

void TestDeviceModels::powerFromTheBoardDropsItsFraction()
{
    PWR pwr;
    QSignalSpy views(&pwr, &PWR::recipeWattsRead);
    pwr.setRecipeWattsFromController(149.9);
    QCOMPARE(pwr.recipeWatts(), 149);
    QCOMPARE(views.takeFirst(), QVariantList{149});
    pwr.setRecipeWattsFromController(-0.5);
    QCOMPARE(pwr.recipeWatts(), 0);
    pwr.setRecipeWattsFromController(1e12);   // no wrap-around into a negative setpoint
    QCOMPARE(pwr.recipeWatts(), std::numeric_limits<int>::max());
    pwr.setRecipeWattsFromController(NaN);
    QCOMPARE(pwr.recipeWatts(), 0);
}

void TestDeviceModels::newModelsStartAsDocumented()
{
    MFC mfc(6);
    QCOMPARE(mfc.range(), 100.0);
    QCOMPARE(mfc.rangeText(), QStringLiteral("100.00"));
    QCOMPARE(mfc.mfcNumber(), 6);
    QCOMPARE(mfc.mfcNumberText(), QStringLiteral("6"));
    QCOMPARE(mfc.recipeFlow(), 0.0);
    PWR pwr;
    QCOMPARE(pwr.maxForwardWatts(), 0);
    Tuner tuner(2);
    QCOMPARE(tuner.tunerNum(), 2);
    QVERIFY(!tuner.autoTune());
    LightTower tower;
    QCOMPARE(tower.state(), LightState::Off);
    QCOMPARE(int(LightState::Yellow), 3);
}

void TestDeviceModels::textGettersUseTwoDecimals()
{
    MFC mfc(1);
    mfc.setRecipeFlow(5.5);
    QCOMPARE(mfc.recipeFlowText(), QStringLiteral("5.50"));
    Tuner tuner(1);
    tuner.setRecipePosition(45);
    QCOMPARE(tuner.recipePositionText(), QStringLiteral("45.00"));
    PlasmaHead head;
    head.setSlitLength(30);
    QCOMPARE(head.slitLengthText(), QStringLiteral("30.00"));
    PWR pwr;
    pwr.setRecipeWatts(300);
    pwr.setMaxForwardWatts(600);
    QCOMPARE(pwr.recipeWattsText(), QStringLiteral("300"));
    QCOMPARE(pwr.maxForwardWattsText(), QStringLiteral("600"));
}

void TestDeviceModels::lightTowerAnnouncesEveryState()
{
    LightTower tower;
    QSignalSpy spy(&tower, &LightTower::lightTowerStateChanged);
    tower.setState(LightState::Red);
    tower.setState(LightState::Red);
    tower.setState(LightState::Green);
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(1).at(0).value<LightState>(), LightState::Red);
    QCOMPARE(spy.at(2).at(0).value<LightState>(), LightState::Green);
}

void TestDeviceModels::abortTable_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("message");

    const QStringList messages{
        QString(), "NO PURGE N2", "NO HEARTBEAT", "MFC_1 Low Flow", "MFC_2 Low Flow", "MFC_3 Low Flow",
        "MFC_4 Low Flow", "MFC_5 Low Flow", "MFC_6 Low Flow", "MFC1 is Ar, but recipe has MFC2 flow = 0.0",
        "ESTOP ACTIVE",
        "ABORT: DOOR OPENED, Please close the door and press Acknowledge to reinitialize",
        "Power Fwd Low", "Head Too Hot", "No CDA"};
    for (int code = 0; code < messages.size(); ++code)
        QTest::addRow("code %d", code) << code << true << messages.at(code);
    QTest::newRow("code 15") << 15 << false << QString();
    QTest::newRow("code -1") << -1 << false << QString();
}

void TestDeviceModels::abortTable()
{
    QFETCH(int, code);
    QFETCH(bool, known);
    QFETCH(QString, message);
    AbortCodeMessages table;
    QCOMPARE(table.contains(code), known);
    QCOMPARE(table.message(code), message);
}

QTEST_MAIN(TestDeviceModels)
#include "tst_devicemodels.moc"
