#pragma once

#include <QString>

// The engineer password check. default.cfg may hold the password itself (PW, kept for existing
// sites) or, better, a salted and slow hash of it (PW_HASH, made with tarvex3-pwhash):
//   pbkdf2-sha256:<iterations>:<salt, base64>:<hash, base64>
// When both are present the hash wins. Nothing here logs the entered text.
namespace PasswordCheck {

// What current password-storage guidance gives for PBKDF2-SHA256. Lines made with another count
// still verify: the count is part of the line.
constexpr int DefaultIterations = 600000;

// True when entered matches: against the hash entry when it is not empty, else against the plain
// password (which must not be empty). Comparisons take the same time whatever differs.
bool matches(const QString &entered, const QString &plainPassword, const QString &hashEntry);

// A new hash entry for password, with a random salt.
QString makeHashEntry(const QString &password, int iterations = DefaultIterations);

} // namespace PasswordCheck
