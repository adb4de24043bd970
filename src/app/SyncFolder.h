#pragma once

#include <QString>

// A new file's name in a folder, a rename there, a folder made in it: on the disk once the folder
// itself is synced. False when it could not be (the change is made, but may not survive a power
// cut).
bool syncFolder(const QString &folder);
