// The real tarvex3 (offscreen) against the board simulator: what goes over the line, and when.
#include "support/BoardSim.h"
#include "support/Sandbox.h"

#include "core/PasswordCheck.h"

#include <QtTest>

namespace {

const QStringList Readout{"$8F%", "$220009%", "$220011%", "$22002D%", "$22002E%", "$22002F%", "$220030%", "$220031%",
                          "$220032%", "$220036%", "$220037%", "$220038%", "$220039%", "$22003A%", "$22003B%",
                          "$22003D%", "$220017%", "$22003C%", "$89%", "$8700%", "$8C%", "$DA540%", "$DA541%",
                          "$DA542%", "$A1%", "$DA106%", "$DA206%", "$DA306%", "$DA107%", "$DA207%", "$DA307%",
                          "$DA510%", "$DA520%", "$DA530%", "$DA511%", "$DA521%", "$DA543%", "$DA544%", "$DA512%",
                          "$DA522%", "$DA532%", "$1E01%"};

struct Command
{
    int ms;
    QString text;
};

QList<Command> commands(const BoardSim &sim)
{
    QList<Command> list;
    for (const auto &entry : sim.timedTrace()) {
        if (entry.second.startsWith(QLatin1String("RX ")))
            list.append({entry.first, entry.second.mid(3)});
    }
    return list;
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void startupReadoutAndPolling();
    void passwordHashCommand();
};

void TestProgram::startupReadoutAndPolling()
{
    BoardSim sim;
    Sandbox sandbox;
    sandbox.writeConfig("<SERIAL_PORT>" + sim.device().toLocal8Bit()
                        + "\n<AUTO_INIT>1\n<HANDSHAKE>1\n<PLASMA_STATUS_BIT>0\n<ESTOP_STATUS_BIT>1\n"
                          "<ABORT_STATUS_BIT>2\n<VAC_STATUS_BIT>0\n<N2_PURGE_STATUS_BIT>1\n<DOOR_STATUS_BIT>2\n");
    const int logBefore = sandbox.logLines().size();
    QProcess *program = sandbox.startProgram();
    QVERIFY(program->state() == QProcess::Running);
    QTRY_VERIFY_WITH_TIMEOUT(commands(sim).size() > 3 + Readout.size() + 12, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.logLines().mid(logBefore).filter(QStringLiteral("Stage Initialized")).size() == 1,
                             10000);
    const QList<Command> sent = commands(sim);

    // Connect: stage installed?, stage connect, connect notice.
    QCOMPARE(sent.at(0).text, QStringLiteral("$22000D%"));
    QCOMPARE(sent.at(1).text, QStringLiteral("$A9%"));
    QCOMPARE(sent.at(2).text, QStringLiteral("$90%"));

    // About 2.5 s later: the read-out of board and stage, then the handshake.
    QStringList readout;
    for (int i = 3; i < 3 + Readout.size(); ++i)
        readout << sent.at(i).text;
    QCOMPARE(readout, Readout);
    const int delay = sent.at(3).ms - sent.at(2).ms;
    QVERIFY2(delay >= 2300 && delay <= 3500, qPrintable(QString::number(delay)));

    // Then poll cycles every 500 ms: status first, the stage status last.
    // The first cycle asks for the stage initialisation at its end (AUTO_INIT), which the second
    // cycle's initialisation step carries out.
    QList<int> statusPolls;
    QList<QStringList> cycles;
    for (int i = 3 + Readout.size(); i < sent.size(); ++i) {
        if (sent.at(i).text == QLatin1String("$91%")) {
            statusPolls << sent.at(i).ms;
            cycles.append(QStringList());
        }
        if (!cycles.isEmpty())
            cycles.last() << sent.at(i).text;
    }
    // The tower is not green while the stage is not initialised (yellow; red while an alarm that
    // an earlier run left in the sandbox's record waits for acknowledgement).
    const QStringList notGreen{QStringLiteral("$CB01%"), QStringLiteral("$CB02%")};
    QVERIFY(cycles.size() >= 2);
    QVERIFY2(notGreen.contains(cycles.value(0).value(1)), qPrintable(cycles.value(0).join(' ')));
    QVERIFY2(notGreen.contains(cycles.value(1).value(1)), qPrintable(cycles.value(1).join(' ')));
    cycles[0][1] = cycles[1][1] = QStringLiteral("tower");
    QCOMPARE(cycles.value(0), (QStringList{"$91%", "tower", "$C0%"}));
    // The initialisation reads the stage status afresh before it moves anything.
    QCOMPARE(cycles.value(1), (QStringList{"$91%", "tower", "$C0%", "$B3%", "$C700%", "$B500%", "$B501%", "$B502%", "$C0%"}));
    QVERIFY(statusPolls.size() >= 4);
    for (int i = 1; i < statusPolls.size(); ++i) {
        const int gap = statusPolls.at(i) - statusPolls.at(i - 1);
        QVERIFY2(gap >= 400 && gap <= 750, qPrintable(QString::number(gap)));
    }
    const QStringList log = sandbox.logLines().mid(logBefore);
    QVERIFY(!log.filter(QStringLiteral("Main State Machine Start Up")).isEmpty());
    QVERIFY(!log.filter(QStringLiteral("Cannot find config file entry")).size());

    // The board stops answering: within the watchdog's 3 s the link gives up, the main state
    // machine shuts down, and the program stays, trying the line again.
    QVERIFY(sim.control(QStringLiteral("silent")));
    QTRY_VERIFY_WITH_TIMEOUT(!sandbox.logLines().mid(logBefore).filter(QStringLiteral("Main State Machine Shut Down")).isEmpty(),
                             6000);
    QTest::qWait(500);
    QCOMPARE(program->state(), QProcess::Running);

    // Closing down: SIGTERM ends it without a hang, and says so.
    program->terminate();
    QVERIFY(program->waitForFinished(5000));
    QCOMPARE(program->exitCode(), 0);
    QVERIFY(!sandbox.logLines().mid(logBefore).filter(QStringLiteral("Termination signal 15: closing")).isEmpty());
}

void TestProgram::passwordHashCommand()
{
    QProcess tool;
    tool.start(QStringLiteral(TARVEX3_PWHASH), QStringList());
    QVERIFY(tool.waitForStarted(5000));
    tool.write("Engineer#1\n");
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    const QString line = QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
    QVERIFY2(line.startsWith(QLatin1String("<PW_HASH>pbkdf2-sha256:")), qPrintable(line));
    const QString entry = line.mid(QStringLiteral("<PW_HASH>").size());
    QVERIFY(PasswordCheck::matches(QStringLiteral("Engineer#1"), QString(), entry));
    QVERIFY(!PasswordCheck::matches(QStringLiteral("engineer#1"), QString(), entry));
    QVERIFY(!line.contains(QLatin1String("Engineer#1")));

    QProcess empty;
    empty.start(QStringLiteral(TARVEX3_PWHASH), QStringList());
    empty.closeWriteChannel();
    QVERIFY(empty.waitForFinished(5000));
    QCOMPARE(empty.exitCode(), 1);
}

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
