#pragma once

#include "LinkSettle.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>

// A real MQTT broker (Debian's mosquitto) on a free port of this machine's loopback, for as long as
// this lives; stopped and started again on the same port as a plant's broker restarts. With a user,
// only that user and password are let in; with TLS, the broker's certificate ("localhost") is
// signed by a CA made here (caFile()), and otherCaFile() is a CA that signed nothing of it.
struct BrokerOptions
{
    QString user;
    QString password;
    bool tls = false;
    // Sessions and their queued messages kept over a restart (saved every second): a subscriber
    // of its own session misses nothing while it and the broker come back.
    bool persistent = false;
};

class MosquittoBroker
{
public:
    explicit MosquittoBroker(const BrokerOptions &options = BrokerOptions()) : m_port(freePort())
    {
        QByteArray conf = "listener " + QByteArray::number(m_port) + " 127.0.0.1\n";
        conf += options.persistent ? "persistence true\npersistence_location " + m_dir.path().toUtf8() + "/\nautosave_interval 1\n"
                                   : QByteArray("persistence false\n");
        // Started as root, the broker would read its files as its own user: it stays root here.
        conf += "user root\n";
        if (options.user.isEmpty()) {
            conf += "allow_anonymous true\n";
        } else {
            const QString passwords = m_dir.filePath(QStringLiteral("passwords"));
            QFile(passwords).open(QIODevice::WriteOnly);
            m_ready = run(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-b"), passwords, options.user, options.password});
            conf += "allow_anonymous false\npassword_file " + passwords.toUtf8() + "\n";
        }
        if (options.tls) {
            m_ready = m_ready && makeCertificates();
            conf += "cafile " + path("ca.crt") + "\ncertfile " + path("server.crt") + "\nkeyfile " + path("server.key") + "\n";
        }
        QFile file(m_dir.filePath(QStringLiteral("mosquitto.conf")));
        file.open(QIODevice::WriteOnly);
        file.write(conf);
        file.close();
        m_conf = file.fileName();
    }
    ~MosquittoBroker() { stop(); }

    int port() const { return m_port; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.crt")); }
    QString otherCaFile() const { return m_dir.filePath(QStringLiteral("other-ca.crt")); }

    // Started, and taking connections.
    bool start()
    {
        if (!m_ready)
            return false;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), m_conf});
        if (!m_process.waitForStarted(5000))
            return false;
        return waitUntil([this] {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
            return probe.waitForConnected(100);
        }, 10000);
    }
    // A persistent broker writes its sessions out now (as its autosave would), before a kill.
    bool save()
    {
        const QString db = m_dir.filePath(QStringLiteral("mosquitto.db"));
        const QDateTime before = QFileInfo(db).lastModified();
        ::kill(pid_t(m_process.processId()), SIGUSR1);
        return waitUntil([&] { return QFileInfo(db).exists() && QFileInfo(db).lastModified() != before; }, 5000);
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QByteArray output() { return m_process.readAll(); }

private:
    QByteArray path(const char *name) const { return m_dir.filePath(QLatin1String(name)).toUtf8(); }

    bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            qWarning("%s failed: %s", qPrintable(program), process.readAll().constData());
            return false;
        }
        return true;
    }

    // Two CAs (elliptic-curve keys: quick to make), and the broker's certificate from the first,
    // for "localhost" and 127.0.0.1.
    bool makeCertificates()
    {
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        const auto ca = [&](const QString &name) {
            return run(QStringLiteral("openssl"), QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                                                      + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                                                    QStringLiteral("-out"), name + QStringLiteral(".crt"),
                                                                    QStringLiteral("-days"), QStringLiteral("2"),
                                                                    QStringLiteral("-subj"), QStringLiteral("/CN=") + name});
        };
        QFile ext(m_dir.filePath(QStringLiteral("server.ext")));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        ext.close();
        return ca(QStringLiteral("ca")) && ca(QStringLiteral("other-ca"))
               && run(QStringLiteral("openssl"), QStringList{QStringLiteral("req")} + ec
                                                     + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                                                   QStringLiteral("-out"), QStringLiteral("server.csr"),
                                                                   QStringLiteral("-subj"), QStringLiteral("/CN=localhost")})
               && run(QStringLiteral("openssl"),
                      {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                       QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                       QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.crt"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")});
    }

    static int freePort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

    QTemporaryDir m_dir;
    QString m_conf;
    int m_port;
    bool m_ready = true;   // its files made
    QProcess m_process;
};

// The broker's own client listening to every topic (at least once), each message a line
// "topic payload": a subscriber that shares nothing with the program.
class BrokerListener
{
public:
    // sessionId: a session of its own that the broker keeps while the listener is away.
    explicit BrokerListener(int port, const QString &topic = QStringLiteral("#"), const QString &sessionId = QString())
    {
        QStringList arguments{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                              QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-v"), QStringLiteral("-t"), topic,
                              QStringLiteral("-t"), QStringLiteral("listener-probe")};
        m_port = port;
        if (!sessionId.isEmpty())
            arguments << QStringLiteral("-c") << QStringLiteral("-i") << sessionId;
        m_process.start(QStringLiteral("mosquitto_sub"), arguments);
        m_process.waitForStarted(5000);
    }
    ~BrokerListener()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Subscribed: a probe of its own has come back.
    bool ready(int timeoutMs = 10000)
    {
        return waitUntil([this] {
            QProcess::execute(QStringLiteral("mosquitto_pub"), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-t"),
                              QStringLiteral("listener-probe"), QStringLiteral("-m"), QStringLiteral("x")});
            return waitUntil([this] { lines(); return m_probes > 0; }, 300);
        }, timeoutMs);
    }

    // Every line heard so far (the probes left out).
    QStringList lines()
    {
        m_heard += m_process.readAllStandardOutput();
        QStringList all = QString::fromUtf8(m_heard).split(QLatin1Char('\n'));
        all.removeLast();   // what follows the last line break (nothing, or a line still coming)
        m_probes = int(all.removeAll(QStringLiteral("listener-probe x")));
        return all;
    }
    bool waitForLines(int count, int timeoutMs = 10000)
    {
        return waitUntil([&] { return lines().size() >= count; }, timeoutMs);
    }

private:
    QProcess m_process;
    QByteArray m_heard;
    int m_port = 0;
    int m_probes = 0;
};
