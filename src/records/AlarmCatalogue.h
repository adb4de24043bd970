#pragma once

#include <QString>

// What the tool raises as alarms, and how urgent each kind is: one table, read by the alarm
// record (what waits for acknowledgement), the banner (which alarm it shows first) and the light
// tower (a high-priority alarm nobody has acknowledged keeps it red).
//
// - High: a hazard stands, or stood: the tool has stopped, or cannot tell whether it must.
// - Medium: something went wrong that the operator must deal with before the next run.
// - Low: a message only, such as a start the interlock held back: recorded and listed, never
//   waiting for acknowledgement (the operator who pressed the button has just been told why).
namespace AlarmCatalogue {

enum class Priority { High, Medium, Low };

// The sources, one per hazard.
extern const QString EmergencyStop;   // the emergency stop is pressed
extern const QString Doors;           // the doors are open, or the board aborted for them (code 11)
extern const QString Abort;           // the board aborts with any other code
extern const QString LaserTrip;       // the laser sensor tripped: stands until Clear Fault
extern const QString SeizedAxis;      // an axis seized: stands until Clear Fault
extern const QString Link;            // the board does not answer, or answers out of step
extern const QString SlowBoard;       // the board answers a second or more late
extern const QString Configuration;   // default.cfg leaves a safety input unknown
extern const QString AxisError;       // an axis reports an error word
extern const QString Move;            // a move under way went wrong (event)
extern const QString ReadOut;         // start-up values the board did not give (event)
extern const QString LogWrite;        // the day's log cannot be written
extern const QString HistoryWrite;    // run records cannot be written
extern const QString JournalWrite;    // the alarm record's file cannot be written
extern const QString ExportWrite;     // an export of the run history could not be written (event)
extern const QString UnexpectedEnd;   // a run was cut short by the program stopping (event)
extern const QString Refusal;         // a start held back by the interlock (message)
extern const QString PlantOutbox;     // records for the plant could not be kept for the broker

Priority priority(const QString &source);
QString priorityText(Priority priority);

} // namespace AlarmCatalogue
