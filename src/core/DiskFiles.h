#pragma once

#include <QString>

class QFile;

// The system's words for an error number ("No space left on device").
QString systemError(int error);

// Files on the disk, as the program's own records and settings need them.

// A new file's name in a folder, a rename there, a folder made in it: on the disk once the folder
// itself is synced. False when it could not be (the change is made, but may not survive a power
// cut).
bool syncFolder(const QString &folder);

// Opens path for reading when it is a regular file, at once: never through a symbolic link (it
// could lead anywhere), never waiting on a FIFO, never a device or a folder; the file is checked
// as opened, not before. Empty when it is open in `file`; else why not ("missing" when nothing is
// there).
QString openRegularFile(QFile &file, const QString &path);
