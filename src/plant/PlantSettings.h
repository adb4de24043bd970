#pragma once

#include "BrokerLink.h"

#include <QString>

#include <optional>

class Configuration;

// The plant link as default.cfg sets it. Off unless MQTT_HOST names a broker; on, with every
// other key's default where it is missing. A setting that cannot be used keeps the link off and
// says why (problem): the tool runs as before, and the operator sees it.
struct PlantSettings
{
    bool on = false;
    QString problem;                // why it is off though MQTT_HOST is set; empty otherwise
    BrokerLink::Settings link;      // host, port, client id, user, password, CA file
    QString topicPrefix;            // "opcua/json" unless set
    QString publisherId;            // the client id
    QString outboxDir;              // what waits for the broker
    int outboxLimit = DefaultOutboxLimit;

    static constexpr int DefaultOutboxLimit = 10000;
    static constexpr int DefaultPort = 1883;
    static constexpr int DefaultTlsPort = 8883;

    // The writer group every message names, and the last part of each topic.
    static QString writerGroup() { return QStringLiteral("Tarvex3"); }
    // "<prefix>/data/<publisher id>/<writer group>/<writer>"
    QString dataTopic(const QString &writer) const;

    // From the configuration; outboxDir under dataRoot.
    static PlantSettings read(const Configuration &config, const QString &dataRoot);
    // The password in a file that only root and the group tarvex may read: its first line.
    // Nothing, with why, when the file is missing, not a regular file, owned by another user or
    // group, or readable (or writable) by others.
    static std::optional<QString> readPassword(const QString &path, QString *why);
};
