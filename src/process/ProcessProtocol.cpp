/*
 * Builds the command texts for the process board and cuts its answers apart by character position,
 * keeping no state between calls. The builders pass a code and its digits through one framing
 * helper. The parsers report a layout that does not fit through an empty optional or a kind, which
 * lets PlasmaController keep its earlier measured values.
 */
#include "ProcessProtocol.h"

#include <QStringList>


namespace ProcessProtocol {

namespace {

QString command(const QString &body)
{
    return QLatin1Char('$') + body + QLatin1Char('%');
}

QString onOff(const char *code, bool on)
{
    return command(QLatin1String(code) + (on ? QStringLiteral("01") : QStringLiteral("00")));
}

} // namespace

QString handshake(bool on) { return onOff("1E", on); }
QString runRecipe(bool on) { return onOff("87", on); }

QString mfcSetpoint(int mfc, double flow)
{
    // Zero padding keeps the flow at five characters: MFC 1 at 2.5 gives "$410102.50%". The width
    // is a minimum, so larger values lengthen the command.
    return command(QStringLiteral("410") + QString::number(mfc) + QStringLiteral("%1").arg(flow, 5, 'f', 2, QLatin1Char('0')));
}

QString rfSetpoint(int watts)
{
    return command(QStringLiteral("42") + QStringLiteral("%1").arg(watts, 4, 10, QLatin1Char('0')));
}

QString tunerSetpoint(int position)
{
    return command(QStringLiteral("43") + QStringLiteral("%1").arg(position, 4, 10, QLatin1Char('0')));
}

QString autoTune(bool on)
{
    return command(QStringLiteral("860") + (on ? QLatin1Char('1') : QLatin1Char('0')));
}

QString directFlow(int mfc, double flow)
{
    return command(QStringLiteral("820") + QString::number(mfc) + QString::number(flow, 'f', 2));
}

QString lampLevel(int percent)
{
    return command(QStringLiteral("C9") + QString::number(percent) + QStringLiteral(".0"));
}

std::optional<QString> lightTower(LightState state)
{
    switch (state) {
    case LightState::Red: return command(QStringLiteral("CB01"));
    case LightState::Yellow: return command(QStringLiteral("CB02"));
    case LightState::Green: return command(QStringLiteral("CB03"));
    case LightState::Off: break;
    }
    return std::nullopt;
}

// Parsed apart from the values, so the plasma, emergency-stop and abort bits still update when the
// fields after them are damaged.
std::optional<int> statusWord(const QString &response)
{
    bool ok = false;
    const int word = response.mid(3, 4).toInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return word;
}

std::optional<StatusValues> statusValues(const QString &response)
{
    // Starts on the status word's last digit, so part 0 is that digit and the fields count from 1;
    // the length drops the closing '#'.
    const QStringList parts = response.mid(6, response.size() - 7).split(QLatin1Char(';'));
    if (parts.size() != 14)
        return std::nullopt;
    StatusValues values;
    values.tunerPosition = parts.at(1).toDouble();
    values.forwardWatts = truncatedToInt(parts.at(2).toDouble());
    values.reflectedWatts = truncatedToInt(parts.at(3).toDouble());
    bool ok = false;
    const int yellow = parts.at(4).toInt(&ok, 10);
    // A field such as "1.0" is no decimal integer and reads as false.
    values.yellow = ok && yellow != 0;
    for (int i = 0; i < 6; ++i)
        values.flows[i] = parts.at(5 + i).toDouble();
    values.temperature = parts.at(11).toDouble();
    return values;
}

bool isStatusAnswer(const QString &response)
{
    return statusWord(response).has_value() && statusValues(response).has_value();
}

bool isLongerThan(const QString &response, int minimum)
{
    return response.size() > minimum;
}

QString valueText(const QString &response, int from, int chop)
{
    // With fewer than from + chop characters the length turns negative, and mid() then returns the
    // whole rest, nothing chopped.
    return response.mid(from, response.size() - from - chop);
}

bool isNumberAt(const QString &response, int from, int chop)
{
    bool ok = false;
    valueText(response, from, chop).toDouble(&ok);
    // The size test rejects that unchopped rest, which could otherwise pass as a number.
    return ok && response.size() > from + chop;
}

bool isIntegerAt(const QString &response, int from, int chop)
{
    bool ok = false;
    valueText(response, from, chop).toInt(&ok, 10);
    return ok && response.size() > from + chop;
}

AbortReading abortCode(const QString &response)
{
    // Eight characters are "$8B", four hexadecimal digits and '#': "$8B001F#" gives 31.
    if (response.size() < 8)
        return {AbortAnswer::TooShort};
    bool ok = false;
    const int code = response.mid(3, 4).toInt(&ok, 16);
    if (!ok)
        return {AbortAnswer::NotANumber};
    return {AbortAnswer::Code, code};
}

} // namespace ProcessProtocol
