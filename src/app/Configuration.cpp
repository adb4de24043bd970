#include "Configuration.h"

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
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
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
        m_entries.insert(key, parts.at(1).trimmed());
    }
}

QString Configuration::value(const QString &key) const
{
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
        Logger::critical(QStringLiteral("Cannot find config file entry for: ") + key);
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
    const unsigned shift = static_cast<unsigned>(bitNumber) % 32u;
    return (static_cast<unsigned>(word) & (1u << shift)) != 0;
}
