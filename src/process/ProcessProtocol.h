#pragma once

#include "devices/DeviceValue.h"
#include "devices/LightTower.h"

#include <QString>

#include <array>
#include <optional>

// The texts of the process commands and the cutting of the board's answers, in one place.
// Positions count from 0; an answer echoes the command (without its '%') and ends with '#'.
namespace ProcessProtocol {

inline const QString StageInstalled = QStringLiteral("$22000D%");
inline const QString ConnectNotice = QStringLiteral("$90%");
inline const QString Status = QStringLiteral("$91%");
inline const QString AbortCode = QStringLiteral("$8B%");
inline const QString LaserOn = QStringLiteral("$BA01%");
inline const QString LaserOff = QStringLiteral("$BA00%");
inline const QString TunerC1Left = QStringLiteral("$11000032%");
inline const QString TunerC1Right = QStringLiteral("$11010032%");

QString handshake(bool on);              // "$1E01%" / "$1E00%"
QString runRecipe(bool on);              // "$8701%" / "$8700%"
QString mfcSetpoint(int mfc, double flow);   // "$41" 0n flow (2 decimals, at least 5 characters)
QString rfSetpoint(int watts);           // "$42" watts (at least 4 digits)
QString tunerSetpoint(int position);     // "$43" position (at least 4 digits)
QString autoTune(bool on);               // "$8601%" / "$8600%"
QString directFlow(int mfc, double flow);    // "$820" n flow (2 decimals)
QString lampLevel(int percent);          // "$C9" percent ".0%"
// The tower's command, none for Off.
std::optional<QString> lightTower(LightState state);

// The status word of a "$91" answer: characters 3..6 as hexadecimal.
std::optional<int> statusWord(const QString &response);

// The measured values of a "$91" answer: the status word's last digit and thirteen fields, each
// after a ';'. Nothing unless there are exactly fourteen parts. Fields that do not convert read 0.
struct StatusValues
{
    double tunerPosition = 0;
    int forwardWatts = 0;
    int reflectedWatts = 0;
    bool yellow = false;
    std::array<double, 6> flows{};
    double temperature = 0;
};
std::optional<StatusValues> statusValues(const QString &response);

// Whether a "$91" answer is whole: a status word and its thirteen fields.
bool isStatusAnswer(const QString &response);
// Whether an answer carries a value text at all: at least `minimum` characters.
bool isLongerThan(const QString &response, int minimum);
// The value text of an answer, from character `from`, with `chop` characters cut from its end.
QString valueText(const QString &response, int from, int chop);
// Whether that value text reads as a number (a double, or a decimal integer).
bool isNumberAt(const QString &response, int from, int chop);
bool isIntegerAt(const QString &response, int from, int chop);

// The abort code of a "$8B" answer.
enum class AbortAnswer { TooShort, NotANumber, Code };
struct AbortReading
{
    AbortAnswer kind;
    int code = 0;
};
AbortReading abortCode(const QString &response);

} // namespace ProcessProtocol
