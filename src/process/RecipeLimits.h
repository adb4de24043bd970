#pragma once

#include <QString>

#include <optional>

class PlasmaController;

// The bounds a recipe value must keep, as the entry dialogs offer them and the recipe checks
// hold them: computed from the tool's present state (MFC ranges, RF maximum, head and stage
// parameters, the live step 1) each time they are asked for.
struct EntryLimit
{
    double min = 0;
    double max = 0;
    bool minExclusive = false;   // the value must be above min, not equal to it
    bool integer = false;        // a whole decimal number
};

namespace RecipeLimits {

// For a recipe key ("MFC1".."MFC6", "PWR", "TUNER1", ...). Nothing for an MFC the tool lacks or a
// key without bounds.
std::optional<EntryLimit> limitFor(const QString &key, PlasmaController &controller);

// The entry dialog's title and label for a key (the MFC title names no number; the recipe
// editor's does).
QString title(const QString &key);
QString label(const QString &key, PlasmaController &controller);

// Gives an accepted value to its live owner: the MFC, RF generator or tuner setpoint (which
// sends it to the board), or the scan parameter of step 1. It is the engineer's edit of step 1,
// and logged as one.
void applyLive(const QString &key, double value, PlasmaController &controller);
// The value in force for a key, as text: the device setpoint, or step 1's scan value.
QString liveText(const QString &key, PlasmaController &controller);

// The value of text when it parses as the limit's kind and lies within it, rounded as it will be
// sent (two decimals), so a value the board would get as 0 is checked as 0.
std::optional<double> accept(const QString &text, const EntryLimit &limit);

// The name a key goes by on the engineer tab ("X1" for XMIN, "Thickness", "RF Power", "MFC 2"),
// and the unit its values are in ("mm", "mm/s", "slpm", "W", "%"; none for the cycles).
QString name(const QString &key);
QString unit(const QString &key);

// "0.00 to 20.00", "above 0.00 up to 100.00"; with a unit, "0.00 to 20.00 slpm".
QString allowedRange(const EntryLimit &limit, const QString &unit = QString());
// " (sent as 0.00)" when the board would get another number than the text says; else empty.
QString sentAs(const QString &text, const EntryLimit &limit);
// Why an entry was not taken, for the operator, naming the value as the screen does (its name
// for the key when shownName is empty): "Not accepted: Speed 0.004 (sent as 0.00), allowed
// above 0.00 up to 100.00 mm/s".
QString refusal(const QString &key, const QString &text, const EntryLimit &limit, const QString &shownName = QString());
// Why text cannot be taken for key now (refusal), or empty when it can or the key has no limit
// here (an MFC the tool does not have).
QString entryRefusal(const QString &key, const QString &text, PlasmaController &controller, const QString &shownName);
// What an entry asks for: "Argon flow (slpm), now 10.00"; "Cycles, now 3"; "X1 (mm), not set".
QString prompt(const QString &shownName, const QString &unit, const QString &now);

} // namespace RecipeLimits
