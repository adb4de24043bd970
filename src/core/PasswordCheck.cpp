#include "PasswordCheck.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace PasswordCheck {

namespace {

constexpr int HashLength = 32;

// Compares every byte, so the time taken does not tell how much of a guess was right.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              HashLength);
}

} // namespace

bool matches(const QString &entered, const QString &plainPassword, const QString &hashEntry)
{
    if (!hashEntry.isEmpty()) {
        const QStringList parts = hashEntry.split(QLatin1Char(':'));
        if (parts.size() != 4 || parts.at(0) != QLatin1String("pbkdf2-sha256"))
            return false;
        bool ok = false;
        const int iterations = parts.at(1).toInt(&ok);
        const QByteArray salt = QByteArray::fromBase64(parts.at(2).toLatin1());
        const QByteArray expected = QByteArray::fromBase64(parts.at(3).toLatin1());
        if (!ok || iterations < 1 || salt.isEmpty() || expected.size() != HashLength)
            return false;
        return sameBytes(derive(entered, salt, iterations), expected);
    }
    if (plainPassword.isEmpty())
        return false;
    // Hash both sides first, so that the comparison does not depend on the lengths either.
    return sameBytes(QCryptographicHash::hash(entered.toUtf8(), QCryptographicHash::Sha256),
                     QCryptographicHash::hash(plainPassword.toUtf8(), QCryptographicHash::Sha256))
           && entered == plainPassword;
}

QString makeHashEntry(const QString &password, int iterations)
{
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    return QStringLiteral("pbkdf2-sha256:%1:%2:%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(derive(password, salt, iterations).toBase64()));
}

} // namespace PasswordCheck
