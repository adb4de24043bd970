#include "BoardProfile.h"

#include <QFile>
#include <QTextStream>

#include <functional>
#include <map>

namespace {

using Setter = std::function<bool(BoardProfile &, const QString &)>;

Setter real(double BoardProfile::*field)
{
    return [field](BoardProfile &p, const QString &v) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok)
            p.*field = d;
        return ok;
    };
}

Setter integer(int BoardProfile::*field)
{
    return [field](BoardProfile &p, const QString &v) {
        bool ok = false;
        const int n = v.toInt(&ok);
        if (ok)
            p.*field = n;
        return ok;
    };
}

Setter flag(bool BoardProfile::*field)
{
    return [field](BoardProfile &p, const QString &v) {
        if (v != QLatin1String("0") && v != QLatin1String("1"))
            return false;
        p.*field = v == QLatin1String("1");
        return true;
    };
}

Setter text(QString BoardProfile::*field)
{
    return [field](BoardProfile &p, const QString &v) {
        if (v.size() != 2)
            return false;
        p.*field = v;
        return true;
    };
}

Setter element(double (BoardProfile::*array)[6], int i)
{
    return [array, i](BoardProfile &p, const QString &v) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok)
            (p.*array)[i] = d;
        return ok;
    };
}

Setter axisField(int axis, double BoardProfile::AxisProfile::*field)
{
    return [axis, field](BoardProfile &p, const QString &v) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok)
            p.axis[axis].*field = d;
        return ok;
    };
}

const std::map<QString, Setter> &setters()
{
    static const std::map<QString, Setter> table = [] {
        std::map<QString, Setter> t{
            {QStringLiteral("FIRMWARE"), text(&BoardProfile::firmware)},
            {QStringLiteral("AUX_FIRMWARE"), text(&BoardProfile::auxFirmware)},
            {QStringLiteral("STAGE_INSTALLED"), flag(&BoardProfile::stageInstalled)},
            {QStringLiteral("BATCH_LOGGING"), flag(&BoardProfile::batchLogging)},
            {QStringLiteral("MFC_COUNT"), integer(&BoardProfile::mfcCount)},
            {QStringLiteral("MAX_RF_POWER"), integer(&BoardProfile::maxRfPower)},
            {QStringLiteral("RF_SETPOINT"), integer(&BoardProfile::rfSetpoint)},
            {QStringLiteral("TUNER_SETPOINT"), real(&BoardProfile::tunerSetpoint)},
            {QStringLiteral("AUTO_TUNE"), flag(&BoardProfile::autoTune)},
            {QStringLiteral("HEAD_TEMPERATURE"), real(&BoardProfile::headTemperature)},
            {QStringLiteral("SLIT_LENGTH"), real(&BoardProfile::slitLength)},
            {QStringLiteral("SLIT_WIDTH"), real(&BoardProfile::slitWidth)},
            {QStringLiteral("SAFETY_GAP"), real(&BoardProfile::safetyGap)},
            {QStringLiteral("PINS_BURIED"), real(&BoardProfile::pinsBuried)},
            {QStringLiteral("PINS_EXPOSED"), real(&BoardProfile::pinsExposed)},
            {QStringLiteral("PLASMA_BIT"), integer(&BoardProfile::plasmaBit)},
            {QStringLiteral("ESTOP_BIT"), integer(&BoardProfile::estopBit)},
            {QStringLiteral("ABORT_BIT"), integer(&BoardProfile::abortBit)},
            {QStringLiteral("VAC_BIT"), integer(&BoardProfile::vacuumBit)},
            {QStringLiteral("N2_BIT"), integer(&BoardProfile::n2Bit)},
            {QStringLiteral("DOOR_BIT"), integer(&BoardProfile::doorBit)},
            {QStringLiteral("INIT_MS"), integer(&BoardProfile::initMs)},
            {QStringLiteral("PLASMA_ON_MS"), integer(&BoardProfile::plasmaOnMs)},
        };
        for (int i = 0; i < 6; ++i) {
            t[QStringLiteral("MFC%1_RANGE").arg(i + 1)] = element(&BoardProfile::mfcRange, i);
            t[QStringLiteral("MFC%1_SETPOINT").arg(i + 1)] = element(&BoardProfile::mfcSetpoint, i);
        }
        const char *names[3] = {"X", "Y", "Z"};
        for (int a = 0; a < 3; ++a) {
            const QString n = QLatin1String(names[a]);
            t[n + QStringLiteral("_MAX_POS")] = axisField(a, &BoardProfile::AxisProfile::maxPosition);
            t[n + QStringLiteral("_MAX_SPEED")] = axisField(a, &BoardProfile::AxisProfile::maxSpeed);
            t[n + QStringLiteral("_BASE")] = axisField(a, &BoardProfile::AxisProfile::baseOffset);
            t[n + QStringLiteral("_LOAD")] = axisField(a, &BoardProfile::AxisProfile::loadPosition);
            if (a < 2)
                t[n + QStringLiteral("_HEAD")] = axisField(a, &BoardProfile::AxisProfile::headOffset);
        }
        return t;
    }();
    return table;
}

} // namespace

bool BoardProfile::load(const QString &path, QStringList *errors)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        errors->append(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    QTextStream in(&file);
    int lineNumber = 0;
    while (!in.atEnd()) {
        ++lineNumber;
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        const QString key = line.left(eq).trimmed().toUpper();
        const QString value = line.mid(eq + 1).trimmed();
        const auto it = setters().find(key);
        if (eq < 0 || it == setters().end())
            errors->append(QStringLiteral("%1:%2: unknown entry '%3'").arg(path).arg(lineNumber).arg(line));
        else if (!it->second(*this, value))
            errors->append(QStringLiteral("%1:%2: bad value for %3: '%4'").arg(path).arg(lineNumber).arg(key, value));
    }
    if (mfcCount < 0 || mfcCount > 9)
        errors->append(QStringLiteral("MFC_COUNT must be a single digit"));
    return errors->isEmpty();
}

QString BoardProfile::keysHelp()
{
    QStringList keys;
    for (const auto &entry : setters())
        keys.append(entry.first);
    return keys.join(QStringLiteral(", "));
}
