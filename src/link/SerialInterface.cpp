#include "SerialInterface.h"

#include "core/Logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>

#include <sys/file.h>

#include <utility>

namespace {

// Marks an exchange as in progress for as long as a read runs; whichever way the read ends (an
// answer, a time-out, the watchdog, the device gone), what waited for it is then run.
class ReadingScope
{
public:
    ReadingScope(bool &flag, std::function<void()> ended) : m_flag(flag), m_ended(std::move(ended)) { m_flag = true; }
    ~ReadingScope()
    {
        m_flag = false;
        m_ended();
    }
    ReadingScope(const ReadingScope &) = delete;
    ReadingScope &operator=(const ReadingScope &) = delete;

private:
    bool &m_flag;
    std::function<void()> m_ended;
};

} // namespace

SerialInterface::SerialInterface(QObject *parent)
    : QObject(parent), m_serialPort(new QSerialPort), m_watchdogTimer(new QTimer(this))
{
    // A coarse timer may fire up to 5 % early; the board is given its full 3000 ms.
    m_watchdogTimer->setTimerType(Qt::PreciseTimer);
    connect(m_watchdogTimer, &QTimer::timeout, this, &SerialInterface::serialWatchdogTimerElapsed);
    // The device gone (an adapter unplugged, the other end closed): the line is given up at once,
    // as the watchdog would three seconds later.
    connect(m_serialPort, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::ResourceError && m_serialPort->isOpen() && !m_shuttingDown)
            QTimer::singleShot(0, this, &SerialInterface::deviceGone);
    });
}

void SerialInterface::deviceGone()
{
    if (!m_serialPort->isOpen())
        return;
    Logger::critical(QStringLiteral("Comms error: the board's device failed (%1), last command: %2")
                         .arg(m_serialPort->errorString(), m_lastCommand));
    m_watchdogTriggered = true;
    m_watchdogTimer->stop();
    m_serialPort->close();
    emit serialClosed();
    emit readTimeoutError(m_lastCommand);
}

SerialInterface::~SerialInterface()
{
    m_shuttingDown = true;
    delete m_watchdogTimer;
    m_watchdogTimer = nullptr;
    Logger::info(QStringLiteral("~SerialInterface()"));
    m_serialPort->close();
    delete m_serialPort;
}

void SerialInterface::configure(const SerialSettings &settings)
{
    m_serialPort->setPortName(settings.name);
    m_serialPort->setBaudRate(settings.baudRate, QSerialPort::AllDirections);
    m_serialPort->setDataBits(settings.dataBits);
    m_serialPort->setParity(settings.parity);
    m_serialPort->setStopBits(settings.stopBits);
    m_serialPort->setFlowControl(settings.flowControl);
}

bool SerialInterface::openPort(QIODevice::OpenMode mode)
{
    m_openError.clear();
    if (!m_serialPort->open(mode)) {
        // The port's own lock (a lock file named after the port) says only "permission".
        if (m_serialPort->error() == QSerialPort::PermissionError)
            m_openError = QStringLiteral("%1 is in use by another program, or may not be opened by this user (%2)")
                              .arg(m_serialPort->portName(), m_serialPort->errorString());
        return false;
    }
    if (!lockLine()) {
        m_serialPort->close();
        return false;
    }
    m_badExchanges = 0;
    m_promptAnswers = 0;
    // How slow the board was on the line that was closed says nothing of the one opened.
    const bool wasSlow = std::exchange(m_answersSlow, false);
    emit serialOpen();
    if (wasSlow)
        emit answersSlowChanged(false);
    return true;
}

bool SerialInterface::lockLine()
{
    // The serial port's own exclusive mode does not hold against root, and a lock file named
    // after the port does not see the same device opened under another name (a link): lock the
    // open device itself.
    const int fd = static_cast<int>(m_serialPort->handle());
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    m_openError = QStringLiteral("%1 is in use by another program").arg(m_serialPort->portName());
    return false;
}

QString SerialInterface::portName() const
{
    return m_serialPort->portName();
}

void SerialInterface::closePort()
{
    emit serialClosed();
    m_serialPort->close();
}

bool SerialInterface::isOpen() const
{
    return m_serialPort->isOpen();
}

bool SerialInterface::isBusy() const
{
    return m_reading && m_serialPort->isOpen();
}

QString SerialInterface::errorString() const
{
    return m_openError.isEmpty() ? m_serialPort->errorString() : m_openError;
}

bool SerialInterface::send(const QString &command)
{
    if (!m_serialPort->isOpen())
        return false;
    // The board takes one command at a time and answers each with one response. A command written
    // from an event handled while a response is still being read would interleave the two
    // exchanges, and its sender would take the other command's answer as its own. The heartbeat
    // and the user actions wait for the link instead (isBusy, whenIdle); this is the backstop.
    if (m_reading) {
        Logger::warning(QStringLiteral("Command not sent, another exchange is in progress: ") + command
                        + QStringLiteral(", pending: ") + m_lastCommand);
        return false;
    }
    m_serialPort->write(command.left(MaxCommandLength).toLatin1());
    m_serialPort->waitForBytesWritten(1000);
    m_watchdogTimer->start(WatchdogMs);
    m_watchdogTriggered = false;
    m_lastCommand = command;
    return true;
}

QString SerialInterface::readResponse()
{
    return readFrame(-1, -1);
}

QString SerialInterface::readFrame(int firstByteMs, int gapMs)
{
    QString response;
    if (!m_serialPort->isOpen() || m_reading)
        return response;   // nothing was sent, or a nested call whose send was refused

    {
        ReadingScope scope(m_reading, [this] {
            if (!m_deferred.isEmpty())
                QTimer::singleShot(0, this, &SerialInterface::runDeferredWork);
        });
        QElapsedTimer sinceByte;
        sinceByte.start();
        if (m_serialPort->bytesAvailable() <= 0)
            m_serialPort->waitForReadyRead(firstByteMs < 0 ? 250 : qMin(firstByteMs, 250));
        while (!m_shuttingDown) {
            std::optional<char> byte = readChar();
            while (!byte) {
                if (m_shuttingDown)
                    return response;
                if (m_watchdogTriggered) {
                    m_watchdogTimer->stop();
                    Logger::debug(QStringLiteral("readResponse() watchdog triggered....bailing"));
                    return QString();
                }
                // A frame that stops coming half-way, or a next frame that does not come.
                const int limit = response.isEmpty() ? firstByteMs : gapMs;
                if (limit >= 0 && sinceByte.elapsed() >= limit)
                    return response;
                m_serialPort->waitForReadyRead(100);
                byte = readChar();
                // Delivers the watchdog's expiry, heartbeat ticks and user input.
                QCoreApplication::processEvents();
            }
            sinceByte.restart();
            response.append(QChar(static_cast<uchar>(*byte)));
            if (*byte == '#')
                break;
            // A line that keeps sending bytes without ever sending '#' (noise, a wrong baud rate)
            // would never let the wait above deliver the watchdog: expire it here.
            if (m_watchdogTimer->isActive() && m_watchdogTimer->remainingTime() == 0)
                serialWatchdogTimerElapsed();
        }
        if (firstByteMs < 0)
            m_watchdogTimer->stop();
    }
    return response;
}

namespace {

// Bytes as the log shows them: printable ASCII as it is, anything else as \xNN.
QString printable(const QString &bytes)
{
    QString text;
    for (const QChar c : bytes) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            text += c;
        else
            text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    return text;
}

} // namespace

bool SerialInterface::discardNoise(const QString &before)
{
    if (!m_serialPort->isOpen())
        return false;
    while (m_serialPort->waitForReadyRead(0)) {
    }
    const QByteArray noise = m_serialPort->readAll();
    if (noise.isEmpty())
        return false;
    Logger::warning(QStringLiteral("Noise on the line before %1, discarded: '%2'")
                        .arg(before, printable(QString::fromLatin1(noise))));
    return true;
}

QString SerialInterface::exchange(const QString &command, Retry retry, const Check &check)
{
    // The answer of this command begins with the command itself, without its '%'.
    const QString echo = command.endsWith(QLatin1Char('%')) ? command.chopped(1) : command;
    const int attempts = retry == Retry::Once ? 2 : 1;
    bool faulty = false;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        faulty |= discardNoise(command);
        if (!send(command))
            return QString();
        QElapsedTimer sinceSent;
        sinceSent.start();
        // Frames that do not belong are dropped; the one that does may still follow them
        // (a stray frame that came first).
        QString frame = readFrame(-1, FrameGapMs);
        while (!frame.isEmpty()) {
            if (frame.endsWith(QLatin1Char('#')) && frame.startsWith(echo) && (!check || check(frame))) {
                m_watchdogTimer->stop();
                ++m_answersTaken;
                noteAnswerTime(command, sinceSent.elapsed());
                // A bare echo is the whole answer to a setpoint or a move, whatever state the board
                // is in: only an answer with a value (a read) shows the answers are in step again.
                if (check)
                    countExchange(true);
                if (faulty && answersInStep())
                    emit lineFault(QStringLiteral("Line fault on %1: bytes that were not its answer were dropped; "
                                                  "the board's answer was taken").arg(command));
                return frame;
            }
            faulty = true;
            ++m_droppedAnswers;
            Logger::warning(QStringLiteral("Answer dropped, not one for %1: '%2'").arg(command, printable(frame)));
            frame = readFrame(FrameGapMs, FrameGapMs);
        }
        m_watchdogTimer->stop();
        if (!m_serialPort->isOpen())
            return QString();   // the watchdog gave the link up
        faulty = true;
        if (attempt + 1 < attempts)
            Logger::warning(QStringLiteral("No answer of its own for %1: sent again").arg(command));
    }
    countExchange(false);
    if (answersInStep())
        emit lineFault(QStringLiteral("Line fault on %1: no answer of its own came").arg(command));
    if (!m_deferred.isEmpty())
        QTimer::singleShot(0, this, &SerialInterface::runDeferredWork);
    return QString();
}

void SerialInterface::countExchange(bool inStep)
{
    const bool wasInStep = answersInStep();
    m_badExchanges = inStep ? 0 : m_badExchanges + 1;
    if (answersInStep() != wasInStep) {
        if (inStep)
            Logger::warning(QStringLiteral("The board answers in step again"));
        else
            Logger::critical(QStringLiteral("Board not answering properly: %1 exchanges in a row without an answer of "
                                            "their own, the last %2").arg(m_badExchanges).arg(m_lastCommand));
        emit answersInStepChanged(answersInStep());
    }
}

void SerialInterface::noteAnswerTime(const QString &command, qint64 ms)
{
    if (ms >= SlowAnswerMs) {
        m_promptAnswers = 0;
        if (!m_answersSlow) {
            m_answersSlow = true;
            Logger::warning(QStringLiteral("Board answering slowly: %1 s for %2; the tool's state is seen late")
                                .arg(ms / 1000.0, 0, 'f', 1)
                                .arg(command));
            emit answersSlowChanged(true);
        }
    } else if (m_answersSlow && ++m_promptAnswers >= FastAnswersToRecover) {
        m_answersSlow = false;
        Logger::info(QStringLiteral("Board answering promptly again"));
        emit answersSlowChanged(false);
    }
}

std::optional<char> SerialInterface::readChar()
{
    if (!m_serialPort->isOpen())
        return std::nullopt;
    char byte = 0;
    if (m_serialPort->bytesAvailable() <= 0)
        return std::nullopt;
    if (!m_serialPort->getChar(&byte)) {
        Logger::debug(QStringLiteral("Error: Reading from m_serialPort"));
        return std::nullopt;
    }
    return byte;
}

void SerialInterface::whenIdle(QObject *context, std::function<void()> work)
{
    if (!m_reading && m_deferred.isEmpty()) {
        work();
        return;
    }
    m_deferred.append({QPointer<QObject>(context), std::move(work)});
    // Between exchanges already: the queue goes on at once, in its order.
    if (!m_reading)
        QTimer::singleShot(0, this, &SerialInterface::runDeferredWork);
}

void SerialInterface::runDeferredWork()
{
    // Each piece of work may run exchanges of its own; anything queued meanwhile waits its turn.
    while (!m_reading && !m_deferred.isEmpty()) {
        auto [context, work] = m_deferred.takeFirst();
        if (context)
            work();
    }
}

void SerialInterface::serialWatchdogTimerElapsed()
{
    // Logged first: a program ended while the time-out box is up has still recorded it.
    Logger::info(QStringLiteral("Comms error: ") + m_lastCommand);
    m_watchdogTriggered = true;
    m_watchdogTimer->stop();
    if (!m_lastWords.isEmpty() && m_serialPort->isOpen()) {
        for (const QString &command : std::as_const(m_lastWords))
            m_serialPort->write(command.toLatin1());
        m_serialPort->waitForBytesWritten(500);
        Logger::info(QStringLiteral("Sent before closing the line: ") + m_lastWords.join(QLatin1Char(' ')));
    }
    m_serialPort->close();
    emit serialClosed();
    emit readTimeoutError(m_lastCommand);
}
