#include "PtyLink.h"

#include <QDateTime>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

int baudOf(speed_t speed)
{
    switch (speed) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
    }
}

QByteArray printable(const QByteArray &text)
{
    QByteArray out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F)
            out += c;
        else
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return out;
}

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

PtyLink::PtyLink(Responder responder, QObject *parent) : QObject(parent), m_responder(std::move(responder))
{
    // The answers are written on a timer of the kernel's, to the microsecond: a paced answer's
    // last byte goes out when it would have arrived over the wire, not up to a millisecond later
    // (the bytes before it go in chunks, one a millisecond at most).
    m_timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timer >= 0) {
        m_timerNotifier = new QSocketNotifier(m_timer, QSocketNotifier::Read, this);
        connect(m_timerNotifier, &QSocketNotifier::activated, this, [this] {
            quint64 expirations = 0;
            if (::read(m_timer, &expirations, sizeof expirations) < 0 && errno != EAGAIN)
                return;
            pump();
        });
    }
}

PtyLink::~PtyLink()
{
    if (m_timer >= 0)
        ::close(m_timer);
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyLink::open(QString *error)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        *error = QStringLiteral("cannot create a pseudo-terminal: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_devicePath = QString::fromLocal8Bit(::ptsname(m_master));
    // Holding the other end open keeps the line up while the program closes and reopens its port.
    m_slave = ::open(m_devicePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (m_slave < 0) {
        *error = QStringLiteral("cannot open ") + m_devicePath + QStringLiteral(": ")
                 + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    termios raw{};
    ::tcgetattr(m_slave, &raw);
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B57600);
    ::tcsetattr(m_slave, TCSANOW, &raw);

    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyLink::onReadable);
    return true;
}

bool PtyLink::setTraceFile(const QString &path, QString *error)
{
    m_trace.setFileName(path);
    if (!m_trace.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        *error = QStringLiteral("cannot write trace file ") + path + QStringLiteral(": ") + m_trace.errorString();
        return false;
    }
    return true;
}

void PtyLink::answerNormally()
{
    m_silent = false;
    m_echoOnly = false;
    m_lateMs = 0;
}

void PtyLink::onReadable()
{
    char buffer[512];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n <= 0)
        return;
    m_input.append(buffer, static_cast<int>(n));
    // A command runs from '$' to '%'. A '$' that arrives before the '%' starts the command over,
    // as the board does; whatever is skipped on the way is traced as noise.
    for (;;) {
        const int end = m_input.indexOf('%');
        if (end < 0)
            break;
        const int start = m_input.lastIndexOf('$', end);
        if (start != 0)
            trace("NOISE", m_input.left(start < 0 ? end + 1 : start));
        const QByteArray command = start < 0 ? QByteArray() : m_input.mid(start, end - start + 1);
        m_input.remove(0, end + 1);
        if (!command.isEmpty())
            handleCommand(command);
    }
    if (m_input.size() > 256) {   // no command is that long
        trace("NOISE", m_input);
        m_input.clear();
    }
}

void PtyLink::handleCommand(const QByteArray &command)
{
    trace("RX", command);
    const QString text = QString::fromLatin1(command);
    QByteArray response = m_responder(text).toLatin1();   // the board's state moves on regardless
    if (m_silent)
        return;
    if (m_echoOnly)
        response = command.left(command.size() - 1) + '#';
    const auto takeFault = [&text](QStringList &prefixes) {
        for (int i = 0; i < prefixes.size(); ++i) {
            if (text.startsWith(prefixes.at(i))) {
                prefixes.removeAt(i);
                return true;
            }
        }
        return false;
    };
    if (takeFault(m_garblePrefixes)) {
        for (int i = 3; i < response.size() - 1; i += 2)
            response[i] = '?';
    }
    if (takeFault(m_truncatePrefixes))
        response.chop(1 + (response.size() - 1) / 2);
    int traceLength = response.size();
    if (!m_stray.isEmpty()) {
        switch (m_strayPlace) {
        case StrayPlace::After:
            response += m_stray;
            break;
        case StrayPlace::Before:
            response.prepend(m_stray);
            traceLength = response.size();
            break;
        case StrayPlace::Inside:
            response.insert(response.size() / 2, m_stray);
            traceLength = response.size();
            break;
        }
        m_stray.clear();
    }
    m_outgoing.push_back({response, monotonicNs() + qint64(m_lateMs) * 1000000, traceLength});
    pump();
}

int PtyLink::bytesPerSecond() const
{
    termios settings{};
    if (::tcgetattr(m_master, &settings) != 0)
        return 5760;
    const int baud = baudOf(::cfgetospeed(&settings));
    return baud > 0 ? baud / 10 : 5760;   // start bit, 8 data bits, stop bit
}

void PtyLink::wakeAt(qint64 ns)
{
    if (m_timer < 0)
        return;
    itimerspec when{};
    when.it_value.tv_sec = ns / 1000000000;
    when.it_value.tv_nsec = ns % 1000000000;
    ::timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &when, nullptr);
}

void PtyLink::pump()
{
    while (!m_outgoing.empty()) {
        Outgoing &next = m_outgoing.front();
        const qint64 now = monotonicNs();
        if (now < next.dueNs) {
            wakeAt(next.dueNs);
            return;
        }
        if (m_writeStartNs < 0) {
            m_writeStartNs = now;
            m_written = 0;
        }
        // Paced, a byte is written once it would have arrived whole: at (k + 1) byte times from
        // the start for the k-th (start bit, 8 data bits, stop bit).
        const qint64 byteNs = m_pace ? 1000000000 / bytesPerSecond() : 0;
        int allowed = next.bytes.size();
        if (m_pace)
            allowed = int(qMin<qint64>(allowed, (now - m_writeStartNs) / byteNs));
        if (allowed > m_written) {
            const ssize_t n = ::write(m_master, next.bytes.constData() + m_written, allowed - m_written);
            if (n > 0)
                m_written += static_cast<int>(n);
        }
        if (m_written < next.bytes.size()) {
            // What has arrived is handed over every millisecond, as a serial port's receiver
            // does, and the last byte when it has arrived (or, the line's buffer full, a little
            // later).
            const qint64 last = m_writeStartNs + qint64(next.bytes.size()) * byteNs;
            wakeAt(m_pace ? qMax(m_writeStartNs + (m_written + 1) * byteNs, qMin(last, now + 1000000)) : now + 100000);
            return;
        }
        trace("TX", next.bytes.left(next.traceLength));
        if (next.traceLength < next.bytes.size())
            trace("TX+", next.bytes.mid(next.traceLength));
        m_outgoing.pop_front();
        m_writeStartNs = -1;
    }
}

void PtyLink::trace(const char *direction, const QByteArray &text)
{
    if (!m_trace.isOpen())
        return;
    m_trace.write(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1() + ' ' + direction
                  + ' ' + printable(text) + '\n');
    m_trace.flush();
}
