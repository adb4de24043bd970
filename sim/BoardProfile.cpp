#include "BoardProfile.h"

#include <QFile>
#include <QTextStream>

#include <map>
#include <variant>

namespace {

using Field = std::variant<double *, int *, bool *, QString *>;

// Every key of a profile file and the value it sets.
std::map<QString, Field> fieldsOf(BoardProfile &p)
{
    std::map<QString, Field> fields{
        {QStringLiteral("FIRMWARE"), &p.firmware},
        {QStringLiteral("AUX_FIRMWARE"), &p.auxFirmware},
        {QStringLiteral("STAGE_INSTALLED"), &p.stageInstalled},
        {QStringLiteral("BATCH_LOGGING"), &p.batchLogging},
        {QStringLiteral("MFC_COUNT"), &p.mfcCount},
        {QStringLiteral("MAX_RF_POWER"), &p.maxRfPower},
        {QStringLiteral("RF_SETPOINT"), &p.rfSetpoint},
        {QStringLiteral("TUNER_SETPOINT"), &p.tunerSetpoint},
        {QStringLiteral("AUTO_TUNE"), &p.autoTune},
        {QStringLiteral("HEAD_TEMPERATURE"), &p.headTemperature},
        {QStringLiteral("SLIT_LENGTH"), &p.slitLength},
        {QStringLiteral("SLIT_WIDTH"), &p.slitWidth},
        {QStringLiteral("SAFETY_GAP"), &p.safetyGap},
        {QStringLiteral("PINS_BURIED"), &p.pinsBuried},
        {QStringLiteral("PINS_EXPOSED"), &p.pinsExposed},
        {QStringLiteral("PLASMA_BIT"), &p.plasmaBit},
        {QStringLiteral("ESTOP_BIT"), &p.estopBit},
        {QStringLiteral("ABORT_BIT"), &p.abortBit},
        {QStringLiteral("VAC_BIT"), &p.vacuumBit},
        {QStringLiteral("N2_BIT"), &p.n2Bit},
        {QStringLiteral("DOOR_BIT"), &p.doorBit},
        {QStringLiteral("INIT_MS"), &p.initMs},
        {QStringLiteral("PLASMA_ON_MS"), &p.plasmaOnMs},
    };
    for (int i = 0; i < 6; ++i) {
        fields[QStringLiteral("MFC%1_RANGE").arg(i + 1)] = &p.mfcRange[i];
        fields[QStringLiteral("MFC%1_SETPOINT").arg(i + 1)] = &p.mfcSetpoint[i];
    }
    const QString names[3] = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")};
    for (int a = 0; a < 3; ++a) {
        fields[names[a] + QStringLiteral("_MAX_POS")] = &p.axis[a].maxPosition;
        fields[names[a] + QStringLiteral("_MAX_SPEED")] = &p.axis[a].maxSpeed;
        fields[names[a] + QStringLiteral("_BASE")] = &p.axis[a].baseOffset;
        fields[names[a] + QStringLiteral("_LOAD")] = &p.axis[a].loadPosition;
        if (a < 2)
            fields[names[a] + QStringLiteral("_HEAD")] = &p.axis[a].headOffset;
    }
    return fields;
}

// Sets the field from the text; false when the text does not fit the field.
bool assign(const Field &field, const QString &text)
{
    bool ok = false;
    if (auto *d = std::get_if<double *>(&field)) {
        const double value = text.toDouble(&ok);
        if (ok)
            **d = value;
    } else if (auto *i = std::get_if<int *>(&field)) {
        const int value = text.toInt(&ok);
        if (ok)
            **i = value;
    } else if (auto *b = std::get_if<bool *>(&field)) {
        ok = text == QLatin1String("0") || text == QLatin1String("1");
        if (ok)
            **b = text == QLatin1String("1");
    } else if (auto *s = std::get_if<QString *>(&field)) {
        ok = text.size() == 2;   // firmware versions are two characters
        if (ok)
            **s = text;
    }
    return ok;
}

} // namespace

bool BoardProfile::load(const QString &path, QStringList *errors)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        errors->append(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    const auto fields = fieldsOf(*this);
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
        const auto it = fields.find(key);
        if (eq < 0 || it == fields.end())
            errors->append(QStringLiteral("%1:%2: unknown entry '%3'").arg(path).arg(lineNumber).arg(line));
        else if (!assign(it->second, value))
            errors->append(QStringLiteral("%1:%2: bad value for %3: '%4'").arg(path).arg(lineNumber).arg(key, value));
    }
    if (mfcCount < 0 || mfcCount > 9)
        errors->append(QStringLiteral("MFC_COUNT must be a single digit"));
    return errors->isEmpty();
}

QString BoardProfile::keysHelp()
{
    BoardProfile defaults;
    QStringList keys;
    for (const auto &entry : fieldsOf(defaults))
        keys.append(entry.first);
    return keys.join(QStringLiteral(", "));
}
