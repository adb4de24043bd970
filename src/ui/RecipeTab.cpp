#include "RecipeTab.h"

#include "DialogShield.h"
#include "core/Configuration.h"
#include "core/Format.h"
#include "core/Logger.h"
#include "link/SerialInterface.h"
#include "EngineerTab.h"
#include "MainWindow.h"
#include "process/PlasmaController.h"
#include "process/RecipeLimits.h"
#include "recipe/PlasmaRecipe.h"
#include "recipe/RecipeKeys.h"
#include "TouchKeypad.h"
#include "ui_MainWindow.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QTableWidget>

namespace {

const char *StepProperty = "step";
const char *EntryMfcProperty = "MFC_Num";
constexpr int ColumnWidthStep = 181;
// A cell the engineer filled in (an accepted entry): it is what the step gets when collected.
constexpr int EditedRole = Qt::UserRole + 1;

// Blank (or text that is no number) reads as 0, as it does when the value is used.
bool sameNumber(const QVariant &a, const QVariant &b)
{
    return a.toString().trimmed().toDouble() == b.toString().trimmed().toDouble();
}

// An edited value is new unless it is the same number written before; a blank and a 0 differ.
bool sameValue(const QVariant &a, const QVariant &b)
{
    const QString ta = a.toString().trimmed(), tb = b.toString().trimmed();
    if (ta.isEmpty() || tb.isEmpty())
        return ta.isEmpty() == tb.isEmpty();
    bool okA = false, okB = false;
    const double na = ta.toDouble(&okA), nb = tb.toDouble(&okB);
    return okA && okB ? na == nb : ta == tb;
}

} // namespace

RecipeTab::RecipeTab(Ui::MainWindow *form, PlasmaController *controller, MainWindow *window, QObject *parent)
    : QObject(parent),
      m_form(form),
      m_table(form->RecTableWidget),
      m_controller(controller),
      m_window(window),
      m_inputDialog(new EntryDialog(window)),
      m_config(new Configuration(this))
{
    // Entry by touch: a keypad in the dialog, where the site asks for it.
    if (TouchKeypad::wanted(*m_config))
        m_inputDialog->addKeypad();
    connect(form->btnRecOpen, &QPushButton::clicked, window, &MainWindow::RecipeOpen);
    connect(form->btnRecSave, &QPushButton::clicked, this, [window] {
        window->updateRecipeFromTable();
        window->RecipeSave();
    });
    connect(form->btnRecSaveAs, &QPushButton::clicked, this, [window] {
        window->updateRecipeFromTable();
        window->RecipeSaveAs();
    });
    connect(form->btnRecAddStep, &QPushButton::clicked, this, &RecipeTab::addStep);
    connect(form->btnRecRemoveStep, &QPushButton::clicked, this, &RecipeTab::removeStep);
    connect(m_table, &QTableWidget::cellClicked, this, &RecipeTab::editCell);

    for (MFC *mfc : controller->mfcList()) {
        connect(mfc, &MFC::recipeFlowRead, this, &RecipeTab::showRecipeFlow);
        connect(mfc, &MFC::recipeFlowChanged, this, &RecipeTab::showRecipeFlow);
    }
    for (int n = 1; n <= 6; ++n) {
        if (QTableWidgetItem *item = m_table->item(n, 0))
            item->setText(m_config->value(QStringLiteral("MFC_LABEL_%1").arg(n)));
    }
}

RecipeTab::~RecipeTab()
{
    delete m_inputDialog;
}

void RecipeTab::fixWidth(int width)
{
    m_table->setMinimumWidth(width);
    m_table->setMaximumWidth(width);
}

void RecipeTab::initialiseColumn(int column)
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        auto *item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        item->setFlags(item->flags() & ~(Qt::ItemIsEditable | Qt::ItemIsSelectable));
        m_table->setItem(row, column, item);
    }
    QTableWidgetItem *header = m_table->item(0, column);
    header->setBackground(QColor(21, 96, 130));
    header->setForeground(Qt::white);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    header->setText(QStringLiteral("Step") + QString::number(column - 1));
}

void RecipeTab::addStep()
{
    const int c = m_table->columnCount();
    m_table->setColumnCount(c + 1);
    initialiseColumn(c);
    if (m_table->width() <= 1182)
        fixWidth(m_table->width() + ColumnWidthStep);
}

void RecipeTab::removeStep()
{
    const int c = m_table->columnCount();
    if (c <= 3)
        return;
    m_table->setColumnCount(c - 1);
    // A column added again later is a new step, not the one removed.
    m_recipeColumns = qMin(m_recipeColumns, c - 1 - LiveColumn);
    if (c <= 7)
        fixWidth(m_table->width() - ColumnWidthStep);
}

// The width addStep reaches from three columns: one step wider up to seven columns.
void RecipeTab::fixWidthFor(int columns)
{
    fixWidth(542 + ColumnWidthStep * qBound(0, columns - 3, 4));
}

void RecipeTab::resetTable()
{
    m_table->setColumnCount(3);
    fixWidthFor(3);
}

void RecipeTab::setCell(int row, int column, const QVariant &value)
{
    QTableWidgetItem *item = m_table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        item->setFlags(item->flags() & ~(Qt::ItemIsEditable | Qt::ItemIsSelectable));
        m_table->setItem(row, column, item);
    }
    // A number and its text can compare equal; clear first so that the new form is what shows.
    item->setData(Qt::DisplayRole, QVariant());
    item->setData(Qt::DisplayRole, value);
}

void RecipeTab::editCell(int row, int column)
{
    if (row <= 0 || column <= 1 || row >= RecipeKeys::recipeKeys().size())
        return;
    const QString key = RecipeKeys::recipeKeys().at(row);
    const bool isMfc = row <= 6;
    m_inputDialog->setTextValue(QString());
    disconnect(m_inputDialog, &QInputDialog::accepted, nullptr, nullptr);
    m_inputDialog->setWindowTitle(isMfc ? QStringLiteral("MFC%1 Setpoint").arg(row) : RecipeLimits::title(key));
    m_inputDialog->setInputMode(QInputDialog::TextInput);
    m_inputDialog->setProperty(EntryMfcProperty, isMfc ? QVariant(row) : QVariant());
    m_inputDialog->setProperty(StepProperty, column);
    m_inputDialog->setProperty("key", key);
    m_inputDialog->setLabelText(RecipeLimits::label(key, *m_controller));
    // What is entered, named as the table's row names it; a value out of bounds is refused in the
    // dialog, which stays open for a corrected one.
    const QString name = rowName(row);
    const QTableWidgetItem *item = m_table->item(row, column);
    const QString now = column == LiveColumn ? RecipeLimits::liveText(key, *m_controller) : item ? item->text() : QString();
    m_inputDialog->setEntry(QStringLiteral("Step %1: ").arg(column - 1) + RecipeLimits::prompt(name, RecipeLimits::unit(key), now),
                            [this, key, column, name](const QString &text) {
                                const QString refused = RecipeLimits::entryRefusal(key, text, *m_controller, name);
                                if (refused.isEmpty())
                                    return QString();
                                const QString why = QStringLiteral("Step %1: ").arg(column - 1) + refused;
                                Logger::warning(why);
                                m_window->engineerTab()->appendStatus(why);
                                return why;
                            });
    // The cell and the text travel with the entry: another cell clicked later re-aims the
    // dialog, never this entry.
    connect(m_inputDialog, &QInputDialog::accepted, this,
            [this, key, column, name] { acceptCell(key, column, m_inputDialog->textValue(), name); });
    m_inputDialog->setFocus(Qt::OtherFocusReason);
    m_inputDialog->show();
    m_inputDialog->adjustSize();
}

QString RecipeTab::rowName(int row) const
{
    const QTableWidgetItem *item = m_table->item(row, 0);
    const QString shown = item ? item->text().trimmed() : QString();
    const QString key = RecipeKeys::recipeKeys().value(row);
    if (row >= 1 && row <= 6)   // a gas row is named by its gas
        return (shown.isEmpty() ? RecipeLimits::name(key) : shown) + QStringLiteral(" flow");
    return shown.isEmpty() ? RecipeLimits::name(key) : shown;
}

void RecipeTab::acceptCell(const QString &key, int column, const QString &text, const QString &name)
{
    const int row = RecipeKeys::recipeKeys().indexOf(key);
    if (row <= 0 || column >= m_table->columnCount())
        return;
    // No limit for an MFC the tool does not have: the entry is dropped.
    const auto limit = RecipeLimits::limitFor(key, *m_controller);
    if (!limit)
        return;
    const auto value = RecipeLimits::accept(text, *limit);
    if (!value) {
        // The bounds moved while the board was busy (the dialog checked them when OK was
        // pressed): said beside the table, and in the status area and the log.
        const QString why = QStringLiteral("Step %1: ").arg(column - 1) + RecipeLimits::refusal(key, text, *limit, name);
        Logger::warning(why);
        m_window->engineerTab()->appendStatus(why);
        DialogShield::message(m_window, QMessageBox::Warning, QStringLiteral("Entry Error"), why);
        return;
    }

    if (column != LiveColumn) {
        const QString entered = limit->integer ? QString::number(int(*value)) : fixed2(*value);
        QTableWidgetItem *item = m_table->item(row, column);
        m_controller->recipe()->noteEdit(column - 1, key, item ? item->text() : QString(), entered);
        setCell(row, column, entered);
        m_table->item(row, column)->setData(EditedRole, true);
        return;
    }
    RecipeLimits::applyLive(key, *value, *m_controller);
}

void RecipeTab::loadRecipe(const QList<QVariantMap> &steps)
{
    using namespace RecipeKeys;
    const int count = qMax(1, int(steps.size()) - 1);
    // All columns at once: adding them one by one costs time with every column already there.
    resetTable();
    m_table->setColumnCount(LiveColumn + count);
    for (int column = LiveColumn + 1; column < LiveColumn + count; ++column)
        initialiseColumn(column);
    fixWidthFor(LiveColumn + count);
    m_recipeColumns = count;

    // (The live column's scan rows were rewritten when the recipe was opened, blank where its
    // step 1 has no value; its device rows follow the devices.)
    const QStringList twoDecimalKeys{Thickness, Overlap, Speed, XMin, YMin, XMax, YMax};
    for (int k = 1; k < steps.size(); ++k) {
        const int column = k + 1;
        const QVariantMap &step = steps.at(k);
        for (auto it = step.cbegin(); it != step.cend(); ++it) {
            const int row = recipeKeys().indexOf(it.key());
            if (row <= 0)
                continue;
            const bool blank = it.value().toString().trimmed().isEmpty();
            if (it.key() == Gap || blank)
                setCell(row, column, blank ? QVariant(QString()) : it.value());
            else if (twoDecimalKeys.contains(it.key()))
                setCell(row, column, fixed2(it.value().toDouble()));
            else if (it.key() == Cycles)
                setCell(row, column, it.value().toString());
            else if (k >= 2 && it.key() == Pwr)
                setCell(row, column, it.value().toString());
            else if (k >= 2)   // MFC1..MFC6, TUNER1, TUNER2; step 1 shows the live devices
                setCell(row, column, fixed2(it.value().toDouble()));
        }
    }
}

QList<QVariantMap> RecipeTab::collectSteps() const
{
    using namespace RecipeKeys;
    const PlasmaRecipe *recipe = m_controller->recipe();
    QList<QVariantMap> steps;
    for (int column = LiveColumn; column < m_table->columnCount(); ++column) {
        const int k = column - 1;
        // A recipe never opened nor saved is all new: every row as shown.
        const bool fromRecipe = !recipe->filePath().isEmpty() && k <= m_recipeColumns && k <= recipe->stepCount();
        QVariantMap step = fromRecipe ? recipe->writtenStep(k) : QVariantMap();
        for (int row = 1; row < recipeKeys().size(); ++row) {
            const QString &key = recipeKeys().at(row);
            const QTableWidgetItem *item = m_table->item(row, column);
            const QVariant shown = item ? item->data(Qt::DisplayRole) : QVariant(QString());
            if (!fromRecipe) {
                step.insert(key, shown.toString());
            } else if (column != LiveColumn) {
                if (item && item->data(EditedRole).toBool())
                    step.insert(key, shown.toString());
            } else if (recipe->liveEdited(key) ? !sameValue(shown, step.value(key))
                                               : (key == Tuner1 || key == Tuner2 || key == Gap) && step.contains(key)
                                                     && !sameNumber(shown, step.value(key))) {
                // Changed by the engineer, or (the tuner positions and the gap as loaded, where
                // the step has them) by the tool; the number as the cell holds it. A step that
                // has no value for them gets none: it would be the previous recipe's.
                step.insert(key, shown.typeId() == QMetaType::Double ? shown : QVariant(shown.toString()));
            }
        }
        steps.append(step);
    }
    return steps;
}

void RecipeTab::markCollected()
{
    m_recipeColumns = m_table->columnCount() - LiveColumn;
    for (int column = LiveColumn; column < m_table->columnCount(); ++column) {
        for (int row = 1; row < m_table->rowCount(); ++row) {
            if (QTableWidgetItem *item = m_table->item(row, column))
                item->setData(EditedRole, QVariant());
        }
    }
}

void RecipeTab::setNumberOfMFCs(int numMFCs)
{
    m_numberOfMFCs = numMFCs;
    if (numMFCs == 4) {
        m_table->hideRow(5);
        m_table->hideRow(6);
    } else if (numMFCs == 5) {
        m_table->hideRow(6);
    }
}

void RecipeTab::showRecipeFlow(int mfcNumber, double recipeFlow)
{
    if (mfcNumber >= 1 && mfcNumber <= 6)
        setCell(mfcNumber, LiveColumn, fixed2(recipeFlow));
}

void RecipeTab::showRecipeWatts(int watts) { setCell(7, LiveColumn, QString::number(watts)); }

void RecipeTab::showRecipePosition(int tunerNum, double recipePosition)
{
    setCell(tunerNum == 1 ? 8 : 9, LiveColumn, recipePosition);
}

void RecipeTab::showThickness() { setCell(10, LiveColumn, m_controller->recipe()->shownText(RecipeKeys::Thickness, 1)); }
void RecipeTab::showGap() { setCell(11, LiveColumn, m_controller->recipe()->shownText(RecipeKeys::Gap, 1)); }
void RecipeTab::showOverlap() { setCell(12, LiveColumn, m_controller->recipe()->shownText(RecipeKeys::Overlap, 1)); }
void RecipeTab::showSpeed() { setCell(13, LiveColumn, m_controller->recipe()->shownText(RecipeKeys::Speed, 1)); }
void RecipeTab::showCycles() { setCell(14, LiveColumn, m_controller->recipe()->shownText(RecipeKeys::Cycles, 1)); }

void RecipeTab::showXLimits()
{
    setCell(15, LiveColumn, m_controller->recipe()->shownText(RecipeKeys::XMin, 1));
    setCell(17, LiveColumn, m_controller->recipe()->shownText(RecipeKeys::XMax, 1));
}

void RecipeTab::showYLimits()
{
    setCell(16, LiveColumn, m_controller->recipe()->shownText(RecipeKeys::YMin, 1));
    setCell(18, LiveColumn, m_controller->recipe()->shownText(RecipeKeys::YMax, 1));
}
