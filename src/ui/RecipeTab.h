#pragma once

#include <QList>
#include <QObject>
#include <QVariantMap>

class Configuration;
class MainWindow;
class PlasmaController;
class QInputDialog;
class QTableWidget;

namespace Ui {
class MainWindow;
}

// The recipe editor: one row per recipe key, one column per step. Column 2 (step 1) is the live
// view of the setpoints in force; editing it changes them at once. Other columns are edited in
// the table and reach the recipe only when the table is collected (on save or on leaving the tab).
class RecipeTab : public QObject
{
    Q_OBJECT
public:
    static constexpr int LiveColumn = 2;

    RecipeTab(Ui::MainWindow *form, PlasmaController *controller, MainWindow *window, QObject *parent = nullptr);
    ~RecipeTab() override;

    void addStep();
    void removeStep();
    void resetTable();
    void editCell(int row, int column);
    void loadRecipe(const QList<QVariantMap> &steps);
    // The table as steps of 18 keys each, values as the cells show them.
    QList<QVariantMap> collectSteps() const;
    void setNumberOfMFCs(int numMFCs);
    QInputDialog *inputDialog() const { return m_inputDialog; }

    // Live updates of column 2.
    void showRecipeFlow(int mfcNumber, double recipeFlow);
    void showRecipeWatts(int watts);
    void showRecipePosition(int tunerNum, double recipePosition);
    void showThickness();
    void showGap();
    void showOverlap();
    void showSpeed();
    void showCycles();
    void showXLimits();
    void showYLimits();

private:
    void initialiseColumn(int column);
    void setCell(int row, int column, const QVariant &value);
    void acceptCell(const QString &key, int column, const QString &text);
    void fixWidth(int width);

    Ui::MainWindow *m_form;
    QTableWidget *m_table;
    PlasmaController *m_controller;
    MainWindow *m_window;
    QInputDialog *m_inputDialog;
    Configuration *m_config;
    int m_numberOfMFCs = 6;
};
