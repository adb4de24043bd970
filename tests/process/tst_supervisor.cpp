// The supervisor against the board simulator, ticked by the test as the heartbeat ticks it: the
// board's start, the poll schedule, the automatic initialisation, a line lost and opened again.
#include "support/BoardSim.h"
#include "support/ConfigFile.h"
#include "support/LinkSettle.h"
#include "support/ProcessRig.h"

#include "link/SerialInterface.h"
#include "process/PlasmaController.h"
#include "process/Supervisor.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// A controller on a fresh simulator with a supervisor that has not seen the line open.
struct Start
{
    ConfigFile config;
    BoardSim sim;
    PlasmaController controller;
    Configuration settings;
    Supervisor supervisor;
    explicit Start(const QByteArray &extra = QByteArray())
        : config(ProcessRig::StandardConfig + "<HANDSHAKE>1\n" + extra), supervisor(controller, settings, nullptr)
    {
        SerialSettings port;
        port.name = sim.device();
        controller.openPort(port);
        sim.waitFor([link = controller.serial()] { return !link->isBusy(); });
    }
    // One tick, and its answers: as the heartbeat gives them once the last tick's work is over.
    void tick()
    {
        supervisor.tick();
        if (!waitUntil([this] { return !supervisor.underWay(); }, 10000))
            QFAIL("the tick's answers did not all come within 10 s");
    }
    // Ticks until done, each as the heartbeat would give it (the events run between).
    bool tickUntil(const std::function<bool()> &done, int ticks = 400)
    {
        for (int i = 0; i < ticks && !done(); ++i) {
            tick();
            QTest::qWait(1);
        }
        return done();
    }
    // The line said open, and its first exchanges over: the start-up delay has begun.
    bool lineOpened(bool again = false)
    {
        supervisor.lineOpened(again);
        return waitUntil([this] { return supervisor.state() == Supervisor::State::Startup; }, 10000);
    }
    QStringList commands() const { return sim.trace().filter(QRegularExpression(QStringLiteral("^RX "))); }
};

} // namespace

class TestSupervisor : public QObject
{
    Q_OBJECT
private slots:
    void startsAfterTheBoardsDelayThenPolls();
    void pollCycleOnEveryFifthTick();
    void automaticInitialisation_data();
    void automaticInitialisation();
    void lineLostAndOpenedAgainReadsTheBoardAgain();
};

void TestSupervisor::startsAfterTheBoardsDelayThenPolls()
{
    Start s;
    QVERIFY(s.sim.isRunning());
    QCOMPARE(s.supervisor.stateName(), QStringLiteral("Idle"));
    s.tick();
    QVERIFY(s.commands().isEmpty());   // nothing goes to the board before the line is said open

    QVERIFY(s.lineOpened());
    QCOMPARE(s.supervisor.state(), Supervisor::State::Startup);
    const int opened = s.commands().size();
    QVERIFY(opened >= 2);   // the stage's presence, the stage's and the controller's connect notices
    // The board's start-up delay: 25 ticks of 100 ms with nothing sent, the read-out on the next.
    for (int i = 0; i < Supervisor::StartupDelayMs / 100; ++i)
        s.tick();
    QCOMPARE(s.commands().size(), opened);
    QSignalSpy readOut(&s.supervisor, &Supervisor::readOutDone);
    s.tick();
    QCOMPARE(readOut.count(), 1);
    QCOMPARE(readOut.first().first().toStringList(), QStringList());
    QCOMPARE(s.supervisor.stateName(), QStringLiteral("Polling"));
    const QStringList readOutCommands = s.commands().mid(opened);
    QCOMPARE(readOutCommands.value(0), QStringLiteral("RX $8F%"));
    QVERIFY(readOutCommands.contains(QStringLiteral("RX $DA107%")));   // the stage's parameters too
    QCOMPARE(readOutCommands.last(), QStringLiteral("RX $1E01%"));    // the handshake, last
}

void TestSupervisor::pollCycleOnEveryFifthTick()
{
    Start s;
    QVERIFY(s.lineOpened());
    QVERIFY(s.tickUntil([&] { return s.supervisor.state() == Supervisor::State::Polling; }));
    settle(*s.controller.serial());   // the handshake that ends the read-out
    QSignalSpy ticks(&s.supervisor, &Supervisor::pollingTick);
    QSignalSpy cycles(&s.supervisor, &Supervisor::pollCycleDone);
    const int before = s.commands().size();
    for (int i = 0; i < 15; ++i)
        s.tick();
    QCOMPARE(ticks.count(), 15);
    QCOMPARE(cycles.count(), 3);
    // Each cycle reads the controller's status first and the stage's last.
    const QStringList polled = s.commands().mid(before);
    QCOMPARE(polled.count(QStringLiteral("RX $91%")), 3);
    QCOMPARE(polled.value(0), QStringLiteral("RX $91%"));
    QVERIFY(polled.last().startsWith(QLatin1String("RX $C")));
}

void TestSupervisor::automaticInitialisation_data()
{
    QTest::addColumn<QString>("hazard");
    QTest::addColumn<QString>("said");
    QTest::newRow("safe") << QString() << QString();
    QTest::newRow("doors open") << "door open" << "Automatic initialisation not started: ";
    QTest::newRow("emergency stop") << "estop on" << "Automatic initialisation not started: ";
}

void TestSupervisor::automaticInitialisation()
{
    QFETCH(QString, hazard);
    QFETCH(QString, said);
    Start s("<AUTO_INIT>1\n");
    if (!hazard.isEmpty())
        QVERIFY(s.sim.control(hazard));
    QSignalSpy over(&s.supervisor, &Supervisor::startupOver);
    QStringList messages;
    connect(&s.supervisor, &Supervisor::statusMessage, this, [&](const QString &text) { messages << text; });
    QVERIFY(s.lineOpened());
    QVERIFY(s.tickUntil([&] { return over.count() > 0; }, 2000));
    AxesController *axes = s.controller.axes();
    if (said.isEmpty()) {
        // Over only once the stage is initialised, not at the first poll cycle.
        QVERIFY(axes->stageInitialized);
        QVERIFY(messages.filter(QStringLiteral("Automatic initialisation")).isEmpty());
    } else {
        QVERIFY(!axes->stageInitialized);
        QVERIFY(!axes->isInitialising());
        QCOMPARE(messages.filter(said).size(), 1);
        // It never starts by itself once the hazard has gone: the stage waits for Reset.
        QVERIFY(s.sim.control(hazard.section(' ', 0, 0) + (hazard.startsWith("door") ? " closed" : " off")));
        const int mark = s.commands().size();
        for (int i = 0; i < 30; ++i)
            s.tick();
        QVERIFY(!axes->isInitialising());
        QVERIFY2(s.commands().mid(mark).filter(QRegularExpression(QStringLiteral("^RX \\$D[0-9]"))).isEmpty(),
                 qPrintable(s.commands().mid(mark).join(' ')));
    }
}

void TestSupervisor::lineLostAndOpenedAgainReadsTheBoardAgain()
{
    Start s;
    QVERIFY(s.lineOpened());
    QVERIFY(s.tickUntil([&] { return s.supervisor.state() == Supervisor::State::Polling; }));

    s.controller.closePort();
    s.supervisor.lineClosed();
    QCOMPARE(s.supervisor.stateName(), QStringLiteral("Shutdown"));
    s.tick();
    QCOMPARE(s.supervisor.stateName(), QStringLiteral("Idle"));

    // Opened again: the start runs again, read-out and all.
    SerialSettings port;
    port.name = s.sim.device();
    QSignalSpy readOut(&s.supervisor, &Supervisor::readOutDone);
    for (int round = 1; round <= 2; ++round) {
        QVERIFY(s.controller.openPort(port));
        QVERIFY(s.lineOpened(true));
        QCOMPARE(s.supervisor.stateName(), QStringLiteral("Startup"));
        QVERIFY(s.tickUntil([&] { return s.supervisor.state() == Supervisor::State::Polling; }));
        QCOMPARE(readOut.count(), round);
        // The second time the line opens again before the tick that ends the shutdown.
        s.controller.closePort();
        s.supervisor.lineClosed();
    }
}

QTEST_MAIN(TestSupervisor)
#include "tst_supervisor.moc"
