#include "Configuration.h"

#include "DiskFiles.h"

#include "Logger.h"
#include "Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

QString Configuration::s_defaultFile;

Configuration::Configuration(QObject *parent)
    : Configuration(s_defaultFile.isEmpty() ? Paths::configDir() + QStringLiteral("/default.cfg") : s_defaultFile,
                    parent)
{
}

void Configuration::setDefaultFile(const QString &filePath)
{
    s_defaultFile = filePath;
}

Configuration::Configuration(const QString &filePath, QObject *parent)
    : QObject(parent),
      m_configDir(QFileInfo(filePath).path()),
      m_fileName(QFileInfo(filePath).fileName())
{
    load();
}

void Configuration::load()
{
    // Only a regular file: opening a FIFO to read it would wait for a writer that never comes, a
    // device or a folder holds no settings, and a link could be anyone's file.
    QFile file;
    const QString problem = openRegularFile(file, filePath());
    if (problem == QLatin1String("missing"))
        return;
    if (!problem.isEmpty()) {
        m_fileProblem = problem.contains(QLatin1String("regular file"))
                            ? QStringLiteral("%1 is %2: no setting is read from it").arg(filePath(), problem)
                            : QStringLiteral("%1 cannot be read (%2): no setting is read from it").arg(filePath(), problem);
        return;
    }
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1String("//")))
            continue;
        const QStringList parts = line.split(QLatin1Char('>'));
        if (parts.size() != 2)
            continue;
        // The first character is the opening '<'; whatever it is, it is not part of the key.
        const QString key = parts.at(0).trimmed().mid(1);
        const QString text = parts.at(1).trimmed();
        // A key given twice: which one the site meant is not known, so neither is taken.
        if (m_duplicates.contains(key))
            m_duplicates[key] << text;
        else if (m_entries.contains(key))
            m_duplicates.insert(key, {m_entries.value(key), text});
        m_entries.insert(key, text);
    }
}

QString Configuration::value(const QString &key) const
{
    if (m_duplicates.contains(key))
        return QString();
    return m_entries.value(key);
}

std::optional<int> Configuration::intValue(const QString &key) const
{
    return toInt(value(key));
}

std::optional<int> Configuration::requiredInt(const QString &key) const
{
    const auto number = intValue(key);
    if (!number)
        reportMissing(key);
    return number;
}

std::optional<int> Configuration::toInt(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return number;
}

bool Configuration::testBit(int word, int bitNumber)
{
    if (bitNumber < 0 || bitNumber > 15)
        return false;
    return (static_cast<unsigned>(word) & (1u << static_cast<unsigned>(bitNumber))) != 0;
}

namespace {

enum class Kind { Text, Number, StatusBit };

struct KnownKey
{
    const char *name;
    Kind kind;
};

// Every key default.cfg may hold.
const KnownKey KnownKeys[] = {
    {"SERIAL_PORT", Kind::Text},
    {"AUTO_INIT", Kind::Number},
    {"HANDSHAKE", Kind::Number},
    {"PW", Kind::Text},
    {"PW_HASH", Kind::Text},
    {"MFC_LABEL_1", Kind::Text},
    {"MFC_LABEL_2", Kind::Text},
    {"MFC_LABEL_3", Kind::Text},
    {"MFC_LABEL_4", Kind::Text},
    {"MFC_LABEL_5", Kind::Text},
    {"MFC_LABEL_6", Kind::Text},
    {"PLASMA_STATUS_BIT", Kind::StatusBit},
    {"ESTOP_STATUS_BIT", Kind::StatusBit},
    {"ABORT_STATUS_BIT", Kind::StatusBit},
    {"VAC_STATUS_BIT", Kind::StatusBit},
    {"N2_PURGE_STATUS_BIT", Kind::StatusBit},
    {"DOOR_STATUS_BIT", Kind::StatusBit},
    {"COLLISION_REQUIRED", Kind::Number},
    {"RUN_RECIPE_AFTER_COLLISION", Kind::Number},
    {"STAGE_FAST_READ_MS", Kind::Number},
    {"TOUCH_KEYPAD", Kind::Number},
    {"AUTO_LOGOFF_S", Kind::Number},
    {"BATCH_ID", Kind::Number},
    {"PANEL_DPI", Kind::Number},
    {"ALARM_SOUND", Kind::Number},
    {"MQTT_HOST", Kind::Text},
    {"MQTT_PORT", Kind::Number},
    {"MQTT_CLIENT_ID", Kind::Text},
    {"MQTT_TOPIC_PREFIX", Kind::Text},
    {"MQTT_USER", Kind::Text},
    {"MQTT_PASSWORD_FILE", Kind::Text},
    {"MQTT_CA_FILE", Kind::Text},
    {"MQTT_OUTBOX_LIMIT", Kind::Number},
};

const KnownKey *known(const QString &key)
{
    for (const KnownKey &entry : KnownKeys) {
        if (key == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

} // namespace

const QStringList &Configuration::statusBitKeys()
{
    static const QStringList keys = [] {
        QStringList list;
        for (const KnownKey &entry : KnownKeys) {
            if (entry.kind == Kind::StatusBit)
                list << QLatin1String(entry.name);
        }
        return list;
    }();
    return keys;
}

std::optional<int> Configuration::statusBit(const QString &key) const
{
    const auto bit = intValue(key);
    if (!bit || *bit < 0 || *bit > 15)
        return std::nullopt;
    return bit;
}

std::optional<int> Configuration::requiredStatusBit(const QString &key) const
{
    const auto bit = statusBit(key);
    if (!bit)
        reportMissing(key);
    return bit;
}

void Configuration::reportMissing(const QString &key) const
{
    if (m_reported.contains(key))
        return;
    m_reported.insert(key);
    Logger::critical(QStringLiteral("Cannot find config file entry for: ") + key);
}

QStringList Configuration::problems() const
{
    QStringList found;
    if (!m_fileProblem.isEmpty())
        found << m_fileProblem;
    for (auto it = m_duplicates.cbegin(); it != m_duplicates.cend(); ++it) {
        QStringList values;
        for (const QString &text : it.value())
            values << QLatin1Char('"') + text + QLatin1Char('"');
        found << QStringLiteral("%1 is given %2 times (%3): none of them is taken")
                     .arg(it.key())
                     .arg(it.value().size())
                     .arg(values.join(QStringLiteral(", ")));
    }
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (m_duplicates.contains(it.key()))
            continue;
        const KnownKey *entry = known(it.key());
        if (!entry) {
            found << QStringLiteral("unknown key %1 (value \"%2\")").arg(it.key(), it.value());
        } else if (entry->kind == Kind::Number && !intValue(it.key())) {
            found << QStringLiteral("%1 is \"%2\", not a whole number").arg(it.key(), it.value());
        } else if (entry->kind == Kind::StatusBit && !statusBit(it.key())) {
            found << QStringLiteral("%1 is \"%2\", not a status bit from 0 to 15").arg(it.key(), it.value());
        }
    }
    for (const QString &key : statusBitKeys()) {
        if (!m_entries.contains(key))
            found << QStringLiteral("%1 is missing").arg(key);
    }
    if (value(QStringLiteral("SERIAL_PORT")).isEmpty() && !m_duplicates.contains(QStringLiteral("SERIAL_PORT")))
        found << QStringLiteral("SERIAL_PORT is missing or empty: the board's serial device is not known");
    return found;
}
