#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class PlasmaController;

// The check every recipe value passes before it can reach the board: each value of a step
// against the bounds the entry dialogs use, as they stand when the check runs. A recipe file is
// outside input (hand-edited, damaged, from another tool), so its steps are checked when it is
// opened, when a step is loaded and when a scan is to run with one.
namespace RecipeCheck {

struct Problem
{
    int step = 0;
    QString key;
    QString value;
    QString allowed;   // empty for blank scan cells
    QStringList blankKeys;
    QString reason;    // a refusal that is not about one value ("no stage installed")

    // For the operator: which step, which key, what it holds and what it may hold.
    QString text() const;
};

// A step's values against their bounds. Blank values are left alone (they read as 0 and the
// setpoints take them so); for a scan, every scan value must be there and within bounds. Without
// a stage the scan values are kept as they are, unchecked (their bounds come from the stage),
// and no scan passes.
std::optional<Problem> checkStep(const QVariantMap &step, int stepNumber, PlasmaController &controller,
                                 bool forScan = false);

// Every step of a recipe (steps 1..N, no placeholder).
std::optional<Problem> checkSteps(const QList<QVariantMap> &steps, PlasmaController &controller);

} // namespace RecipeCheck
