#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

class QSocketNotifier;

// The board's end of the serial line: a pseudo-terminal whose other end the program opens as its
// serial port. Commands are taken from '$' to '%'; each is handed to the responder and its answer
// written back, subject to the faults set from the control channel.
class PtyLink : public QObject
{
    Q_OBJECT
public:
    using Responder = std::function<QString(const QString &command)>;

    explicit PtyLink(Responder responder, QObject *parent = nullptr);
    ~PtyLink() override;

    bool open(QString *error);
    QString devicePath() const { return m_devicePath; }
    bool setTraceFile(const QString &path, QString *error);
    void setBaudPacing(bool on) { m_pace = on; }

    // Faults. Silent and echo-only last until answer(); late lasts until set to 0; the others
    // apply to the next response only.
    void setSilent(bool silent) { m_silent = silent; }
    void setLateMs(int ms) { m_lateMs = ms; }
    void setEchoOnly(bool on) { m_echoOnly = on; }
    // Unasked bytes sent with the next response: after it (in the same burst), before it, or in
    // its middle.
    enum class StrayPlace { After, Before, Inside };
    void addStrayBytes(const QByteArray &bytes, StrayPlace place = StrayPlace::After)
    {
        m_stray += bytes;
        m_strayPlace = place;
    }
    // The next response to a command that starts with prefix (any command when it is empty).
    // Several may be pending at once; each applies once.
    void truncateNext(const QString &prefix) { m_truncatePrefixes.append(prefix); }
    void garbleNext(const QString &prefix) { m_garblePrefixes.append(prefix); }
    void answerNormally();

private:
    struct Outgoing
    {
        QByteArray bytes;
        qint64 dueNs;   // on CLOCK_MONOTONIC
        int traceLength;   // bytes that belong to the response proper (stray bytes excluded)
    };

    void onReadable();
    void handleCommand(const QByteArray &command);
    void pump();
    // pump() again at ns on CLOCK_MONOTONIC.
    void wakeAt(qint64 ns);
    int bytesPerSecond() const;
    void trace(const char *direction, const QByteArray &text);

    Responder m_responder;
    int m_master = -1;
    int m_slave = -1;
    QString m_devicePath;
    QSocketNotifier *m_notifier = nullptr;
    int m_timer = -1;   // a timerfd
    QSocketNotifier *m_timerNotifier = nullptr;
    QByteArray m_input;
    std::deque<Outgoing> m_outgoing;
    qint64 m_writeStartNs = -1;
    int m_written = 0;
    QFile m_trace;

    bool m_pace = false;
    bool m_silent = false;
    bool m_echoOnly = false;
    int m_lateMs = 0;
    QByteArray m_stray;
    StrayPlace m_strayPlace = StrayPlace::After;
    QStringList m_truncatePrefixes;
    QStringList m_garblePrefixes;
};
