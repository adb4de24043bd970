#pragma once

#include <QString>

struct AlarmEntry;

// What the operator does next about an alarm, in one line for the banner: the recovery step for
// its hazard while it stands, and once it has cleared what the tool still waits for (a Reset, an
// acknowledgement). Pure: the situation is handed in.
namespace RecoveryAdvice {

struct Situation
{
    QString resetNeededFor;       // nothing moves or lights until Reset (empty: no Reset awaited)
    bool doorsOpen = false;       // the stage's door bit
    bool linkDown = false;        // the port is closed
    int reconnectSeconds = -1;    // the next try to reopen it, in s (-1: none planned)
    bool estopPressed = false;
    bool resetAfterDoors = false; // the door sequence waits for Reset (then the load position)
};

QString next(const AlarmEntry &alarm, const Situation &situation);

} // namespace RecoveryAdvice
