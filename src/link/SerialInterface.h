#pragma once

#include "SerialSettings.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QSerialPort;
class QTimer;

// The serial line to the tool's controller board. Exchanges are queued and go on the line one at a
// time, driven by the port's readyRead and timers: request() writes a command, arms a 3000 ms
// watchdog and completes with the answer once it has come whole. If the watchdog expires the board
// is taken as gone: the last words are written, the port is closed, serialClosed() and then
// readTimeoutError(lastCommand) are emitted, and the exchange under way and every queued one
// complete with an empty text.
//
// Nothing here waits: the link lives on the GUI thread, driven by its events. A line at 57600 baud
// needs no thread of its own, and what decides on the answers (the interlock, the sequences, the
// views) runs on that thread too, so an answer is taken in and acted on without crossing threads
// or locking shared state.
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
    // The line runs over device instead of the serial port from now on (open, and its owner's;
    // configure() and openPort() no longer apply): a board scripted by a test. Taken as a line
    // just opened.
    void openOver(QIODevice *device);
    // Ends the exchange under way and every queued one (empty answers) and closes the port.
    void closePort();

    // Whether a command may be sent again when its answer does not come back whole and its own:
    // only a read without side effects may (status and parameter reads); never a move or a setpoint.
    enum class Retry { Never, Once };
    // Whether an answer that carries the command's echo is complete (field count, value).
    using Check = std::function<bool(const QString &answer)>;
    // How an exchange ended: with its answer, with a fault on the line, or with the line gone.
    enum class Outcome {
        Answered,     // its answer came, whole and its own
        NoAnswer,     // a fault: no answer of its own came, after the tries it may have (none in
                      // time, or only bytes that were not its answer); the line stays open
        TimedOut,     // the watchdog gave the board up on it: the line is closed
        LineClosed,   // the line closed, or was not open, before it was answered
    };
    struct Reply
    {
        QString text;   // the answer; empty unless it came
        Outcome outcome = Outcome::Answered;
        bool answered() const { return outcome == Outcome::Answered; }
    };
    using Done = std::function<void(const Reply &reply)>;

    // One whole exchange, kept in step with the board, queued behind those asked before it: bytes
    // already waiting when its turn comes are discarded (noise), the command is sent, and only an
    // answer that begins with its echo (and passes check) is taken; anything else is dropped, never
    // handed on. An answer that stops coming half-way is given up after a short gap instead of
    // waiting for the watchdog. done gets the answer, or how the exchange ended without one
    // (Reply); it is not called when context has gone by then, and a request whose context is
    // gone before its turn is not sent. On a closed port done runs at once (LineClosed).
    // What a done asks for waits its turn behind what was queued meanwhile (a stop asked for while
    // a read was under way goes out before the reads that follow it).
    void request(const QString &command, Retry retry, Check check, QObject *context, Done done);
    // A command whose answer nobody waits for (a setpoint, a move, a switch): queued the same way;
    // its answer is checked, and a missing one is the watchdog's, as for every exchange.
    void send(const QString &command);
    // Work that runs when its turn in the queue comes: once every request asked for before it has
    // been answered and handed on (a decision to be taken on the answers before it). What it asks
    // for (requests, more work) goes on the line at its place, ahead of everything queued after
    // it, in the order asked. On a closed port, or once the line is given up, it runs at once; a
    // context gone by then drops it.
    void whenDue(QObject *context, std::function<void()> work);
    QString lastCommand() const { return m_lastCommand; }
    // How many answers have been taken so far: of two readings, the one taken at the higher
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

    // True while an exchange is under way, queued, or not yet handed on, on an open port: for
    // whoever looks at the board's side of the line (a test reading what was sent). Nobody needs
    // it to send: every request waits its turn.
    bool isBusy() const;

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
    struct Request
    {
        QString command;
        Retry retry = Retry::Never;
        Check check;
        bool hasContext = false;
        QPointer<QObject> context;
        Done done;
        std::function<void()> due;   // set for work (whenDue), which has no command
    };

    void enqueue(Request request);
    // Runs due work: what it asks for goes at its place in the queue, ahead of what was queued
    // after it.
    void runAtItsPlace(const std::function<void()> &work);

    void scheduleNext();
    void startNext();
    // One sending of the command under way (a read may be sent twice).
    void beginAttempt();
    // The bytes that came, for the exchange under way; up to and including the first '#' makes a
    // frame. The first frame's first byte may take until the watchdog; after that every byte, and
    // the first byte of a frame that follows a dropped one, must come within FrameGapMs.
    void takeBytes();
    void frameEnded();
    void frameGapElapsed();
    void attemptEnded();
    // The exchange under way is over with reply.
    void finish(const Reply &reply);
    void end(Request request, const Reply &reply);
    void handOnEnding();
    // A signal about the line, emitted as the exchange under way is handed on.
    void announce(std::function<void()> signal);
    // Ends the exchange under way (with current) and every queued one (LineClosed): the line is gone.
    void abandonAll(Outcome current = Outcome::LineClosed);
    // True when bytes were waiting (and were discarded).
    bool discardNoise(const QString &before);
    void countExchange(bool inStep);
    void noteAnswerTime(const QString &command, qint64 ms);
    bool lockLine();
    // What a line just opened starts with: its counts and how slow the last one was forgotten.
    void lineOpen();
    void writeOut(const QByteArray &bytes);

    QString m_lastCommand;
    QSerialPort *m_serialPort;
    QIODevice *m_line;   // what the exchanges go over: the serial port, or a device given instead
    bool m_shuttingDown = false;
    QTimer *m_watchdogTimer;
    QTimer *m_frameGapTimer;

    struct Ending
    {
        Request request;
        Reply reply;
        std::vector<std::function<void()>> announcements;
    };

    std::deque<Request> m_queue;
    std::deque<Ending> m_endings;   // ended, to be handed on from the event loop
    std::optional<Request> m_current;
    bool m_nextScheduled = false;
    std::optional<std::size_t> m_insertAt;   // where due work's requests go in the queue
    int m_attempt = 0;
    bool m_faulty = false;
    QString m_frame;
    QElapsedTimer m_sinceSent;
    std::vector<std::function<void()>> m_announcements;

    int m_badExchanges = 0;
    int m_droppedAnswers = 0;
    quint64 m_answersTaken = 0;
    bool m_answersSlow = false;
    int m_promptAnswers = 0;
    QString m_openError;
    QStringList m_lastWords;
};
