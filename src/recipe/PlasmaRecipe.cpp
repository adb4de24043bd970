#include "PlasmaRecipe.h"

#include "core/Format.h"
#include "core/Logger.h"
#include "RecipeFile.h"
#include "RecipeKeys.h"

#include <map>

using namespace RecipeKeys;

PlasmaRecipe::PlasmaRecipe(QObject *parent) : QObject(parent), m_steps{QVariantMap(), QVariantMap()} {}

QVariant PlasmaRecipe::valueOf(const QString &key, int step) const
{
    return m_steps.value(step).value(key);
}

double PlasmaRecipe::number(const QString &key, int step) const
{
    return valueOf(key, step).toDouble();
}

double PlasmaRecipe::thickness(int step) const { return number(Thickness, step); }
double PlasmaRecipe::gap(int step) const { return number(Gap, step); }
double PlasmaRecipe::overlap(int step) const { return number(Overlap, step); }
double PlasmaRecipe::speed(int step) const { return number(Speed, step); }
double PlasmaRecipe::xMin(int step) const { return number(XMin, step); }
double PlasmaRecipe::xMax(int step) const { return number(XMax, step); }
double PlasmaRecipe::yMin(int step) const { return number(YMin, step); }
double PlasmaRecipe::yMax(int step) const { return number(YMax, step); }
int PlasmaRecipe::cycles(int step) const { return valueOf(Cycles, step).toInt(); }
bool PlasmaRecipe::purge(int step) const { return valueOf(Purge, step).toBool(); }

QString PlasmaRecipe::thicknessText(int step) const { return fixed2(thickness(step)); }
QString PlasmaRecipe::gapText(int step) const { return fixed2(gap(step)); }
QString PlasmaRecipe::overlapText(int step) const { return fixed2(overlap(step)); }
QString PlasmaRecipe::speedText(int step) const { return fixed2(speed(step)); }
QString PlasmaRecipe::xMinText(int step) const { return fixed2(xMin(step)); }
QString PlasmaRecipe::xMaxText(int step) const { return fixed2(xMax(step)); }
QString PlasmaRecipe::yMinText(int step) const { return fixed2(yMin(step)); }
QString PlasmaRecipe::yMaxText(int step) const { return fixed2(yMax(step)); }
QString PlasmaRecipe::cyclesText(int step) const { return QString::number(cycles(step)); }

QString PlasmaRecipe::shownText(const QString &key, int step) const
{
    if (valueOf(key, step).toString().trimmed().isEmpty())
        return QString();
    return key == Cycles ? cyclesText(step) : fixed2(number(key, step));
}

void PlasmaRecipe::store(const QString &key, const QVariant &value, int step)
{
    if (step < 1 || step >= m_steps.size()) {
        Logger::critical(QStringLiteral("Recipe has no step %1 for %2").arg(step).arg(key));
        return;
    }
    m_steps[step].insert(key, value);
}

void PlasmaRecipe::storeAndAnnounce(const QString &key, const QVariant &value, int step, void (PlasmaRecipe::*changed)())
{
    store(key, value, step);
    emit(this->*changed)();
}

void PlasmaRecipe::setThickness(double value, int step) { storeAndAnnounce(Thickness, value, step, &PlasmaRecipe::thicknessChanged); }
void PlasmaRecipe::setGap(double value, int step) { storeAndAnnounce(Gap, value, step, &PlasmaRecipe::gapChanged); }
void PlasmaRecipe::setOverlap(double value, int step) { storeAndAnnounce(Overlap, value, step, &PlasmaRecipe::overlapChanged); }
void PlasmaRecipe::setSpeed(double value, int step) { storeAndAnnounce(Speed, value, step, &PlasmaRecipe::speedChanged); }
void PlasmaRecipe::setXMin(double value, int step) { storeAndAnnounce(XMin, value, step, &PlasmaRecipe::xLimitsChanged); }
void PlasmaRecipe::setXMax(double value, int step) { storeAndAnnounce(XMax, value, step, &PlasmaRecipe::xLimitsChanged); }
void PlasmaRecipe::setYMin(double value, int step) { storeAndAnnounce(YMin, value, step, &PlasmaRecipe::yLimitsChanged); }
void PlasmaRecipe::setYMax(double value, int step) { storeAndAnnounce(YMax, value, step, &PlasmaRecipe::yLimitsChanged); }
void PlasmaRecipe::setCycles(int value, int step) { storeAndAnnounce(Cycles, value, step, &PlasmaRecipe::cyclesChanged); }

void PlasmaRecipe::clearSteps()
{
    m_steps = {QVariantMap()};
}

void PlasmaRecipe::appendStep(const QVariantMap &step)
{
    m_steps.append(step);
}

void PlasmaRecipe::loadStep(int n)
{
    using Setter = void (PlasmaRecipe::*)(double, int);
    static const std::map<QString, Setter> scanSetters{
        {Gap, &PlasmaRecipe::setGap},       {Thickness, &PlasmaRecipe::setThickness},
        {Overlap, &PlasmaRecipe::setOverlap}, {Speed, &PlasmaRecipe::setSpeed},
        {XMin, &PlasmaRecipe::setXMin},     {XMax, &PlasmaRecipe::setXMax},
        {YMin, &PlasmaRecipe::setYMin},     {YMax, &PlasmaRecipe::setYMax},
    };
    static const std::map<QString, void (PlasmaRecipe::*)()> announcements{
        {Gap, &PlasmaRecipe::gapChanged},         {Thickness, &PlasmaRecipe::thicknessChanged},
        {Overlap, &PlasmaRecipe::overlapChanged}, {Speed, &PlasmaRecipe::speedChanged},
        {XMin, &PlasmaRecipe::xLimitsChanged},    {XMax, &PlasmaRecipe::xLimitsChanged},
        {YMin, &PlasmaRecipe::yLimitsChanged},    {YMax, &PlasmaRecipe::yLimitsChanged},
        {Cycles, &PlasmaRecipe::cyclesChanged},
    };
    const QVariantMap step = stepAt(n);
    for (auto it = step.cbegin(); it != step.cend(); ++it) {
        const auto announce = announcements.find(it.key());
        if (announce == announcements.end())
            continue;
        // A blank cell stays blank: were it made 0, a scan could no longer tell that the value
        // was never given.
        if (it.value().toString().trimmed().isEmpty()) {
            storeAndAnnounce(it.key(), QString(), 1, announce->second);
        } else if (it.key() == Cycles) {
            setCycles(it.value().toInt(), 1);
        } else {
            (this->*scanSetters.at(it.key()))(it.value().toDouble(), 1);
        }
    }
    m_currentStep = n;
}

bool PlasmaRecipe::load()
{
    const RecipeFile::Contents contents = RecipeFile::read(m_filePath);
    if (!contents.ok())
        return false;
    setOpened(m_filePath, contents.steps, contents.sha256);
    return true;
}

void PlasmaRecipe::setOpened(const QString &path, const QList<QVariantMap> &steps, const QString &sha256)
{
    m_filePath = path;
    setSteps(steps);
    m_sha256 = sha256;
    m_editedSinceOpened = false;
    // Every view of the live scan values shows this recipe's, also where it has none.
    for (auto changed : {&PlasmaRecipe::thicknessChanged, &PlasmaRecipe::gapChanged, &PlasmaRecipe::overlapChanged,
                         &PlasmaRecipe::speedChanged, &PlasmaRecipe::cyclesChanged, &PlasmaRecipe::xLimitsChanged,
                         &PlasmaRecipe::yLimitsChanged})
        emit(this->*changed)();
}

bool PlasmaRecipe::save(const QString &fileName, QString *errorText) const
{
    return RecipeFile::write(fileName, m_steps.mid(1), errorText);
}

bool PlasmaRecipe::save(const QString &folder, const QString &place, QString *errorText) const
{
    return RecipeFile::write(folder, place, m_steps.mid(1), errorText);
}

void PlasmaRecipe::setSaved(const QString &fileName)
{
    m_filePath = fileName;
    m_sha256 = RecipeFile::sha256Of(fileName);
    m_editedSinceOpened = false;
}

void PlasmaRecipe::setSteps(const QList<QVariantMap> &steps)
{
    clearSteps();
    for (const QVariantMap &step : steps)
        appendStep(step);
    m_writtenStepOne = steps.value(0);
    m_liveEdits.clear();
}

QVariantMap PlasmaRecipe::writtenStep(int k) const
{
    return k == 1 ? m_writtenStepOne : stepAt(k);
}

void PlasmaRecipe::noteEdit(int step, const QString &key, const QString &from, const QString &to)
{
    const auto shown = [](const QString &text) { return text.isEmpty() ? QStringLiteral("blank") : text; };
    const QString where = step > 0 ? QStringLiteral("step %1, %2").arg(step).arg(key) : key;
    Logger::info(QStringLiteral("Recipe edit: %1: %2 -> %3").arg(where, shown(from), shown(to)));
    m_editedSinceOpened = true;
    if (step == 1)
        m_liveEdits.insert(key);
}
