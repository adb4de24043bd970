#pragma once

#include "EntryDialog.h"

#include <QList>
#include <QObject>
#include <QVariantMap>

class Configuration;
class MainWindow;
class PlasmaController;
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
    // The recipe as the engineer has it in the table: each step as it was written, with only the
    // cells the engineer changed taken from the table (step 1 also takes the live tuner positions
    // and gap where they differ from it); a step column added here takes every row as shown.
    QList<QVariantMap> collectSteps() const;
    // The table now is the recipe (after it was collected into it).
    void markCollected();
    void setNumberOfMFCs(int numMFCs);
    EntryDialog *inputDialog() const { return m_inputDialog; }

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
    void fixWidthFor(int columns);
    void setCell(int row, int column, const QVariant &value);
    void acceptCell(const QString &key, int column, const QString &text, const QString &name);
    // A row's name as the table shows it (a gas row: its gas and "flow").
    QString rowName(int row) const;
    void fixWidth(int width);

    Ui::MainWindow *m_form;
    QTableWidget *m_table;
    PlasmaController *m_controller;
    MainWindow *m_window;
    EntryDialog *m_inputDialog;
    Configuration *m_config;
    int m_numberOfMFCs = 6;
    // How many step columns hold steps of the recipe (the rest were added in the table).
    int m_recipeColumns = 1;
};
