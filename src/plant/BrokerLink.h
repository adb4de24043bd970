#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// The connection to the plant's MQTT broker. The name lookup, the connection, TLS and the network
// run on a thread of this link's own: a slow or absent broker never holds up the poll cycle.
// It connects, connects again after a loss or a refusal (after 1 s, doubling up to 30 s),
// publishes, and says what happened as signals on the thread that made it. A clean end (the
// destructor) disconnects: the broker then does not send the last will, which is for a tool that
// vanishes.
class BrokerLink : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        QString host;
        int port = 1883;
        QString clientId;
        QString user;             // none: no user name and password are sent
        QString password;
        QString caFile;           // set: TLS, the broker's certificate checked against this CA
        int keepAliveS = 30;
        int answerWaitMs = 10000;  // how long a connection waits for the broker's answer to it
        QString willTopic;        // none: no last will
        QByteArray willPayload;   // sent retained, at least once, when the tool vanishes
    };
    static constexpr int FirstRetryS = 1;
    static constexpr int LastRetryS = 30;
    // How long the end waits for the network thread.
    static constexpr int StopWaitMs = 2000;

    explicit BrokerLink(const Settings &settings, QObject *parent = nullptr);
    ~BrokerLink() override;

    // Connects from now on.
    void start();
    // Offers a message to the broker; returns at once with its token. published(token) says the
    // broker has it (for QoS 1 its acknowledgement). A message offered while the link is down is
    // not kept here: whoever must deliver it offers it again once connected.
    quint64 publish(const QString &topic, const QByteArray &payload, int qos, bool retain);
    bool isConnected() const { return m_connected; }

signals:
    void connected();
    // The connection was refused, failed or was lost: why, as the library says it. Said once
    // for each cause: tries that fail the same way again say nothing more.
    void disconnected(const QString &why);
    void published(quint64 token);

private:
    class Session;
    void takeConnected(bool up, const QString &why);

    Session *m_session;   // its thread is the link's network thread
    bool m_connected = false;
    QString m_lastWhy;    // the cause said last while down
    quint64 m_nextToken = 1;
};
