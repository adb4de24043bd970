#pragma once

#include <QList>
#include <QtGlobal>
#include <QString>
#include <QVariantMap>

#include <optional>

// The ".rcp" file: an INI file with a [metadata] section holding "steps" and one [stepN] section
// per step, its keys in upper case.
namespace RecipeFile {

// Real recipes have tens of steps; a count beyond this is a damaged or hostile file.
constexpr int MaxSteps = 1000;
// No recipe value or key needs more characters than this.
constexpr int MaxTextLength = 64;
// Room for MaxSteps steps of every key with values of MaxTextLength, and more.
constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;

struct Contents
{
    // Steps 1..N as maps from upper-case key to value text; empty when the file was refused.
    QList<QVariantMap> steps;
    // Why the file was refused: empty when it was read. noStepCount tells the case of a file
    // without a step count (missing, no [metadata] or no "steps").
    QString problem;
    bool noStepCount = false;
    // The SHA-256 of the bytes read, in hexadecimal: the steps are those bytes.
    QString sha256;

    bool ok() const { return problem.isEmpty(); }
};

// Reads the file once and takes the steps from those very bytes. Refused: a file without a step
// count, a count that is not a whole number from 1 to MaxSteps, a value that is not one plain
// text (a list such as "1,5", an "@" type), a key or value longer than MaxTextLength, a file
// larger than MaxFileBytes.
Contents read(const QString &path);

// The SHA-256 of a file's bytes, in hexadecimal; empty when it cannot be read.
QString sha256Of(const QString &path);

// Where a save into the folder puts the path: its place inside the folder ("etch.rcp",
// "line-a/etch.rcp"), the folder reached also by its real path when it is itself a link; nothing
// when the path is outside it (the reason in whyNot).
std::optional<QString> placeInFolder(const QString &folder, const QString &path, QString *whyNot = nullptr);

// Replaces the file at `place` inside `folder` with the given steps (1..N), or makes it. Every
// folder on the way below `folder` is entered without following a link, and the check and the
// write are made in the very folder reached. An existing file is replaced only by a complete new
// one, put in place by a rename: true when the new file is in place; false (the reason in
// errorText) when the old one is as it was. A target that is not a regular file (a symbolic link,
// a folder, a FIFO, a device) is refused without being opened.
bool write(const QString &folder, const QString &place, const QList<QVariantMap> &steps, QString *errorText);
// The same, in the path's own folder.
bool write(const QString &path, const QList<QVariantMap> &steps, QString *errorText);

// What a save cut short (the program killed in the middle) leaves in a recipe folder: the
// temporary ".<name>.rcp.tarvex-save-XXXXXX" the new file was being written to, older than a
// minute, and the "<name>.rcp.lock" of an older saver that no longer runs, there and in its
// folders. Removes those, and only those; returns their paths in the folder.
QStringList removeStaleSaveFiles(const QString &folder);

} // namespace RecipeFile
