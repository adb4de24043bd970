#include "RecipeCheck.h"

#include "PlasmaController.h"
#include "RecipeLimits.h"
#include "recipe/RecipeKeys.h"

namespace RecipeCheck {

namespace {

const QStringList &scanKeys()
{
    using namespace RecipeKeys;
    static const QStringList keys{Thickness, Gap, Overlap, Speed, Cycles, XMin, YMin, XMax, YMax};
    return keys;
}

// The limit for a key of this step. The entry dialogs bound thickness and gap by the Z offset
// less the live thickness; a stored step is held to the room its own thickness leaves, and never
// more tightly than the dialogs, so that whatever they produced still passes.
std::optional<EntryLimit> limitFor(const QString &key, const QVariantMap &step, PlasmaController &c)
{
    auto limit = RecipeLimits::limitFor(key, c);
    if (!limit)
        return limit;
    const double zOffset = c.axes()->zRelativeToBase;
    if (key == RecipeKeys::Thickness)
        limit->max = zOffset;
    else if (key == RecipeKeys::Gap)
        limit->max = qMax(limit->max, zOffset - step.value(RecipeKeys::Thickness).toDouble());
    return limit;
}

} // namespace

QString Problem::text() const
{
    if (!reason.isEmpty())
        return reason;
    // The values by the names the screen gives them (X1, not XMIN), the range with its unit.
    if (!blankKeys.isEmpty()) {
        QStringList names;
        for (const QString &blank : blankKeys)
            names << RecipeLimits::name(blank);
        return QStringLiteral("Recipe step %1 has no value for %2: a scan needs every scan parameter.")
            .arg(step)
            .arg(names.join(QStringLiteral(", ")));
    }
    const QString unit = RecipeLimits::unit(key);
    return QStringLiteral("Recipe step %1: %2 is %3, allowed %4.")
        .arg(step)
        .arg(RecipeLimits::name(key), value.isEmpty() ? QStringLiteral("blank") : value,
             unit.isEmpty() ? allowed : allowed + QLatin1Char(' ') + unit);
}

std::optional<Problem> checkStep(const QVariantMap &step, int stepNumber, PlasmaController &c, bool forScan)
{
    QStringList blank;
    const bool stage = c.stageInstalled();
    if (forScan && !stage) {
        Problem noStage;
        noStage.step = stepNumber;
        noStage.reason = QStringLiteral("no stage installed");
        return noStage;
    }
    if (forScan) {
        for (const QString &key : scanKeys()) {
            if (step.value(key).toString().trimmed().isEmpty())
                blank << key;
        }
        if (!blank.isEmpty())
            return Problem{stepNumber, QString(), QString(), QString(), blank, QString()};
    }
    for (auto it = step.cbegin(); it != step.cend(); ++it) {
        const QString text = it.value().toString().trimmed();
        if (text.isEmpty() || (!stage && scanKeys().contains(it.key())))
            continue;
        const auto limit = limitFor(it.key(), step, c);
        if (!limit)
            continue;   // a key without bounds, or an MFC the tool does not have
        if (!RecipeLimits::accept(text, *limit))
            return Problem{stepNumber, it.key(), text + RecipeLimits::sentAs(text, *limit), RecipeLimits::allowedRange(*limit),
                           {}, QString()};
    }
    return std::nullopt;
}

std::optional<Problem> checkSteps(const QList<QVariantMap> &steps, PlasmaController &c)
{
    for (int i = 0; i < steps.size(); ++i) {
        if (auto problem = checkStep(steps.at(i), i + 1, c))
            return problem;
    }
    return std::nullopt;
}

} // namespace RecipeCheck
