#include "RecipeLimits.h"

#include "core/Format.h"
#include "PlasmaController.h"
#include "recipe/PlasmaRecipe.h"
#include "recipe/RecipeKeys.h"

#include <QMap>

namespace RecipeLimits {

namespace {

int mfcNumber(const QString &key)
{
    if (!key.startsWith(QLatin1String("MFC")))
        return 0;
    bool ok = false;
    const int number = key.mid(3).toInt(&ok);
    return ok ? number : 0;
}

// Thickness and gap must leave the substrate below the head: both stop at the Z offset to the
// base minus the live thickness.
double zRoom(PlasmaController &c)
{
    return c.axes()->zRelativeToBase - c.recipe()->thickness(1);
}

} // namespace

std::optional<EntryLimit> limitFor(const QString &key, PlasmaController &c)
{
    using namespace RecipeKeys;
    if (const int n = mfcNumber(key)) {
        MFC *mfc = c.findMFC(n);
        if (!mfc)
            return std::nullopt;
        return EntryLimit{0, mfc->range()};
    }
    AxesController *axes = c.axes();
    if (key == Pwr)
        return EntryLimit{0, double(c.pwr()->maxForwardWatts()), false, true};
    if (key == Tuner1 || key == Tuner2)
        return EntryLimit{0, 100};
    if (key == Thickness)
        return EntryLimit{0, zRoom(c)};
    if (key == Gap)
        return EntryLimit{0.5, zRoom(c)};
    if (key == Overlap)
        return EntryLimit{0, c.head()->slitLength()};
    if (key == Speed)
        return EntryLimit{0, axes->y()->maxSpeed(), true};
    if (key == Cycles)
        return EntryLimit{1, 100, false, true};
    if (key == XMin || key == XMax)
        return EntryLimit{-axes->xRelativeToBase, axes->xRelativeToBase};
    if (key == YMin || key == YMax)
        return EntryLimit{-axes->yRelativeToBase, axes->yRelativeToBase};
    return std::nullopt;
}

QString title(const QString &key)
{
    using namespace RecipeKeys;
    if (mfcNumber(key))
        return QStringLiteral("MFC Setpoint");
    if (key == Pwr)
        return QStringLiteral("RF Setpoint");
    if (key == Tuner1 || key == Tuner2)
        return QStringLiteral("Tuner Position Enter Percentage");
    if (key == Thickness)
        return QStringLiteral("Substrate Thickness in mm");
    if (key == Gap)
        return QStringLiteral("Plasma Z Gap in mm");
    if (key == Overlap)
        return QStringLiteral("Overlap in mm");
    if (key == Speed)
        return QStringLiteral("Scan Speed Enter mm/sec Value");
    if (key == Cycles)
        return QStringLiteral("Scan Cycles Enter Integer Value");
    if (key == XMin)
        return QStringLiteral("Scan Box X min in mm");
    if (key == XMax)
        return QStringLiteral("Scan Box X max in mm");
    if (key == YMin)
        return QStringLiteral("Scan Box Y min in mm");
    if (key == YMax)
        return QStringLiteral("Scan Box Y max in mm");
    return QString();
}

QString label(const QString &key, PlasmaController &c)
{
    using namespace RecipeKeys;
    const QString tail = QStringLiteral(")   ");
    if (const int n = mfcNumber(key)) {
        MFC *mfc = c.findMFC(n);
        return QStringLiteral("Format xx.yy (max value: ") + (mfc ? mfc->rangeText() : QString()) + tail;
    }
    if (key == Pwr)
        return QStringLiteral("Format xxx (max value: ") + c.pwr()->maxForwardWattsText() + tail;
    if (key == Tuner1 || key == Tuner2)
        return QStringLiteral("Format xxx.xx (max value: 100)   ");
    if (key == Thickness)
        return QStringLiteral("Format xx.yy (max value: ") + fixed2(zRoom(c)) + QStringLiteral(")");
    if (key == Gap)
        return QStringLiteral("Format xx.yy (min value: 0.5) (max value: ") + fixed2(zRoom(c)) + tail;
    if (key == Overlap)
        return QStringLiteral("Format xx.yy (max value: ") + c.head()->slitLengthText() + tail;
    if (key == Speed)
        return QStringLiteral("Format xx.yy (max value: ") + fixed2(c.axes()->y()->maxSpeed()) + tail;
    if (key == Cycles)
        return QStringLiteral("Format xxx (max value: 100)       ");
    if (key == XMin || key == XMax)
        return QStringLiteral("Format +/- xxx.yy (max value: ") + fixed2(c.axes()->xRelativeToBase) + tail;
    if (key == YMin || key == YMax)
        return QStringLiteral("Format +/- xxx.yy (max value: ") + fixed2(c.axes()->yRelativeToBase) + tail;
    return QString();
}

QString liveText(const QString &key, PlasmaController &c)
{
    using namespace RecipeKeys;
    if (const int n = mfcNumber(key)) {
        MFC *mfc = c.findMFC(n);
        return mfc ? fixed2(mfc->recipeFlow()) : QString();
    }
    if (key == Pwr)
        return QString::number(c.pwr()->recipeWatts());
    if (key == Tuner1)
        return fixed2(c.tuner1()->recipePosition());
    if (key == Tuner2)
        return fixed2(c.tuner2()->recipePosition());
    return c.recipe()->shownText(key, 1);
}

void applyLive(const QString &key, double value, PlasmaController &c)
{
    const auto limit = limitFor(key, c);
    const bool integer = limit ? limit->integer : key == RecipeKeys::Cycles;
    c.recipe()->noteEdit(1, key, liveText(key, c), integer ? QString::number(int(value)) : fixed2(value));

    using namespace RecipeKeys;
    using ScanSetter = void (PlasmaRecipe::*)(double, int);
    static const QMap<QString, ScanSetter> scanSetters{
        {Thickness, &PlasmaRecipe::setThickness}, {Gap, &PlasmaRecipe::setGap},   {Overlap, &PlasmaRecipe::setOverlap},
        {Speed, &PlasmaRecipe::setSpeed},         {XMin, &PlasmaRecipe::setXMin}, {XMax, &PlasmaRecipe::setXMax},
        {YMin, &PlasmaRecipe::setYMin},           {YMax, &PlasmaRecipe::setYMax},
    };
    if (const int n = mfcNumber(key)) {
        if (MFC *mfc = c.findMFC(n))
            mfc->setRecipeFlow(value);
    } else if (key == Pwr) {
        c.pwr()->setRecipeWatts(int(value));
    } else if (key == Tuner1) {
        c.tuner1()->setRecipePosition(value);
    } else if (key == Tuner2) {
        c.tuner2()->setRecipePosition(value);
    } else if (key == Cycles) {
        c.recipe()->setCycles(int(value), 1);
    } else if (const auto setter = scanSetters.value(key)) {
        (c.recipe()->*setter)(value, 1);
    }
}

std::optional<double> accept(const QString &text, const EntryLimit &limit)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    double value = limit.integer ? double(text.toInt(&ok, 10)) : text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    // Checked as it will be sent: the board gets two decimals, so 0.004 mm/s is a speed of 0.
    if (!limit.integer)
        value = fixed2(value).toDouble();
    const bool aboveMin = limit.minExclusive ? value > limit.min : value >= limit.min;
    if (!aboveMin || value > limit.max)
        return std::nullopt;
    return value;
}

QString name(const QString &key)
{
    using namespace RecipeKeys;
    if (const int n = mfcNumber(key))
        return QStringLiteral("MFC %1").arg(n);
    static const QMap<QString, QString> names{
        {Pwr, QStringLiteral("RF Power")}, {Tuner1, QStringLiteral("Tuner C1")}, {Tuner2, QStringLiteral("Tuner C2")},
        {Thickness, QStringLiteral("Thickness")}, {Gap, QStringLiteral("Gap")}, {Overlap, QStringLiteral("Overlap")},
        {Speed, QStringLiteral("Speed")}, {Cycles, QStringLiteral("Cycles")}, {XMin, QStringLiteral("X1")},
        {YMin, QStringLiteral("Y1")}, {XMax, QStringLiteral("X2")}, {YMax, QStringLiteral("Y2")},
        {Purge, QStringLiteral("N2 Purge")},
    };
    return names.value(key, key);
}

QString unit(const QString &key)
{
    using namespace RecipeKeys;
    if (mfcNumber(key))
        return QStringLiteral("slpm");
    if (key == Pwr)
        return QStringLiteral("W");
    if (key == Tuner1 || key == Tuner2)
        return QStringLiteral("%");
    if (key == Speed)
        return QStringLiteral("mm/s");
    if (key == Thickness || key == Gap || key == Overlap || key == XMin || key == YMin || key == XMax || key == YMax)
        return QStringLiteral("mm");
    return QString();
}

QString allowedRange(const EntryLimit &limit, const QString &unit)
{
    const auto number = [&limit](double value) {
        return limit.integer ? QString::number(int(value)) : fixed2(value);
    };
    const QString range = limit.minExclusive ? QStringLiteral("above %1 up to %2").arg(number(limit.min), number(limit.max))
                                             : QStringLiteral("%1 to %2").arg(number(limit.min), number(limit.max));
    return unit.isEmpty() ? range : range + QLatin1Char(' ') + unit;
}

QString sentAs(const QString &text, const EntryLimit &limit)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (limit.integer || !ok || fixed2(value).toDouble() == value)
        return QString();
    return QStringLiteral(" (sent as %1)").arg(fixed2(value));
}

QString refusal(const QString &key, const QString &text, const EntryLimit &limit, const QString &shownName)
{
    const QString shown = text.trimmed().isEmpty() ? QStringLiteral("blank") : text.trimmed();
    return QStringLiteral("Not accepted: %1 %2%3, allowed %4")
        .arg(shownName.isEmpty() ? name(key) : shownName, shown, sentAs(text, limit), allowedRange(limit, unit(key)));
}

QString entryRefusal(const QString &key, const QString &text, PlasmaController &controller, const QString &shownName)
{
    const auto limit = limitFor(key, controller);
    if (!limit || accept(text, *limit))
        return QString();
    return refusal(key, text, *limit, shownName);
}

QString prompt(const QString &shownName, const QString &unit, const QString &now)
{
    const QString quantity = unit.isEmpty() ? shownName : QStringLiteral("%1 (%2)").arg(shownName, unit);
    return now.trimmed().isEmpty() ? quantity + QStringLiteral(", not set") : QStringLiteral("%1, now %2").arg(quantity, now);
}

} // namespace RecipeLimits
