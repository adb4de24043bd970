#include "BrokerLink.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>

#include <mosquitto.h>

#include <algorithm>
#include <utility>

// The library's client and the thread that runs it: connect (name lookup, TCP, TLS, the broker's
// answer), then the library's network loop until the connection ends, then a wait before the next
// try. What happens is handed to the link's owner as queued calls; publishing comes from the
// owner's thread, which the library allows for a client run this way.
class BrokerLink::Session : public QThread
{
public:
    Session(BrokerLink *owner, const BrokerLink::Settings &settings) : m_owner(owner), m_settings(settings)
    {
        setObjectName(QStringLiteral("broker link"));
    }

    ~Session() override
    {
        if (m_client)
            mosquitto_destroy(m_client);
        if (m_libraryUp)
            mosquitto_lib_cleanup();
    }

    // Disconnects and ends the thread: true once it has ended, false when it is still inside a
    // connection attempt (a broker that does not answer at all) after waitMs.
    bool stop(int waitMs)
    {
        {
            QMutexLocker lock(&m_mutex);
            m_stopping = true;
            m_wake.wakeAll();
        }
        if (m_client)
            mosquitto_disconnect(m_client);   // the network loop returns
        return wait(QDeadlineTimer(waitMs));
    }

    // On the owner's thread, before the thread starts: the client made and set up.
    bool prepare()
    {
        mosquitto_lib_init();
        m_libraryUp = true;
        m_client = mosquitto_new(m_settings.clientId.isEmpty() ? nullptr : m_settings.clientId.toUtf8().constData(),
                                 true, this);
        if (!m_client) {
            say(false, QStringLiteral("the MQTT client could not be made"));
            return false;
        }
        mosquitto_threaded_set(m_client, true);
        mosquitto_connect_callback_set(m_client, [](mosquitto *, void *self, int rc) {
            auto *session = static_cast<Session *>(self);
            if (rc == 0)
                session->up();
            else
                session->down(QString::fromUtf8(mosquitto_connack_string(rc)));
        });
        // A connection lost: said here, tried again by run().
        mosquitto_disconnect_callback_set(m_client, [](mosquitto *, void *self, int rc) {
            if (rc != 0)
                static_cast<Session *>(self)->down(QString::fromUtf8(mosquitto_strerror(rc)));
        });
        mosquitto_publish_callback_set(m_client, [](mosquitto *, void *self, int mid) {
            static_cast<Session *>(self)->acknowledged(mid);
        });
        // What fails before any answer of the broker's (a certificate refused) is in its log.
        mosquitto_log_callback_set(m_client, [](mosquitto *, void *self, int level, const char *text) {
            if (level == MOSQ_LOG_ERR)
                static_cast<Session *>(self)->noteError(QString::fromUtf8(text));
        });
        if (!m_settings.user.isEmpty())
            mosquitto_username_pw_set(m_client, m_settings.user.toUtf8().constData(),
                                      m_settings.password.isEmpty() ? nullptr : m_settings.password.toUtf8().constData());
        if (!m_settings.caFile.isEmpty()) {
            const int rc = mosquitto_tls_set(m_client, m_settings.caFile.toUtf8().constData(), nullptr, nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                // Never in the clear instead: without its TLS the link does not connect at all.
                say(false, QStringLiteral("TLS could not be set up with %1: %2")
                               .arg(m_settings.caFile, QString::fromUtf8(mosquitto_strerror(rc))));
                return false;
            }
        }
        if (!m_settings.willTopic.isEmpty())
            mosquitto_will_set(m_client, m_settings.willTopic.toUtf8().constData(), int(m_settings.willPayload.size()),
                               m_settings.willPayload.constData(), 1, true);
        return true;
    }

    void publish(quint64 token, const QByteArray &topic, const QByteArray &payload, int qos, bool retain)
    {
        // Held while the library takes it: its acknowledgement may come on the network thread
        // before the call returns, and must find the token.
        QMutexLocker lock(&m_tokensMutex);
        int mid = 0;
        if (mosquitto_publish(m_client, &mid, topic.constData(), int(payload.size()), payload.constData(), qos, retain)
            == MOSQ_ERR_SUCCESS)
            m_tokens.insert(mid, token);
    }

protected:
    void run() override
    {
        const QByteArray host = m_settings.host.toUtf8();
        int delayS = BrokerLink::FirstRetryS;
        while (!stopping()) {
            {
                QMutexLocker lock(&m_mutex);
                m_lastError.clear();
            }
            m_downSaid = false;
            int rc = mosquitto_connect(m_client, host.constData(), m_settings.port, m_settings.keepAliveS);
            if (rc == MOSQ_ERR_SUCCESS) {
                rc = loopUntilTheConnectionEnds();
                if (m_wasUp)
                    delayS = BrokerLink::FirstRetryS;   // it was up: the next try comes soon
            }
            if (stopping())
                break;
            m_wasUp = false;
            QString why = lastError();
            if (why.isEmpty())
                why = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno)) : QString::fromUtf8(mosquitto_strerror(rc));
            down(why);
            QMutexLocker lock(&m_mutex);
            if (!m_stopping)
                m_wake.wait(&m_mutex, QDeadlineTimer(delayS * 1000));
            delayS = std::min(delayS * 2, BrokerLink::LastRetryS);
        }
    }

private:
    // The library's network loop, a turn at a time, until the connection ends (lost, refused, a
    // certificate refused) or, once stopping, until what was handed over before the disconnect
    // (the last state) is out and the broker has closed, StopFlushMs at most. A loop of the
    // library's own would try again by itself, in a wait nothing here can cut short.
    int loopUntilTheConnectionEnds()
    {
        QElapsedTimer sinceStop, sinceConnect;
        sinceConnect.start();
        for (;;) {
            const int rc = mosquitto_loop(m_client, 100, 1);
            if (rc != MOSQ_ERR_SUCCESS)
                return rc;
            // Connected as far as TCP (and TLS) go, and the broker says nothing: not waited for
            // until the keep-alive ends it.
            if (!m_wasUp && sinceConnect.elapsed() > m_settings.answerWaitMs) {
                noteError(QStringLiteral("the broker did not answer within %1 s").arg(m_settings.answerWaitMs / 1000.0));
                mosquitto_disconnect(m_client);
                return MOSQ_ERR_CONN_LOST;
            }
            if (!stopping())
                continue;
            if (!sinceStop.isValid())
                sinceStop.start();
            else if (sinceStop.elapsed() > StopFlushMs)
                return rc;
        }
    }
    static constexpr int StopFlushMs = 1000;

    bool stopping()
    {
        QMutexLocker lock(&m_mutex);
        return m_stopping;
    }

    QString lastError()
    {
        QMutexLocker lock(&m_mutex);
        return m_lastError;
    }

    void noteError(const QString &text)
    {
        QMutexLocker lock(&m_mutex);
        m_lastError = text;
    }

    void up()
    {
        m_wasUp = true;
        m_downSaid = false;
        say(true, QString());
    }

    // Said once for each try (or each loss): the first cause found is the one given.
    void down(const QString &why)
    {
        if (std::exchange(m_downSaid, true))
            return;
        say(false, why);
    }

    void say(bool up, const QString &why)
    {
        QMetaObject::invokeMethod(m_owner, [owner = m_owner, up, why] {
            if (owner)
                owner->takeConnected(up, why);
        }, Qt::QueuedConnection);
    }

    void acknowledged(int mid)
    {
        quint64 token = 0;
        {
            QMutexLocker lock(&m_tokensMutex);
            token = m_tokens.take(mid);
        }
        if (token == 0)
            return;
        QMetaObject::invokeMethod(m_owner, [owner = m_owner, token] {
            if (owner)
                emit owner->published(token);
        }, Qt::QueuedConnection);
    }

    QPointer<BrokerLink> m_owner;
    BrokerLink::Settings m_settings;
    mosquitto *m_client = nullptr;
    bool m_libraryUp = false;
    QMutex m_mutex;             // m_stopping, m_lastError, the wait between tries
    QWaitCondition m_wake;
    bool m_stopping = false;
    QString m_lastError;
    bool m_wasUp = false;       // network thread only: connected during this try
    bool m_downSaid = false;    // network thread only: this try's (or loss's) cause said
    QMutex m_tokensMutex;
    QHash<int, quint64> m_tokens;
};

BrokerLink::BrokerLink(const Settings &settings, QObject *parent)
    : QObject(parent), m_session(new Session(this, settings))
{
}

BrokerLink::~BrokerLink()
{
    // A connection attempt to a broker that does not answer (no refusal, no time-out yet) is not
    // waited for: the program ends, and the attempt with it.
    if (m_session->stop(StopWaitMs))
        delete m_session;
}

void BrokerLink::start()
{
    if (m_session->isRunning())
        return;
    if (m_session->prepare())
        m_session->start();
}

quint64 BrokerLink::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    const quint64 token = m_nextToken++;
    if (m_session->isRunning())
        m_session->publish(token, topic.toUtf8(), payload, qos, retain);
    return token;
}

void BrokerLink::takeConnected(bool up, const QString &why)
{
    if (up) {
        m_lastWhy.clear();
        if (std::exchange(m_connected, true))
            return;
        emit connected();
        return;
    }
    // Down already, for the same cause: the next try failing is not news.
    if (!m_connected && why == m_lastWhy)
        return;
    m_connected = false;
    m_lastWhy = why;
    emit disconnected(why);
}
