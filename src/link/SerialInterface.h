#pragma once

#include "SerialSettings.h"

#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QSerialPort;
class QTimer;

// The serial line to the tool's controller board. One exchange at a time: send() writes a
// command and arms a 3000 ms watchdog, readResponse() reads up to and including the first '#'.
// If the watchdog expires the board is taken as gone: the last words are written, the port is
// closed, serialClosed() and then readTimeoutError(lastCommand) are emitted, and the pending read
// returns an empty text.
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
    // The port is also locked against every other program on this machine while it is open
    // (another copy of this one included): two writers on one line would mix their exchanges.
    bool openPort(QIODevice::OpenMode mode = QIODevice::ReadWrite);
    void closePort();
    bool send(const QString &command);
    QString readResponse();

    // Whether a command may be sent again when its answer does not come back whole and its own:
    // only a read without side effects may (status and parameter reads); never a move or a setpoint.
    enum class Retry { Never, Once };
    // Whether an answer that carries the command's echo is complete (field count, value).
    using Check = std::function<bool(const QString &answer)>;

    // One whole exchange, kept in step with the board: bytes already waiting are discarded (noise),
    // the command is sent, and only an answer that begins with its echo (and passes check) is taken;
    // anything else is dropped, never handed on. An answer that stops coming half-way is given up
    // after a short gap instead of waiting for the watchdog. Empty when no answer of its own came.
    QString exchange(const QString &command, Retry retry = Retry::Never, const Check &check = {});
    QString lastCommand() const { return m_lastCommand; }
    // How many answers exchange() has taken so far: of two readings, the one taken at the higher
    // count is the newer.
    quint64 answersTaken() const { return m_answersTaken; }
    // Commands written, without waiting for an answer, when the watchdog gives the board up and
    // before the port closes: a board that stopped answering may still be listening, and must not
    // go on lighting or moving with nobody watching it.
    void setLastWords(const QStringList &commands) { m_lastWords = commands; }
    bool isOpen() const;
    QString errorString() const;
    QString portName() const;

    // The board's answers are in step: false after BadExchangesForUnknownState exchanges in a row
    // got no answer of their own, true again with the next one that does.
    static constexpr int BadExchangesForUnknownState = 3;
    bool answersInStep() const { return m_badExchanges < BadExchangesForUnknownState; }
    int droppedAnswers() const { return m_droppedAnswers; }
    static constexpr int FrameGapMs = 300;

    // The board answers slowly: an answer took SlowAnswerMs or longer. Within the watchdog's time
    // the link holds, but a poll cycle then takes seconds and the tool's state is seen late.
    // Prompt again after FastAnswersToRecover prompt answers in a row.
    static constexpr int SlowAnswerMs = 1000;
    static constexpr int FastAnswersToRecover = 10;
    bool answersSlow() const { return m_answersSlow; }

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
    // The board's answers went out of step, or came back in step.
    void answersInStepChanged(bool inStep);
    // The board's answers became slow (see SlowAnswerMs), or prompt again.
    void answersSlowChanged(bool slow);
    // One exchange met bytes that were not its answer (noise, an answer not its own, one cut
    // short) while the answers are otherwise in step: one line for the operator.
    void lineFault(QString text);

private slots:
    void serialWatchdogTimerElapsed();
    void deviceGone();

private:
    std::optional<char> readChar();
    void runDeferredWork();
    // Up to and including the first '#'. firstByteMs < 0: the first byte may take until the
    // watchdog; otherwise it must come within that time. With gapMs >= 0 a frame whose bytes stop
    // coming is returned as it stands (without its '#') after that gap.
    QString readFrame(int firstByteMs, int gapMs);
    // True when bytes were waiting (and were discarded).
    bool discardNoise(const QString &before);
    void countExchange(bool inStep);
    void noteAnswerTime(const QString &command, qint64 ms);
    bool lockLine();

    QString m_lastCommand;
    QSerialPort *m_serialPort;
    bool m_watchdogTriggered = false;
    bool m_shuttingDown = false;
    QTimer *m_watchdogTimer;

    bool m_reading = false;
    int m_badExchanges = 0;
    int m_droppedAnswers = 0;
    quint64 m_answersTaken = 0;
    bool m_answersSlow = false;
    int m_promptAnswers = 0;
    QString m_openError;
    QStringList m_lastWords;
    QList<QPair<QPointer<QObject>, std::function<void()>>> m_deferred;
};
