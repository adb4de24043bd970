/*
 * Builds the link and outbox settings from the MQTT_ configuration values, checking each before it
 * is used. read stops at the first value it cannot accept and returns with the reason in problem;
 * only a pass through all checks sets on. The client id doubles as the publisher id, and with the
 * prefix it forms the topics that dataTopic puts together, which is why both are checked as topic
 * parts.
 */
#include "PlantSettings.h"

#include "core/Configuration.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>

namespace {

// A part of a topic that the configuration names: no wildcard, no level separator where only one
// level may be, nothing the broker would take as something else.
bool isTopicPart(const QString &text, bool levelsAllowed)
{
    if (text.isEmpty() || text.contains(QLatin1Char('+')) || text.contains(QLatin1Char('#'))
        || text.contains(QChar(0)))
        return false;
    // These would make an empty level: "opcua/json" passes where levels are allowed, "/opcua" and
    // "opcua//json" do not.
    if (text.startsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('/')) || text.contains(QStringLiteral("//")))
        return false;
    if (!levelsAllowed && text.contains(QLatin1Char('/')))
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString defaultClientId()
{
    QString host = QHostInfo::localHostName();
    // Everything a topic level may not hold becomes a hyphen, so "lab#2" gives "tarvex3-lab-2" and
    // the default passes isTopicPart. Two programs on one host get the same id, and an MQTT broker
    // drops the earlier client when another connects with its id; they need MQTT_CLIENT_ID set.
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("-"));
    return QStringLiteral("tarvex3-") + (host.isEmpty() ? QStringLiteral("tool") : host);
}

} // namespace

QString PlantSettings::dataTopic(const QString &writer) const
{
    // With the default prefix and the id "tarvex3-lab", the writer "State" gets
    // "opcua/json/data/tarvex3-lab/", then the writer group, then "/State".
    return topicPrefix + QStringLiteral("/data/") + publisherId + QLatin1Char('/') + writerGroup() + QLatin1Char('/')
           + writer;
}

std::optional<QString> PlantSettings::readPassword(const QString &path, QString *why)
{
    const QFileInfo info(path);
    // Writes through why without a check, so callers must pass a valid pointer.
    const auto refuse = [&](const QString &text) -> std::optional<QString> {
        *why = QStringLiteral("the password file %1 %2").arg(path, text);
        return std::nullopt;
    };
    if (!info.exists())
        return refuse(QStringLiteral("is missing"));
    if (!info.isFile())
        return refuse(QStringLiteral("is not a file"));
    if (info.ownerId() != 0)
        return refuse(QStringLiteral("belongs to %1, not root").arg(info.owner()));
    if (info.groupId() != 0 && info.group() != QLatin1String("tarvex"))
        return refuse(QStringLiteral("belongs to the group %1, not root or tarvex").arg(info.group()));
    // Mode 0640 passes; 0644 has the read bit for others and is refused.
    if (info.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther))
        return refuse(QStringLiteral("may be read or changed by others (chmod 640 it)"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("cannot be read: ") + file.errorString());
    QByteArray line = file.readLine(4096);
    // Only the line ending is removed: spaces at either end belong to the password. Lines after
    // the first are not read.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return refuse(QStringLiteral("is empty"));
    return QString::fromUtf8(line);
}

PlantSettings PlantSettings::read(const Configuration &config, const QString &dataRoot)
{
    PlantSettings s;
    s.link.host = config.value(QStringLiteral("MQTT_HOST")).trimmed();
    // No host means the plant link is not wanted: problem stays unset, unlike for a wrong value.
    if (s.link.host.isEmpty())
        return s;
    // Returns a copy of s as filled so far, with on not yet set.
    const auto problem = [&s](const QString &text) {
        s.problem = text;
        return s;
    };
    s.link.caFile = config.value(QStringLiteral("MQTT_CA_FILE")).trimmed();
    const QString portText = config.value(QStringLiteral("MQTT_PORT")).trimmed();
    // The default port depends on whether a CA file is named, so that value is read first.
    // MQTT_PORT overrides either default.
    s.link.port = s.link.caFile.isEmpty() ? DefaultPort : DefaultTlsPort;
    if (!portText.isEmpty()) {
        const auto port = Configuration::toInt(portText);
        if (!port || *port < 1 || *port > 65535)
            return problem(QStringLiteral("MQTT_PORT %1 is not a port (1 to 65535)").arg(portText));
        s.link.port = *port;
    }
    s.link.clientId = config.value(QStringLiteral("MQTT_CLIENT_ID")).trimmed();
    if (s.link.clientId.isEmpty())
        s.link.clientId = defaultClientId();
    if (!isTopicPart(s.link.clientId, false))
        return problem(QStringLiteral("MQTT_CLIENT_ID %1 cannot name a topic level (no '/', '+' or '#')")
                           .arg(s.link.clientId));
    // A new client id therefore moves all topics, and the outbox counts for the new ones start at
    // 1.
    s.publisherId = s.link.clientId;
    s.topicPrefix = config.value(QStringLiteral("MQTT_TOPIC_PREFIX")).trimmed();
    if (s.topicPrefix.isEmpty())
        s.topicPrefix = QStringLiteral("opcua/json");
    if (!isTopicPart(s.topicPrefix, true))
        return problem(QStringLiteral("MQTT_TOPIC_PREFIX %1 is not a topic (no '+', '#' or empty levels)")
                           .arg(s.topicPrefix));
    s.link.user = config.value(QStringLiteral("MQTT_USER")).trimmed();
    const QString passwordFile = config.value(QStringLiteral("MQTT_PASSWORD_FILE")).trimmed();
    // A user without a password file is accepted; a password file without a user is not.
    if (!passwordFile.isEmpty()) {
        if (s.link.user.isEmpty())
            return problem(QStringLiteral("MQTT_PASSWORD_FILE is set without MQTT_USER"));
        QString why;
        const auto password = readPassword(passwordFile, &why);
        if (!password)
            return problem(why);
        s.link.password = *password;
    }
    // Found out here, at reading, so the reason names the setting and not a failed connection.
    if (!s.link.caFile.isEmpty() && !QFileInfo(s.link.caFile).isReadable())
        return problem(QStringLiteral("MQTT_CA_FILE %1 cannot be read").arg(s.link.caFile));
    const QString limitText = config.value(QStringLiteral("MQTT_OUTBOX_LIMIT")).trimmed();
    if (!limitText.isEmpty()) {
        const auto limit = Configuration::toInt(limitText);
        // The empty result is tested first, as text that is no number has no value to compare.
        // Both bounds are allowed: 10 passes, 9 does not.
        if (!limit || *limit < 10 || *limit > 1000000)
            return problem(QStringLiteral("MQTT_OUTBOX_LIMIT %1 is not a number from 10 to 1000000").arg(limitText));
        s.outboxLimit = *limit;
    }
    s.outboxDir = dataRoot + QStringLiteral("/plant");
    // Last on purpose: each early return above leaves it untouched.
    s.on = true;
    return s;
}
