#pragma once

#include "support/ProcessRig.h"

#include "recipe/PlasmaRecipe.h"

#include <QVariantMap>

// The tool of the worked scan example: base offsets X 200, Y 100, Z 80, lift pins buried at 30,
// a head with a 30 mm by 2 mm slit. The board's clock runs ten times fast.
inline const QByteArray WorkedExampleProfile =
    "X_BASE=200\nY_BASE=100\nZ_BASE=80\nPINS_BURIED=30\nSLIT_LENGTH=30\nSLIT_WIDTH=2\nZ_MAX_SPEED=25\n"
    "X_MAX_SPEED=100\nY_MAX_SPEED=100\n";

inline const QStringList FastBoard{QStringLiteral("--time-scale"), QStringLiteral("10")};

// The worked example's step: a 100 by 80 mm box, 5 mm overlap, 20 mm/s, two cycles.
inline QVariantMap workedStep()
{
    return {{"XMIN", "50"},     {"XMAX", "-50"}, {"YMIN", "40"},     {"YMAX", "-40"},  {"THICKNESS", "0.7"},
            {"GAP", "2"},       {"OVERLAP", "5"}, {"SPEED", "20"},   {"CYCLES", "2"},  {"MFC1", "10.00"},
            {"MFC2", "0.00"},   {"MFC3", "5.00"}, {"MFC4", "0.00"},  {"PWR", "300"},   {"TUNER1", "45"},
            {"TUNER2", "50"}};
}

inline void useRecipe(ProcessRig &rig, const QList<QVariantMap> &steps)
{
    PlasmaRecipe *recipe = rig.controller.recipe();
    recipe->clearSteps();
    for (const QVariantMap &step : steps)
        recipe->appendStep(step);
    rig.controller.loadRecipeStep(1);
}

// The commands of one kind (a prefix such as "$B600") in the order they were sent.
inline QStringList only(const QStringList &commands, const QString &prefix)
{
    QStringList picked;
    for (const QString &command : commands) {
        if (command.startsWith(prefix))
            picked << command;
    }
    return picked;
}
