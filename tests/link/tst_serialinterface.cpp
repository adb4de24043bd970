// The serial link against the board simulator over a real pseudo-terminal.
#include "support/BoardSim.h"
#include "support/LinkSettle.h"
#include "support/LogCapture.h"
#include "support/ScriptedBoard.h"

#include "link/SerialInterface.h"
#include "process/PlasmaController.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

SerialSettings settingsFor(const QString &device)
{
    SerialSettings settings;
    settings.name = device;
    return settings;
}

// The trace must alternate strictly: a command, its response, the next command...
void verifyOneExchangeAtATime(const QStringList &trace)
{
    QString previous;
    for (const QString &line : trace) {
        const QString direction = line.section(QLatin1Char(' '), 0, 0);
        if (direction != QLatin1String("RX") && direction != QLatin1String("TX"))
            continue;
        QVERIFY2(direction != previous, qPrintable(QStringLiteral("two %1 in a row:\n").arg(direction) + trace.join('\n')));
        previous = direction;
    }
}

// A link opened on a fresh simulator.
struct LinkToBoard
{
    BoardSim sim;
    SerialInterface link;
    LinkToBoard()
    {
        link.configure(settingsFor(sim.device()));
        link.openPort();
    }
};

} // namespace

class TestSerialInterface : public QObject
{
    Q_OBJECT
private slots:
    void opensWithTheDialogSettings();
    void failedOpenEmitsNothing();
    void oneExchange();
    void answerStopsAtTheFirstTerminator();
    void longCommandIsCutTo90Characters();
    void noAnswerClosesThePortAfterTheWatchdog();
    void endlessBytesWithoutTerminatorStillTimeOut();
    void exchangeOnAClosedLinkEndsAtOnce();
    void closePortSignalsWhileStillOpen();
    void heartbeatDuringSlowResponseWritesNoSecondCommand();
    void requestsGoOutOneAtATimeInTheirOrder();
    void watchdogEndsEveryQueuedRequest();
    void whatAnAnswerAsksForWaitsItsTurn();
    void workWaitsItsTurnAndRunsWhenTheLineIsGivenUp();
    void eachExchangeSaysHowItEnded();
};

void TestSerialInterface::opensWithTheDialogSettings()
{
    BoardSim sim;
    QVERIFY(sim.isRunning());
    PlasmaController controller;
    bool openSeenDuringCall = false;
    connect(controller.serial(), &SerialInterface::serialOpen, this, [&] { openSeenDuringCall = true; });
    QVERIFY(controller.openPort(settingsFor(sim.device())));
    QVERIFY(openSeenDuringCall);
    QVERIFY(controller.isOpen());
    QCOMPARE(answerTo(*controller.serial(), QStringLiteral("$8F%")), QStringLiteral("$8F21#"));
}

void TestSerialInterface::failedOpenEmitsNothing()
{
    PlasmaController controller;
    QSignalSpy opened(controller.serial(), &SerialInterface::serialOpen);
    QVERIFY(!controller.openPort(settingsFor(QStringLiteral("/dev/no-such-board"))));
    QVERIFY(!controller.isOpen());
    QCOMPARE(opened.count(), 0);
    QVERIFY(!controller.errorString().isEmpty());
}

void TestSerialInterface::oneExchange()
{
    LinkToBoard board;
    BoardSim &sim = board.sim;
    SerialInterface &link = board.link;
    QVERIFY(link.isOpen());
    const QString response = answerTo(link, QStringLiteral("$91%"));
    QCOMPARE(link.lastCommand(), QStringLiteral("$91%"));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\$91[0-9A-F]{4}(;[^;#]*){13}#$")).match(response).hasMatch(),
             qPrintable(response));
    QTRY_COMPARE(sim.trace(), (QStringList{QStringLiteral("RX $91%"), QStringLiteral("TX ") + response}));
    QVERIFY(!link.isBusy());
}

void TestSerialInterface::answerStopsAtTheFirstTerminator()
{
    LinkToBoard board;
    BoardSim &sim = board.sim;
    SerialInterface &link = board.link;
    QVERIFY(link.isOpen());
    LogCapture log;
    QVERIFY(sim.control(QStringLiteral("stray JUNK#")));
    QCOMPARE(answerTo(link, QStringLiteral("$89%")), QStringLiteral("$8901#"));
    // What followed the first '#' is not the next command's answer: noise, discarded before it.
    QCOMPARE(answerTo(link, QStringLiteral("$8F%")), QStringLiteral("$8F21#"));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Noise on the line before $8F%, discarded: 'JUNK#'")), 1);
    QCOMPARE(link.droppedAnswers(), 0);
}

void TestSerialInterface::longCommandIsCutTo90Characters()
{
    LinkToBoard board;
    BoardSim &sim = board.sim;
    SerialInterface &link = board.link;
    QVERIFY(link.isOpen());
    // 95 characters of which the board gets the first 90: a whole (unknown) command that it
    // echoes. The echo is of the cut command, not of the one asked for: not its answer.
    const QString cut = QLatin1Char('$') + QString(88, QLatin1Char('A')) + QLatin1Char('%');
    const QString longCommand = cut + QStringLiteral("XXXXX");
    QCOMPARE(longCommand.size(), 95);
    QVERIFY(answerTo(link, longCommand).isEmpty());
    QCOMPARE(link.lastCommand(), longCommand);
    QCOMPARE(answerTo(link, QStringLiteral("$8F%")), QStringLiteral("$8F21#"));
    const QStringList commands = sim.trace().filter(QRegularExpression(QStringLiteral("^(RX|NOISE) ")));
    QCOMPARE(commands, (QStringList{QStringLiteral("RX ") + cut, QStringLiteral("RX $8F%")}));
}

void TestSerialInterface::noAnswerClosesThePortAfterTheWatchdog()
{
    LinkToBoard board;
    BoardSim &sim = board.sim;
    SerialInterface &link = board.link;
    QVERIFY(link.isOpen());
    QVERIFY(sim.control(QStringLiteral("silent")));

    QStringList events;
    connect(&link, &SerialInterface::serialClosed, this, [&] { events << QStringLiteral("closed"); });
    connect(&link, &SerialInterface::readTimeoutError, this,
            [&](const QString &command) { events << QStringLiteral("timeout ") + command; });

    QElapsedTimer clock;
    clock.start();
    const QString response = answerTo(link, QStringLiteral("$91%"));
    const qint64 elapsed = clock.elapsed();

    QVERIFY(response.isEmpty());
    QVERIFY2(elapsed >= 2950 && elapsed <= 3500, qPrintable(QString::number(elapsed)));
    QCOMPARE(events, (QStringList{QStringLiteral("closed"), QStringLiteral("timeout $91%")}));
    QVERIFY(!link.isOpen());
}

void TestSerialInterface::endlessBytesWithoutTerminatorStillTimeOut()
{
    // A board that keeps talking without ever ending its response must not hang the program.
    LinkToBoard board;
    BoardSim &sim = board.sim;
    SerialInterface &link = board.link;
    QVERIFY(link.isOpen());
    QVERIFY(sim.control(QStringLiteral("silent")));
    QSignalSpy timeouts(&link, &SerialInterface::readTimeoutError);

    // Another writer on the line: a flood of bytes with no '#' in them.
    QFile line(sim.device());
    QVERIFY(line.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QTimer flood;
    connect(&flood, &QTimer::timeout, this, [&] { line.write(QByteArray(64, 'x')); });
    flood.start(5);

    QElapsedTimer clock;
    clock.start();
    const QString response = answerTo(link, QStringLiteral("$91%"));
    QVERIFY(response.isEmpty());
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(timeouts.count(), 1);
}

void TestSerialInterface::exchangeOnAClosedLinkEndsAtOnce()
{
    SerialInterface link;
    link.configure(settingsFor(QStringLiteral("/dev/no-such-board")));
    QVERIFY(!link.openPort());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(answerTo(link, QStringLiteral("$91%")).isEmpty());
    QVERIFY(link.lastCommand().isEmpty());
    QStringList answers;
    link.request(QStringLiteral("$91%"), SerialInterface::Retry::Never, {}, this, [&](const SerialInterface::Reply &reply) { answers << reply.text; });
    QCOMPARE(answers, QStringList{QString()});
    QVERIFY(clock.elapsed() < 50);
    QVERIFY(!link.isBusy());

    // And on a link that was closed: the last command is kept, nothing is armed.
    BoardSim sim;
    SerialInterface closed;
    closed.configure(settingsFor(sim.device()));
    QVERIFY(closed.openPort());
    QCOMPARE(answerTo(closed, QStringLiteral("$8F%")), QStringLiteral("$8F21#"));
    closed.closePort();
    QSignalSpy timeouts(&closed, &SerialInterface::readTimeoutError);
    QVERIFY(answerTo(closed, QStringLiteral("$91%")).isEmpty());
    QCOMPARE(closed.lastCommand(), QStringLiteral("$8F%"));
    QTest::qWait(3200);
    QCOMPARE(timeouts.count(), 0);
}

void TestSerialInterface::closePortSignalsWhileStillOpen()
{
    LinkToBoard board;
    SerialInterface &link = board.link;
    QVERIFY(link.isOpen());
    bool openAtSignal = false;
    connect(&link, &SerialInterface::serialClosed, this, [&] { openAtSignal = link.isOpen(); });
    link.closePort();
    QVERIFY(openAtSignal);
    QVERIFY(!link.isOpen());
}

void TestSerialInterface::heartbeatDuringSlowResponseWritesNoSecondCommand()
{
    LinkToBoard board;
    BoardSim &sim = board.sim;
    SerialInterface &link = board.link;
    QVERIFY(link.isOpen());
    QVERIFY(sim.control(QStringLiteral("late 700")));

    // A heartbeat that asks for a status every tick while a slow answer is under way: its
    // requests wait their turn, none is written before that answer has come.
    int ticks = 0;
    QStringList polls;
    QTimer heartbeat;
    heartbeat.setInterval(100);
    connect(&heartbeat, &QTimer::timeout, this, [&] {
        if (++ticks <= 3)
            link.request(QStringLiteral("$C0%"), SerialInterface::Retry::Never, {}, this,
                         [&](const SerialInterface::Reply &reply) { polls << reply.text; });
    });
    heartbeat.start();
    const QString response = answerTo(link, QStringLiteral("$91%"));
    QVERIFY2(response.startsWith(QLatin1String("$91")), qPrintable(response));
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    QVERIFY(polls.isEmpty());
    QCOMPARE(sim.trace().value(0), QStringLiteral("RX $91%"));

    QVERIFY(sim.control(QStringLiteral("late 0")));
    QTRY_COMPARE_WITH_TIMEOUT(polls.size(), 3, 8000);
    heartbeat.stop();
    QVERIFY(link.isOpen());
    QCOMPARE(sim.trace().filter(QRegularExpression(QStringLiteral("^RX "))),
             (QStringList{QStringLiteral("RX $91%"), QStringLiteral("RX $C0%"), QStringLiteral("RX $C0%"),
                          QStringLiteral("RX $C0%")}));
    verifyOneExchangeAtATime(sim.trace());
}

void TestSerialInterface::requestsGoOutOneAtATimeInTheirOrder()
{
    LinkToBoard board;
    BoardSim &sim = board.sim;
    SerialInterface &link = board.link;
    QVERIFY(link.isOpen());
    QVERIFY(sim.control(QStringLiteral("late 200")));

    // Asked for all at once, as clicks and the poll would: each waits its turn, nobody checks.
    QStringList answers;
    const auto note = [&](const SerialInterface::Reply &reply) { answers << reply.text; };
    auto *gone = new QObject;
    link.request(QStringLiteral("$8F%"), SerialInterface::Retry::Never, {}, this, note);
    link.request(QStringLiteral("$8701%"), SerialInterface::Retry::Never, {}, gone, note);
    link.request(QStringLiteral("$89%"), SerialInterface::Retry::Once, [](const QString &a) { return a.size() == 6; }, this, note);
    link.request(QStringLiteral("$A0%"), SerialInterface::Retry::Never, {}, nullptr, {});
    QVERIFY(link.isBusy());
    delete gone;   // before its turn: not sent
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 5000);
    QCOMPARE(answers, (QStringList{QStringLiteral("$8F21#"), QStringLiteral("$8901#")}));
    QTRY_VERIFY(!link.isBusy());
    const QStringList commands = sim.trace().filter(QRegularExpression(QStringLiteral("^RX ")));
    QCOMPARE(commands, (QStringList{QStringLiteral("RX $8F%"), QStringLiteral("RX $89%"), QStringLiteral("RX $A0%")}));
    verifyOneExchangeAtATime(sim.trace());
}

void TestSerialInterface::watchdogEndsEveryQueuedRequest()
{
    LinkToBoard board;
    BoardSim &sim = board.sim;
    SerialInterface &link = board.link;
    QVERIFY(link.isOpen());
    QVERIFY(sim.control(QStringLiteral("silent")));
    QSignalSpy closed(&link, &SerialInterface::serialClosed);
    QSignalSpy timeouts(&link, &SerialInterface::readTimeoutError);

    QStringList answers;
    // The exchange under way ends timed out, the one queued behind it with the line closed.
    const auto note = [&](const SerialInterface::Reply &reply) {
        const bool none = reply.text.isEmpty() && !reply.answered();
        answers << (!none ? reply.text
                    : reply.outcome == SerialInterface::Outcome::TimedOut ? QStringLiteral("timed out")
                    : reply.outcome == SerialInterface::Outcome::LineClosed ? QStringLiteral("line closed")
                                                                            : QStringLiteral("other"));
    };
    link.request(QStringLiteral("$91%"), SerialInterface::Retry::Never, {}, this, note);
    link.request(QStringLiteral("$8F%"), SerialInterface::Retry::Never, {}, this, note);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 5000);
    QCOMPARE(answers, (QStringList{QStringLiteral("timed out"), QStringLiteral("line closed")}));
    QCOMPARE(closed.count(), 1);
    QCOMPARE(timeouts.count(), 1);
    QCOMPARE(timeouts.first().first().toString(), QStringLiteral("$91%"));
    QVERIFY(!link.isBusy());
    QCOMPARE(sim.trace().filter(QRegularExpression(QStringLiteral("^RX "))), QStringList{QStringLiteral("RX $91%")});
}

void TestSerialInterface::whatAnAnswerAsksForWaitsItsTurn()
{
    LinkToBoard board;
    BoardSim &sim = board.sim;
    SerialInterface &link = board.link;
    QVERIFY(link.isOpen());
    QVERIFY(sim.control(QStringLiteral("late 100")));

    // A read whose answer decides what comes next, and a request asked for meanwhile (a stop
    // clicked): what the answer asks for waits behind the click; a decision queued then sends
    // at its own place, ahead of what was asked after it.
    QStringList events;
    link.request(QStringLiteral("$8F%"), SerialInterface::Retry::Never, {}, this, [&](const SerialInterface::Reply &reply) {
        events << reply.text;
        link.request(QStringLiteral("$89%"), SerialInterface::Retry::Never, {}, this,
                     [&](const SerialInterface::Reply &reply) { events << reply.text; });
        link.whenDue(this, [&] {
            events << QStringLiteral("decided");
            link.send(QStringLiteral("$A0%"));
        });
        link.send(QStringLiteral("$8C%"));
    });
    link.request(QStringLiteral("$8701%"), SerialInterface::Retry::Never, {}, this,
                 [&](const SerialInterface::Reply &reply) { events << reply.text; });
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 4, 5000);
    QCOMPARE(events, (QStringList{QStringLiteral("$8F21#"), QStringLiteral("$8701#"), QStringLiteral("$8901#"),
                                  QStringLiteral("decided")}));
    QTRY_VERIFY(!link.isBusy());
    QCOMPARE(sim.trace().filter(QRegularExpression(QStringLiteral("^RX "))),
             (QStringList{QStringLiteral("RX $8F%"), QStringLiteral("RX $8701%"), QStringLiteral("RX $89%"),
                          QStringLiteral("RX $A0%"), QStringLiteral("RX $8C%")}));
    verifyOneExchangeAtATime(sim.trace());
}

void TestSerialInterface::workWaitsItsTurnAndRunsWhenTheLineIsGivenUp()
{
    LinkToBoard board;
    BoardSim &sim = board.sim;
    SerialInterface &link = board.link;
    QVERIFY(link.isOpen());

    // Its turn comes once what was asked before it has been answered.
    QStringList events;
    link.request(QStringLiteral("$8F%"), SerialInterface::Retry::Never, {}, this,
                 [&](const SerialInterface::Reply &reply) { events << reply.text; });
    link.whenDue(this, [&] { events << QStringLiteral("due"); });
    QVERIFY(events.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(events, (QStringList{QStringLiteral("$8F21#"), QStringLiteral("due")}), 5000);

    // For an object that is gone by then: dropped.
    bool ran = false;
    auto *context = new QObject;
    link.send(QStringLiteral("$8F%"));
    link.whenDue(context, [&] { ran = true; });
    delete context;
    QVERIFY(settle(link));
    QVERIFY(!ran);

    // A line given up ends what waits: the work runs then, with nothing more to send on.
    QVERIFY(sim.control(QStringLiteral("silent")));
    link.send(QStringLiteral("$91%"));
    link.whenDue(this, [&] {
        ran = true;
        events << (link.isOpen() ? QStringLiteral("open") : QStringLiteral("closed"));
    });
    QTRY_VERIFY_WITH_TIMEOUT(ran, 5000);
    QCOMPARE(events.last(), QStringLiteral("closed"));

    // On a closed line it runs at once.
    ran = false;
    link.whenDue(this, [&] { ran = true; });
    QVERIFY(ran);
}

void TestSerialInterface::eachExchangeSaysHowItEnded()
{
    // Against a board the test scripts: an answer of its own; only bytes that are not its answer,
    // asked twice (a read) and then given up with the line still open; and the line closed with
    // requests under way and queued.
    ScriptedBoard board;
    board.setScript([](const QByteArray &command) -> QByteArray {
        if (command == "$91%")
            return "$91000#";
        if (command == "$89%")
            return "$C0garbled#";   // not the answer of $89%
        return {};
    });
    SerialInterface link;
    link.openOver(&board);
    using Outcome = SerialInterface::Outcome;
    QList<std::pair<QString, Outcome>> ended;
    const auto note = [&](const SerialInterface::Reply &reply) { ended.append({reply.text, reply.outcome}); };
    link.request(QStringLiteral("$91%"), SerialInterface::Retry::Never, {}, this, note);
    link.request(QStringLiteral("$89%"), SerialInterface::Retry::Once, {}, this, note);
    QVERIFY(waitUntil([&] { return ended.size() == 2; }, 5000));
    QCOMPARE(ended.at(0), std::make_pair(QStringLiteral("$91000#"), Outcome::Answered));
    QCOMPARE(ended.at(1), std::make_pair(QString(), Outcome::NoAnswer));
    QCOMPARE(board.received(), (QStringList{QStringLiteral("$91%"), QStringLiteral("$89%"), QStringLiteral("$89%")}));
    QVERIFY(link.isOpen());

    // Closed with one under way and one queued: both end with the line closed, and a request
    // asked of the closed line ends at once the same way.
    board.setScript([](const QByteArray &) { return QByteArray("$noise"); });   // never a whole answer
    link.request(QStringLiteral("$8F%"), SerialInterface::Retry::Never, {}, this, note);
    link.request(QStringLiteral("$8701%"), SerialInterface::Retry::Never, {}, this, note);
    QVERIFY(waitUntil([&] { return board.received().size() == 4; }, 5000));
    link.closePort();
    QVERIFY(waitUntil([&] { return ended.size() == 4; }, 5000));
    link.request(QStringLiteral("$91%"), SerialInterface::Retry::Never, {}, this, note);
    QCOMPARE(ended.size(), 5);
    for (int i = 2; i < 5; ++i)
        QCOMPARE(ended.at(i), std::make_pair(QString(), Outcome::LineClosed));
}

QTEST_MAIN(TestSerialInterface)
#include "tst_serialinterface.moc"
