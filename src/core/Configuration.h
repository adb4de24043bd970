#pragma once

#include <QMap>
#include <QSet>
#include <QObject>
#include <QString>

#include <optional>

// The site's settings from default.cfg: one "<KEY>value" entry per line, "//" comments.
// Read once at construction; lookups never fail (a missing key gives an empty string). A key
// given twice counts as missing (which line was meant is not known), and so does every key of a
// default.cfg that is not a regular file; problems() names both.
class Configuration : public QObject
{
    Q_OBJECT
public:
    // Reads the tool's default.cfg (or the file set with setDefaultFile).
    explicit Configuration(QObject *parent = nullptr);
    explicit Configuration(const QString &filePath, QObject *parent = nullptr);

    // Where every later default-constructed Configuration reads from; empty restores default.cfg
    // under the data root. For tests that run several controllers side by side.
    static void setDefaultFile(const QString &filePath);

    QString value(const QString &key) const;

    // The key as a decimal integer (optional sign, digits only, within int range); nothing when it
    // is missing or does not convert.
    std::optional<int> intValue(const QString &key) const;
    // As intValue, but a missing or bad value is logged as "Cannot find config file entry for: KEY"
    // (once per key: these are asked for on every poll, and the start-up box has named them).
    std::optional<int> requiredInt(const QString &key) const;

    static std::optional<int> toInt(const QString &text);
    // Bit bitNumber (0 to 15) of a 16-bit status word.
    static bool testBit(int word, int bitNumber);

    // The status-bit keys (PLASMA_STATUS_BIT, DOOR_STATUS_BIT, ...).
    static const QStringList &statusBitKeys();
    // A status-bit key's bit: a whole number from 0 to 15, nothing otherwise (missing, not a
    // number, out of range). A bit that cannot be read is never taken as another one.
    std::optional<int> statusBit(const QString &key) const;
    // As statusBit, and a key that gives none is logged once ("Cannot find config file entry for: KEY").
    std::optional<int> requiredStatusBit(const QString &key) const;
    // What is wrong in the file, one line each, naming key and value: a file that is not one,
    // keys given twice, unknown keys, numbers that are not numbers, status bits outside 0 to 15,
    // a missing SERIAL_PORT.
    QStringList problems() const;

    QString filePath() const { return m_configDir + QLatin1Char('/') + m_fileName; }

private:
    void load();
    void reportMissing(const QString &key) const;

    static QString s_defaultFile;

    QString m_configDir;
    QString m_fileName;
    QMap<QString, QString> m_entries;
    QMap<QString, QStringList> m_duplicates;   // key -> every value it was given
    QString m_fileProblem;   // why the file was not read, when it is there but not readable as one
    mutable QSet<QString> m_reported;
};
