#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The ".rcp" file: an INI file with a [metadata] section holding "steps" and one [stepN] section
// per step, its keys in upper case.
namespace RecipeFile {

// Steps 1..N as maps from upper-case key to value text. Nothing when the file has no step count,
// or a count below 1 (a recipe with nothing to run).
std::optional<QList<QVariantMap>> read(const QString &path);

// Replaces the file with the given steps (1..N). An existing file is replaced only by a complete
// new one: on failure it stays as it was, and the reason is put in errorText.
bool write(const QString &path, const QList<QVariantMap> &steps, QString *errorText);

// What a save cut short (the program killed in the middle) leaves in a recipe folder: the
// temporary "<name>.rcp.XXXXXX" the new file was being written to, older than a minute (six
// random letters and digits; six small letters read as a name someone gave), and the
// "<name>.rcp.lock" of a saver that no longer runs. Removes those, and only those; returns the
// names removed.
QStringList removeStaleSaveFiles(const QString &folder);

} // namespace RecipeFile
