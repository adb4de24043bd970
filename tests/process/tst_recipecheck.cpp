// The recipe check: every value against its bounds, blanks, text and negatives; and the scan's
// refusal of a step without its scan values.
#include "ScanFixtures.h"

#include "support/LinkSettle.h"
#include "support/LogCapture.h"

#include "process/RecipeCheck.h"

#include <QSignalSpy>
#include <QtTest>

class TestRecipeCheck : public QObject
{
    Q_OBJECT
    std::unique_ptr<ProcessRig> m_rig;

private slots:
    void initTestCase();
    void cleanupTestCase() { m_rig.reset(); }
    void values_data();
    void values();
    void scanNeedsEveryScanValue();
    void laterStepsAreCheckedToo();
    void automaticStartWithBlankCellsMovesNothing();
    void withoutARecipeStartSaysToLoadOne();
};

void TestRecipeCheck::initTestCase()
{
    // MFC ranges 20, 10, 5, 2 (four fitted), 600 W, a 30 mm slit; base X 200, Y 100, Z 80; Y up to 100 mm/s.
    m_rig = std::make_unique<ProcessRig>(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    m_rig->controller.readControllerParameters(true);
    m_rig->controller.axes()->readStageParameters();
    QVERIFY(settle(*m_rig->controller.serial()));
}

void TestRecipeCheck::values_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("allowed");   // empty: the value passes

    QTest::newRow("MFC1 at range") << "MFC1" << "20" << "";
    QTest::newRow("MFC1 just inside") << "MFC1" << "19.99" << "";
    QTest::newRow("MFC1 just outside") << "MFC1" << "20.01" << "0.00 to 20.00";
    QTest::newRow("MFC1 zero") << "MFC1" << "0" << "";
    QTest::newRow("MFC1 negative") << "MFC1" << "-5" << "0.00 to 20.00";
    QTest::newRow("MFC1 text") << "MFC1" << "ten" << "0.00 to 20.00";
    QTest::newRow("MFC1 blank") << "MFC1" << "" << "";
    QTest::newRow("MFC4 above its 2 slpm") << "MFC4" << "2.5" << "0.00 to 2.00";
    QTest::newRow("MFC6 not fitted") << "MFC6" << "99" << "";
    QTest::newRow("PWR at maximum") << "PWR" << "600" << "";
    QTest::newRow("PWR above maximum") << "PWR" << "601" << "0 to 600";
    QTest::newRow("PWR not whole") << "PWR" << "300.5" << "0 to 600";
    QTest::newRow("PWR negative") << "PWR" << "-5" << "0 to 600";
    QTest::newRow("TUNER1 at 100") << "TUNER1" << "100" << "";
    QTest::newRow("TUNER1 above") << "TUNER1" << "100.01" << "0.00 to 100.00";
    QTest::newRow("TUNER2 negative") << "TUNER2" << "-1" << "0.00 to 100.00";
    QTest::newRow("THICKNESS at Z offset") << "THICKNESS" << "80" << "";
    QTest::newRow("THICKNESS above") << "THICKNESS" << "80.01" << "0.00 to 80.00";
    QTest::newRow("GAP 0.5") << "GAP" << "0.5" << "";
    QTest::newRow("GAP 0.49") << "GAP" << "0.49" << "0.50 to 80.00";
    QTest::newRow("GAP zero") << "GAP" << "0" << "0.50 to 80.00";
    QTest::newRow("OVERLAP at slit") << "OVERLAP" << "30" << "";
    QTest::newRow("OVERLAP above") << "OVERLAP" << "30.01" << "0.00 to 30.00";
    QTest::newRow("SPEED zero") << "SPEED" << "0" << "above 0.00 up to 100.00";
    QTest::newRow("SPEED just above zero") << "SPEED" << "0.01" << "";
    QTest::newRow("SPEED at Y maximum") << "SPEED" << "100" << "";
    QTest::newRow("SPEED above") << "SPEED" << "100.01" << "above 0.00 up to 100.00";
    QTest::newRow("CYCLES 1") << "CYCLES" << "1" << "";
    QTest::newRow("CYCLES 0") << "CYCLES" << "0" << "1 to 100";
    QTest::newRow("CYCLES 100") << "CYCLES" << "100" << "";
    QTest::newRow("CYCLES 101") << "CYCLES" << "101" << "1 to 100";
    QTest::newRow("CYCLES 2.5") << "CYCLES" << "2.5" << "1 to 100";
    QTest::newRow("XMIN at -base") << "XMIN" << "-200" << "";
    QTest::newRow("XMIN beyond base") << "XMIN" << "200.01" << "-200.00 to 200.00";
    QTest::newRow("YMAX beyond -base") << "YMAX" << "-100.01" << "-100.00 to 100.00";
    QTest::newRow("PURGE has no bounds") << "PURGE" << "maybe" << "";
}

void TestRecipeCheck::values()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, allowed);
    const auto problem = RecipeCheck::checkStep({{key, value}}, 3, m_rig->controller);
    QCOMPARE(problem.has_value(), !allowed.isEmpty());
    if (problem) {
        QCOMPARE(problem->key, key);
        QCOMPARE(problem->allowed, allowed);
        // Said with the names and units of the screen, not the file's keys.
        static const QMap<QString, QString> shown{
            {"MFC1", "MFC 1|slpm"}, {"MFC4", "MFC 4|slpm"}, {"PWR", "RF Power|W"},  {"TUNER1", "Tuner C1|%"},
            {"TUNER2", "Tuner C2|%"}, {"THICKNESS", "Thickness|mm"}, {"GAP", "Gap|mm"}, {"OVERLAP", "Overlap|mm"},
            {"SPEED", "Speed|mm/s"}, {"CYCLES", "Cycles|"}, {"XMIN", "X1|mm"}, {"YMAX", "Y2|mm"}};
        const QStringList nameAndUnit = shown.value(key).split('|');
        QCOMPARE(nameAndUnit.size(), 2);
        const QString range = nameAndUnit.at(1).isEmpty() ? allowed : allowed + ' ' + nameAndUnit.at(1);
        QCOMPARE(problem->text(), QStringLiteral("Recipe step 3: %1 is %2, allowed %3.").arg(nameAndUnit.at(0), value, range));
    }
}

void TestRecipeCheck::scanNeedsEveryScanValue()
{
    PlasmaController &c = m_rig->controller;
    QVERIFY(!RecipeCheck::checkStep(workedStep(), 1, c, true));
    QVariantMap blank = workedStep();
    blank["SPEED"] = "";
    blank.remove("CYCLES");
    const auto problem = RecipeCheck::checkStep(blank, 2, c, true);
    QVERIFY(problem);
    QCOMPARE(problem->blankKeys, (QStringList{"SPEED", "CYCLES"}));
    QCOMPARE(problem->text(), QStringLiteral("Recipe step 2 has no value for Speed, Cycles: a scan needs every scan parameter."));
    QVERIFY(!RecipeCheck::checkStep(blank, 2, c, false));   // fine for its setpoints alone

    // The gap may take what the step's own thickness leaves of the Z offset, and never less than
    // the entry dialog allows (the Z offset less the live thickness).
    QVariantMap thick = workedStep();
    thick["THICKNESS"] = "79";
    thick["GAP"] = "12";
    c.recipe()->setThickness(70, 1);
    QCOMPARE(RecipeCheck::checkStep(thick, 2, c).value_or(RecipeCheck::Problem()).allowed, QStringLiteral("0.50 to 10.00"));
    c.recipe()->setThickness(79.5, 1);
    QCOMPARE(RecipeCheck::checkStep(thick, 2, c).value_or(RecipeCheck::Problem()).allowed, QStringLiteral("0.50 to 1.00"));
    thick["GAP"] = "1";
    QVERIFY(!RecipeCheck::checkStep(thick, 2, c));
    c.recipe()->setThickness(0, 1);
}

void TestRecipeCheck::laterStepsAreCheckedToo()
{
    QVariantMap second = workedStep();
    second["SPEED"] = "0";
    const auto problem = RecipeCheck::checkSteps({workedStep(), second}, m_rig->controller);
    QVERIFY(problem);
    QCOMPARE(problem->step, 2);
    QCOMPARE(problem->key, QStringLiteral("SPEED"));

    // A step that went out of bounds is not loaded: nothing reaches the board.
    PlasmaRecipe *recipe = m_rig->controller.recipe();
    recipe->clearSteps();
    QVariantMap hot = workedStep();
    hot["PWR"] = "900";
    recipe->appendStep(hot);
    LogCapture log;
    const int mark = m_rig->traceSize();
    QVERIFY(!m_rig->controller.loadRecipeStep(1));
    QCOMPARE(m_rig->commandsSince(mark), QStringList());
    QVERIFY(log.texts(QtCriticalMsg).contains(QStringLiteral("Recipe step not loaded: Recipe step 1: RF Power is 900, allowed 0 to 600 W.")));
}

void TestRecipeCheck::automaticStartWithBlankCellsMovesNothing()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    QVERIFY(rig.startUp());
    QVariantMap step = workedStep();
    step["XMIN"] = "";   // as the editor leaves a new step's cells
    step["YMAX"] = "";
    useRecipe(rig, {step});
    LogCapture log;
    QSignalSpy status(&rig.controller, &PlasmaController::scanMessage);
    const int mark = rig.traceSize();
    rig.controller.RunRecipe(true);
    QVERIFY(rig.cycleUntil([&] { return status.count() > 0; }));
    for (int i = 0; i < 5; ++i)
        rig.cycle();
    const QString reason =
        QStringLiteral("Scan not started: Recipe step 1 has no value for X1, Y2: a scan needs every scan parameter.");
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().at(0).toString(), reason);
    QVERIFY(log.texts(QtWarningMsg).contains(reason));
    QCOMPARE(rig.commandsSince(mark), QStringList{"$8701%"});
    QCOMPARE(rig.controller.scanState(), QStringLiteral("Idle"));
}

void TestRecipeCheck::withoutARecipeStartSaysToLoadOne()
{
    ProcessRig rig(WorkedExampleProfile, ProcessRig::StandardConfig, FastBoard);
    rig.controller.readControllerParameters(true);
    rig.controller.axes()->readStageParameters();
    QVERIFY(settle(*rig.controller.serial()));
    QCOMPARE(rig.controller.runRefusal(1).value_or(QString()),
             QStringLiteral("Scan not started: no recipe open; press Load to open one"));
    // A value typed in makes a step of its own: what it still lacks is said.
    rig.controller.recipe()->setThickness(1, 1);
    QVERIFY2(rig.controller.runRefusal(1).value_or(QString()).startsWith(
                 QStringLiteral("Scan not started: Recipe step 1 has no value for Gap, Overlap")),
             qPrintable(rig.controller.runRefusal(1).value_or(QString())));
}

QTEST_MAIN(TestRecipeCheck)
#include "tst_recipecheck.moc"
