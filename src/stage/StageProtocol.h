#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The texts of the stage commands and the cutting of the stage's answers, in one place.
namespace StageProtocol {

QString stageConnect();        // "$A9%"
QString auxFirmwareVersion();  // "$A1%"
QString stopAllAxes();         // "$B3%"
QString initializeAxis(int axis);                 // "$B50" + axis + "%"
QString setAxisSpeed(int axis, float speed);      // "$B40" + axis + speed (2 decimals) + "%"
QString moveAxisAbsolute(int axis, float position); // "$B60" + axis + position (2 decimals) + "%"
QString moveZToPins(double position);             // "$B602" + position (up to 6 significant digits) + "%"
QString enableJoystick();      // "$BD%"
QString disableJoystick();     // "$BF%"
QString axisStatus();          // "$C0%"
QString n2Purge(bool on);      // "$C701%" / "$C700%"
QString vacuum(bool on);       // "$C801%" / "$C800%"
QString jog(int stageAxis, int pct); // "$AB0" + axis + signed pct + "%"

// The value of an axis-parameter answer ("$DAnnn%" answered "$DAnnn%<value>#"): the text after the
// first seven characters without the final '#'. Nothing when the answer is seven characters or fewer.
std::optional<QString> parameterText(const QString &response);

// The fields of a "$C0" answer: the text after "$C0" without its last character, split at ';'.
QStringList statusFields(const QString &response);
constexpr int StatusFieldCount = 11;
constexpr int MinimumStatusLength = 30;
// Whether a "$C0" answer is whole: its eleven fields.
bool isStatusAnswer(const QString &response);
// Whether an axis-parameter answer carries a value that reads as a number.
bool isParameterAnswer(const QString &response);

} // namespace StageProtocol
