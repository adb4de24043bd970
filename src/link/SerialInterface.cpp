#include "SerialInterface.h"

#include "core/Logger.h"

#include <QSerialPort>
#include <QTimer>

#include <sys/file.h>

#include <algorithm>
#include <memory>
#include <utility>

SerialInterface::SerialInterface(QObject *parent)
    : QObject(parent), m_serialPort(new QSerialPort), m_line(m_serialPort), m_watchdogTimer(new QTimer(this)), m_frameGapTimer(new QTimer(this))
{
    // A coarse timer may fire up to 5 % early; the board is given its full 3000 ms.
    m_watchdogTimer->setTimerType(Qt::PreciseTimer);
    m_watchdogTimer->setSingleShot(true);
    connect(m_watchdogTimer, &QTimer::timeout, this, &SerialInterface::serialWatchdogTimerElapsed);
    m_frameGapTimer->setTimerType(Qt::PreciseTimer);
    m_frameGapTimer->setSingleShot(true);
    connect(m_frameGapTimer, &QTimer::timeout, this, &SerialInterface::frameGapElapsed);
    connect(m_serialPort, &QIODevice::readyRead, this, &SerialInterface::takeBytes);
    // The device gone (an adapter unplugged, the other end closed): the line is given up at once,
    // as the watchdog would three seconds later.
    connect(m_serialPort, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::ResourceError && m_serialPort->isOpen() && !m_shuttingDown)
            QTimer::singleShot(0, this, &SerialInterface::deviceGone);
    });
}

void SerialInterface::deviceGone()
{
    if (!m_line->isOpen())
        return;
    Logger::critical(QStringLiteral("Comms error: the board's device failed (%1), last command: %2")
                         .arg(m_line->errorString(), m_lastCommand));
    m_watchdogTimer->stop();
    m_line->close();
    abandonAll();
    emit serialClosed();
    emit readTimeoutError(m_lastCommand);
}

SerialInterface::~SerialInterface()
{
    m_shuttingDown = true;
    // Nothing new is taken from here on, and nothing asked for is handed on.
    abandonAll();
    delete m_frameGapTimer;
    m_frameGapTimer = nullptr;
    delete m_watchdogTimer;
    m_watchdogTimer = nullptr;
    Logger::info(QStringLiteral("~SerialInterface()"));
    m_serialPort->close();
    delete m_serialPort;   // a device the line ran over instead is its owner's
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
    lineOpen();
    return true;
}

void SerialInterface::openOver(QIODevice *device)
{
    if (m_line != m_serialPort)
        disconnect(m_line, nullptr, this, nullptr);
    m_line = device;
    connect(m_line, &QIODevice::readyRead, this, &SerialInterface::takeBytes);
    m_openError.clear();
    lineOpen();
}

void SerialInterface::lineOpen()
{
    m_badExchanges = 0;
    m_promptAnswers = 0;
    // How slow the board was on the line that was closed says nothing of the one opened.
    const bool wasSlow = std::exchange(m_answersSlow, false);
    emit serialOpen();
    if (wasSlow)
        emit answersSlowChanged(false);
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
    m_watchdogTimer->stop();
    m_line->close();
    abandonAll();
}

void SerialInterface::writeOut(const QByteArray &bytes)
{
    m_line->write(bytes);
    if (m_line == m_serialPort)
        m_serialPort->flush();
}

bool SerialInterface::isOpen() const
{
    return m_line->isOpen();
}

bool SerialInterface::isBusy() const
{
    return (m_current || !m_queue.empty() || !m_endings.empty()) && m_line->isOpen();
}

QString SerialInterface::errorString() const
{
    return m_openError.isEmpty() ? m_line->errorString() : m_openError;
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
    if (!m_line->isOpen())
        return false;
    const QByteArray noise = m_line->readAll();
    if (noise.isEmpty())
        return false;
    Logger::warning(QStringLiteral("Noise on the line before %1, discarded: '%2'")
                        .arg(before, printable(QString::fromLatin1(noise))));
    return true;
}

void SerialInterface::request(const QString &command, Retry retry, Check check, QObject *context, Done done)
{
    if (m_shuttingDown)
        return;
    if (!m_line->isOpen()) {
        if (done)
            done(Reply{QString(), Outcome::LineClosed});
        return;
    }
    enqueue(Request{command, retry, std::move(check), context != nullptr, QPointer<QObject>(context), std::move(done), {}});
}

void SerialInterface::whenDue(QObject *context, std::function<void()> work)
{
    if (m_shuttingDown)
        return;
    if (!m_line->isOpen()) {
        runAtItsPlace(work);
        return;
    }
    Request request;
    request.hasContext = context != nullptr;
    request.context = context;
    request.due = std::move(work);
    enqueue(std::move(request));
}

void SerialInterface::enqueue(Request request)
{
    if (m_insertAt) {
        const std::size_t at = std::min((*m_insertAt)++, m_queue.size());
        m_queue.insert(m_queue.begin() + static_cast<std::ptrdiff_t>(at), std::move(request));
    }
    else
        m_queue.push_back(std::move(request));
    scheduleNext();
}

void SerialInterface::runAtItsPlace(const std::function<void()> &work)
{
    const auto outer = std::exchange(m_insertAt, std::size_t{0});
    work();
    m_insertAt = outer;
}

void SerialInterface::scheduleNext()
{
    // The next exchange starts from the event loop: bytes that came after the last answer have been
    // taken in by then, and are seen as noise before the command instead of as its answer.
    if (m_current || m_nextScheduled || m_shuttingDown)
        return;
    m_nextScheduled = true;
    QTimer::singleShot(0, this, &SerialInterface::startNext);
}

void SerialInterface::startNext()
{
    m_nextScheduled = false;
    // An exchange that has ended is handed on before the next one starts (that calls this again).
    if (m_current || m_shuttingDown || !m_endings.empty())
        return;
    for (;;) {
        while (!m_queue.empty() && m_queue.front().hasContext && !m_queue.front().context)
            m_queue.pop_front();   // asked for by something that is gone: not sent
        if (m_queue.empty())
            return;
        if (!m_queue.front().due)
            break;
        // Work whose turn has come: what it asks for is at the front now.
        const std::function<void()> work = std::move(m_queue.front().due);
        m_queue.pop_front();
        runAtItsPlace(work);
        if (m_current || m_shuttingDown || !m_endings.empty() || !m_line->isOpen())
            return;
    }
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    m_attempt = 0;
    m_faulty = false;
    beginAttempt();
}

void SerialInterface::beginAttempt()
{
    if (!m_line->isOpen()) {
        finish(Reply{QString(), Outcome::LineClosed});
        return;
    }
    m_faulty |= discardNoise(m_current->command);
    writeOut(m_current->command.left(MaxCommandLength).toLatin1());
    m_lastCommand = m_current->command;
    m_watchdogTimer->start(WatchdogMs);
    m_sinceSent.start();
    m_frame.clear();
    m_frameGapTimer->stop();
}

void SerialInterface::takeBytes()
{
    // Bytes with no exchange under way stay where they are: the next one discards them as noise.
    while (m_current && m_line->isOpen() && m_line->bytesAvailable() > 0) {
        char byte = 0;
        if (!m_line->getChar(&byte))
            return;
        m_frame.append(QChar(static_cast<uchar>(byte)));
        if (byte == '#') {
            m_frameGapTimer->stop();
            frameEnded();
        } else {
            m_frameGapTimer->start(FrameGapMs);
        }
    }
}

void SerialInterface::frameGapElapsed()
{
    if (!m_current)
        return;
    if (m_frame.isEmpty())
        attemptEnded();   // the next frame did not come
    else
        frameEnded();     // a frame that stopped coming half-way
}

void SerialInterface::frameEnded()
{
    const QString frame = std::exchange(m_frame, QString());
    const QString &command = m_current->command;
    // The answer of this command begins with the command itself, without its '%'.
    const QString echo = command.endsWith(QLatin1Char('%')) ? command.chopped(1) : command;
    if (frame.endsWith(QLatin1Char('#')) && frame.startsWith(echo) && (!m_current->check || m_current->check(frame))) {
        m_watchdogTimer->stop();
        ++m_answersTaken;
        noteAnswerTime(command, m_sinceSent.elapsed());
        // A bare echo is the whole answer to a setpoint or a move, whatever state the board is in:
        // only an answer with a value (a read) shows the answers are in step again.
        if (m_current->check)
            countExchange(true);
        if (m_faulty && answersInStep())
            announce([this, command] {
                emit lineFault(QStringLiteral("Line fault on %1: bytes that were not its answer were dropped; "
                                              "the board's answer was taken").arg(command));
            });
        finish(Reply{frame, Outcome::Answered});
        return;
    }
    // Frames that do not belong are dropped; the one that does may still follow them (a stray
    // frame that came first), and must begin within the gap.
    m_faulty = true;
    ++m_droppedAnswers;
    Logger::warning(QStringLiteral("Answer dropped, not one for %1: '%2'").arg(command, printable(frame)));
    m_frameGapTimer->start(FrameGapMs);
}

void SerialInterface::attemptEnded()
{
    m_watchdogTimer->stop();
    m_faulty = true;
    const int attempts = m_current->retry == Retry::Once ? 2 : 1;
    if (++m_attempt < attempts) {
        Logger::warning(QStringLiteral("No answer of its own for %1: sent again").arg(m_current->command));
        beginAttempt();
        return;
    }
    countExchange(false);
    if (answersInStep())
        announce([this, command = m_current->command] {
            emit lineFault(QStringLiteral("Line fault on %1: no answer of its own came").arg(command));
        });
    finish(Reply{QString(), Outcome::NoAnswer});
}

void SerialInterface::announce(std::function<void()> signal)
{
    m_announcements.push_back(std::move(signal));
}

void SerialInterface::finish(const Reply &reply)
{
    m_frameGapTimer->stop();
    m_frame.clear();
    Request ended = std::move(*m_current);
    m_current.reset();
    end(std::move(ended), reply);
}

void SerialInterface::end(Request request, const Reply &reply)
{
    // Handed on from the event loop, never from inside the port's readyRead or one of this link's
    // timers: whoever gets it may wait for exchanges of its own, whose bytes and timers must then
    // come through.
    m_endings.push_back(Ending{std::move(request), reply, std::exchange(m_announcements, {})});
    QTimer::singleShot(0, this, &SerialInterface::handOnEnding);
}

void SerialInterface::handOnEnding()
{
    if (m_endings.empty())
        return;
    Ending ending = std::move(m_endings.front());
    m_endings.pop_front();
    // What the exchange showed of the line is said before its answer is handed on; a listener
    // (the interlock stopping what runs) may send commands of its own at once.
    for (const auto &signal : ending.announcements)
        signal();
    const Request &request = ending.request;
    if (!request.hasContext || request.context) {
        if (request.due)
            runAtItsPlace(request.due);
        else if (request.done)
            request.done(ending.reply);
    }
    scheduleNext();
}

void SerialInterface::abandonAll(Outcome current)
{
    if (m_frameGapTimer)
        m_frameGapTimer->stop();
    m_frame.clear();
    std::optional<Request> underWay = std::move(m_current);
    m_current.reset();
    std::deque<Request> queued = std::move(m_queue);
    m_queue.clear();
    // Going away: nothing more is handed on. Whoever asked owns this link and is going away too
    // (it may be half gone already): an answer handed on now would reach what is no longer there.
    if (m_shuttingDown) {
        m_endings.clear();
        return;
    }
    if (underWay)
        end(std::move(*underWay), Reply{QString(), current});
    for (Request &request : queued)
        end(std::move(request), Reply{QString(), Outcome::LineClosed});
}

void SerialInterface::send(const QString &command) { request(command, Retry::Never, {}, nullptr, {}); }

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
        announce([this, inStep = answersInStep()] { emit answersInStepChanged(inStep); });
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
            announce([this] { emit answersSlowChanged(true); });
        }
    } else if (m_answersSlow && ++m_promptAnswers >= FastAnswersToRecover) {
        m_answersSlow = false;
        Logger::info(QStringLiteral("Board answering promptly again"));
        announce([this] { emit answersSlowChanged(false); });
    }
}

void SerialInterface::serialWatchdogTimerElapsed()
{
    // Logged first: a program ended while the time-out box is up has still recorded it.
    Logger::info(QStringLiteral("Comms error: ") + m_lastCommand);
    m_watchdogTimer->stop();
    m_frameGapTimer->stop();
    if (!m_lastWords.isEmpty() && m_line->isOpen()) {
        writeOut(m_lastWords.join(QString()).toLatin1());
        Logger::info(QStringLiteral("Sent before closing the line: ") + m_lastWords.join(QLatin1Char(' ')));
    }
    m_line->close();
    abandonAll(Outcome::TimedOut);
    emit serialClosed();
    emit readTimeoutError(m_lastCommand);
}
