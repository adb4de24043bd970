#include "SerialInterface.h"

#include "app/Logger.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QTimer>

namespace {

// Marks an exchange as in progress for as long as a read runs.
class ReadingScope
{
public:
    explicit ReadingScope(bool &flag) : m_flag(flag) { m_flag = true; }
    ~ReadingScope() { m_flag = false; }
    ReadingScope(const ReadingScope &) = delete;
    ReadingScope &operator=(const ReadingScope &) = delete;

private:
    bool &m_flag;
};

} // namespace

SerialInterface::SerialInterface(QObject *parent)
    : QObject(parent), m_serialPort(new QSerialPort), m_watchdogTimer(new QTimer(this))
{
    // A coarse timer may fire up to 5 % early; the board is given its full 3000 ms.
    m_watchdogTimer->setTimerType(Qt::PreciseTimer);
    connect(m_watchdogTimer, &QTimer::timeout, this, &SerialInterface::serialWatchdogTimerElapsed);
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
    if (!m_serialPort->open(mode))
        return false;
    emit serialOpen();
    return true;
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
    return m_serialPort->errorString();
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
    QString response;
    if (!m_serialPort->isOpen() || m_reading)
        return response;   // nothing was sent, or a nested call whose send was refused

    {
        ReadingScope scope(m_reading);
        m_serialPort->waitForReadyRead(250);
        while (!m_shuttingDown) {
            std::optional<char> byte = readChar();
            while (!byte) {
                if (m_shuttingDown)
                    return response;
                if (m_watchdogTriggered) {
                    m_watchdogTimer->stop();
                    Logger::debug(QStringLiteral("readResponse() watchdog triggered....bailing"));
                    Logger::info(QStringLiteral("Comms error: ") + m_lastCommand);
                    return QString();
                }
                m_serialPort->waitForReadyRead(100);
                byte = readChar();
                // Delivers the watchdog's expiry, heartbeat ticks and user input.
                QCoreApplication::processEvents();
            }
            response.append(QChar(static_cast<uchar>(*byte)));
            if (*byte == '#')
                break;
            // A line that keeps sending bytes without ever sending '#' (noise, a wrong baud rate)
            // would never let the wait above deliver the watchdog: expire it here.
            if (m_watchdogTimer->isActive() && m_watchdogTimer->remainingTime() == 0)
                serialWatchdogTimerElapsed();
        }
        m_watchdogTimer->stop();
    }
    if (!m_deferred.isEmpty())
        QTimer::singleShot(0, this, &SerialInterface::runDeferredWork);
    return response;
}

QString SerialInterface::exchange(const QString &command)
{
    send(command);
    return readResponse();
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
    m_watchdogTriggered = true;
    m_watchdogTimer->stop();
    m_serialPort->close();
    emit serialClosed();
    emit readTimeoutError(m_lastCommand);
}
