// The recipe model: its getters on absent and textual values, its setters and loadStep.
#include "recipe/PlasmaRecipe.h"
#include "recipe/RecipeKeys.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Records the recipe's signals in the order they come.
class SignalOrder : public QObject
{
public:
    explicit SignalOrder(PlasmaRecipe *recipe)
    {
        const auto record = [this](const char *name) { return [this, name] { names << QString::fromLatin1(name); }; };
        connect(recipe, &PlasmaRecipe::thicknessChanged, this, record("thickness"));
        connect(recipe, &PlasmaRecipe::gapChanged, this, record("gap"));
        connect(recipe, &PlasmaRecipe::overlapChanged, this, record("overlap"));
        connect(recipe, &PlasmaRecipe::speedChanged, this, record("speed"));
        connect(recipe, &PlasmaRecipe::xLimitsChanged, this, record("x"));
        connect(recipe, &PlasmaRecipe::yLimitsChanged, this, record("y"));
        connect(recipe, &PlasmaRecipe::cyclesChanged, this, record("cycles"));
    }
    QStringList names;
};

} // namespace

class TestPlasmaRecipe : public QObject
{
    Q_OBJECT
private slots:
    void keyVocabulary();
    void newRecipeReadsZero();
    void gettersConvertText_data();
    void gettersConvertText();
    void settersInsertAndAnnounce();
    void loadStepCopiesOnlyScanKeysIntoStepOne();
    void stepListManagement();
    void writesOutsideTheStepsChangeNothing();
};

void TestPlasmaRecipe::keyVocabulary()
{
    const QStringList &keys = RecipeKeys::recipeKeys();
    QCOMPARE(keys.size(), 19);
    QCOMPARE(keys.at(0), QStringLiteral("dummyVal"));
    for (int n = 1; n <= 6; ++n)
        QCOMPARE(keys.at(n), QStringLiteral("MFC%1").arg(n));
    QCOMPARE(keys.mid(7), (QStringList{"PWR", "TUNER1", "TUNER2", "THICKNESS", "GAP", "OVERLAP", "SPEED", "CYCLES",
                                       "XMIN", "YMIN", "XMAX", "YMAX"}));
    QVERIFY(!keys.contains(RecipeKeys::Purge));
}

void TestPlasmaRecipe::newRecipeReadsZero()
{
    PlasmaRecipe recipe;
    QCOMPARE(recipe.stepCount(), 1);
    QCOMPARE(recipe.currentStep(), 1);
    QVERIFY(recipe.autoScan());
    QVERIFY(recipe.filePath().isEmpty());
    QCOMPARE(recipe.thickness(1), 0.0);
    QCOMPARE(recipe.speed(1), 0.0);
    QCOMPARE(recipe.cycles(1), 0);
    QVERIFY(!recipe.purge(1));
    QCOMPARE(recipe.cyclesText(1), QStringLiteral("0"));
    QCOMPARE(recipe.thicknessText(1), QStringLiteral("0.00"));
    QCOMPARE(recipe.yMaxText(1), QStringLiteral("0.00"));
}

void TestPlasmaRecipe::gettersConvertText_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("GAP text 1.5") << "GAP" << QVariant(QStringLiteral("1.5")) << 1.5 << "1.50";
    QTest::newRow("GAP not a number") << "GAP" << QVariant(QStringLiteral("abc")) << 0.0 << "0.00";
    QTest::newRow("GAP blank") << "GAP" << QVariant(QString()) << 0.0 << "0.00";
    QTest::newRow("XMIN -20 as double") << "XMIN" << QVariant(-20.0) << -20.0 << "-20.00";
    QTest::newRow("XMAX text -50.00") << "XMAX" << QVariant(QStringLiteral("-50.00")) << -50.0 << "-50.00";
    QTest::newRow("SPEED rounds to two decimals") << "SPEED" << QVariant(12.345) << 12.345 << "12.35";
    QTest::newRow("CYCLES text 4") << "CYCLES" << QVariant(QStringLiteral("4")) << 4.0 << "4";
    QTest::newRow("CYCLES not a number") << "CYCLES" << QVariant(QStringLiteral("two")) << 0.0 << "0";
}

void TestPlasmaRecipe::gettersConvertText()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(double, value);
    QFETCH(QString, text);
    PlasmaRecipe recipe;
    recipe.clearSteps();
    recipe.appendStep({{key, stored}});
    using Getter = double (PlasmaRecipe::*)(int) const;
    using TextGetter = QString (PlasmaRecipe::*)(int) const;
    const QMap<QString, QPair<Getter, TextGetter>> getters{
        {"GAP", {&PlasmaRecipe::gap, &PlasmaRecipe::gapText}},
        {"XMIN", {&PlasmaRecipe::xMin, &PlasmaRecipe::xMinText}},
        {"XMAX", {&PlasmaRecipe::xMax, &PlasmaRecipe::xMaxText}},
        {"SPEED", {&PlasmaRecipe::speed, &PlasmaRecipe::speedText}},
    };
    if (key == QLatin1String("CYCLES")) {
        QCOMPARE(recipe.cycles(1), int(value));
        QCOMPARE(recipe.cyclesText(1), text);
        return;
    }
    QCOMPARE((recipe.*getters[key].first)(1), value);
    QCOMPARE((recipe.*getters[key].second)(1), text);
}

void TestPlasmaRecipe::settersInsertAndAnnounce()
{
    PlasmaRecipe recipe;
    SignalOrder order(&recipe);
    recipe.setXMin(-20, 1);
    QCOMPARE(recipe.stepAt(1).value("XMIN"), QVariant(-20.0));
    QCOMPARE(order.names, QStringList{"x"});
    recipe.setXMin(-20, 1);   // the same value announces again
    recipe.setYMax(40, 1);
    recipe.setThickness(0.7, 1);
    recipe.setGap(2, 1);
    recipe.setOverlap(5, 1);
    recipe.setSpeed(20, 1);
    recipe.setCycles(2, 1);
    QCOMPARE(order.names, (QStringList{"x", "x", "y", "thickness", "gap", "overlap", "speed", "cycles"}));
    QCOMPARE(recipe.stepAt(1).value("CYCLES").typeId(), QMetaType::Int);
    QCOMPARE(recipe.stepAt(1).value("SPEED").typeId(), QMetaType::Double);
    QCOMPARE(recipe.stepAt(1).size(), 7);
}

void TestPlasmaRecipe::loadStepCopiesOnlyScanKeysIntoStepOne()
{
    PlasmaRecipe recipe;
    recipe.clearSteps();
    recipe.appendStep({{"GAP", "1.00"}, {"SPEED", "15.00"}, {"MFC1", "10.00"}, {"PWR", "300"}});
    recipe.appendStep({{"XMIN", "-10"}, {"PWR", "100"}});
    recipe.appendStep({{"GAP", "2.00"}, {"CYCLES", "4"}, {"MFC2", "3.00"}, {"PURGE", "true"}, {"TUNER1", "40"}});
    SignalOrder order(&recipe);

    recipe.loadStep(3);
    QCOMPARE(order.names, (QStringList{"cycles", "gap"}));
    QCOMPARE(recipe.currentStep(), 3);
    const QVariantMap live = recipe.stepAt(1);
    QCOMPARE(live.value("GAP"), QVariant(2.0));
    QCOMPARE(live.value("CYCLES"), QVariant(4));
    QCOMPARE(live.value("SPEED"), QVariant(QStringLiteral("15.00")));   // untouched
    QCOMPARE(live.value("MFC1"), QVariant(QStringLiteral("10.00")));
    QVERIFY(!live.contains("MFC2") && !live.contains("PURGE") && !live.contains("TUNER1"));
    QCOMPARE(recipe.stepAt(3).value("GAP"), QVariant(QStringLiteral("2.00")));

    // A full step: one signal per scan key, in the map's key order.
    recipe.appendStep({{"THICKNESS", "0.7"}, {"GAP", "2"}, {"OVERLAP", "5"}, {"SPEED", "20"}, {"CYCLES", "2"},
                       {"XMIN", "50"}, {"XMAX", "-50"}, {"YMIN", "40"}, {"YMAX", "-40"}});
    order.names.clear();
    recipe.loadStep(4);
    QCOMPARE(order.names, (QStringList{"cycles", "gap", "overlap", "speed", "thickness", "x", "x", "y", "y"}));

    // A blank cell is copied as a blank, not as 0, and still announced.
    recipe.appendStep({{"SPEED", ""}, {"GAP", "3"}});
    order.names.clear();
    recipe.loadStep(5);
    QCOMPARE(order.names, (QStringList{"gap", "speed"}));
    QCOMPARE(recipe.stepAt(1).value("SPEED"), QVariant(QString()));
    QCOMPARE(recipe.speedText(1), QStringLiteral("0.00"));
    recipe.setSpeed(20, 1);
    recipe.setGap(2, 1);

    // Step 1 onto itself: its values become numbers and every view hears of them.
    order.names.clear();
    recipe.loadStep(1);
    QCOMPARE(recipe.stepAt(1).value("XMAX"), QVariant(-50.0));
    QCOMPARE(order.names.size(), 9);
    QCOMPARE(recipe.currentStep(), 1);
}

void TestPlasmaRecipe::stepListManagement()
{
    PlasmaRecipe recipe;
    recipe.clearSteps();
    QCOMPARE(recipe.stepCount(), 0);
    recipe.appendStep({{"PWR", "300"}});
    recipe.appendStep({{"PWR", "350"}});
    QCOMPARE(recipe.stepCount(), 2);
    const QList<QVariantMap> list = recipe.stepList();
    QCOMPARE(list.size(), 3);
    QVERIFY(list.first().isEmpty());
    QCOMPARE(list.at(2).value("PWR"), QVariant(QStringLiteral("350")));
    QVERIFY(recipe.stepAt(7).isEmpty());
}

void TestPlasmaRecipe::writesOutsideTheStepsChangeNothing()
{
    PlasmaRecipe recipe;
    recipe.setGap(2, 5);
    recipe.setGap(2, 0);
    QCOMPARE(recipe.stepCount(), 1);
    QVERIFY(recipe.stepAt(0).isEmpty());
    QVERIFY(recipe.stepAt(1).isEmpty());
}

QTEST_MAIN(TestPlasmaRecipe)
#include "tst_plasmarecipe.moc"
