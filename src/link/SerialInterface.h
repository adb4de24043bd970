#pragma once

#include "SerialSettings.h"

#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QSerialPort;
class QTimer;

// The serial line to the tool's controller board. One exchange at a time: send() writes a
// command and arms a 3000 ms watchdog, readResponse() reads up to and including the first '#'.
// If the watchdog expires the board is taken as gone: the port is closed, serialClosed() and then
// readTimeoutError(lastCommand) are emitted, and the pending read returns an empty text.
class SerialInterface : public QObject
{
    Q_OBJECT
public:
    static constexpr int WatchdogMs = 3000;
    static constexpr int MaxCommandLength = 90;

    explicit SerialInterface(QObject *parent = nullptr);
    ~SerialInterface() override;

    // Applies name, baud rate (both directions), data bits, parity, stop bits and flow control,
    // in that order, to the closed port.
    void configure(const SerialSettings &settings);
    bool openPort(QIODevice::OpenMode mode = QIODevice::ReadWrite);
    void closePort();
    bool send(const QString &command);
    QString readResponse();
    // One whole exchange: the command, then its response (empty when none came).
    QString exchange(const QString &command);
    QString lastCommand() const { return m_lastCommand; }
    bool isOpen() const;
    QString errorString() const;

    // True while a response is being read. readResponse() handles pending events while it waits
    // for bytes, so heartbeat ticks and clicks run in the middle of an exchange; they must check
    // this (or use whenIdle) instead of writing a command of their own.
    // Once the watchdog has closed the port the pending read is abandoned: nothing is busy then,
    // even while the read-timeout box is still open inside it.
    bool isBusy() const;
    // Runs work now when no exchange is in progress, otherwise as soon as the current one ends.
    // Work queued this way runs in the order it was queued; context going away drops it.
    void whenIdle(QObject *context, std::function<void()> work);

signals:
    void serialOpen();
    void serialClosed();
    void readTimeoutError(QString lastCommand);

private slots:
    void serialWatchdogTimerElapsed();

private:
    std::optional<char> readChar();
    void runDeferredWork();

    QString m_lastCommand;
    QSerialPort *m_serialPort;
    bool m_watchdogTriggered = false;
    bool m_shuttingDown = false;
    QTimer *m_watchdogTimer;

    bool m_reading = false;
    QList<QPair<QPointer<QObject>, std::function<void()>>> m_deferred;
};
