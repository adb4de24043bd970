// One tarvex3 per user: a second start leaves at once, a lock left by a crash does not block.
#include "support/BoardSim.h"
#include "support/Sandbox.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

int startLines(const Sandbox &sandbox)
{
    return sandbox.logLines().filter(QStringLiteral("Current application version: 02.00.2")).size();
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondCopyExitsAtOnceWithoutLogging();
    void lockWithoutOwnerDoesNotBlock();
    void copyElsewhereCannotTakeTheSameLine();
};

void TestSingleInstance::secondCopyExitsAtOnceWithoutLogging()
{
    BoardSim sim;
    QVERIFY(sim.isRunning());
    Sandbox sandbox;
    sandbox.writeConfig("<SERIAL_PORT>" + sim.device().toLocal8Bit() + "\n<AUTO_INIT>0\n");
    const int before = startLines(sandbox);

    QProcess *first = sandbox.startProgram();
    QTRY_VERIFY_WITH_TIMEOUT(sim.trace().contains(QStringLiteral("RX $90%")), 10000);
    QCOMPARE(startLines(sandbox), before + 1);

    QElapsedTimer clock;
    clock.start();
    QProcess *second = sandbox.startProgram();
    QVERIFY(second->waitForFinished(5000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(startLines(sandbox), before + 1);
    QCOMPARE(first->state(), QProcess::Running);

    // The first copy dies without cleaning up; its lock file stays behind.
    first->kill();
    QVERIFY(first->waitForFinished(5000));
    const QString lock = QFileInfo(first->processEnvironment().value(QStringLiteral("XDG_RUNTIME_DIR")),
                                   QStringLiteral("TarvexPlasma-%1.lock").arg(::getuid()))
                             .filePath();
    QVERIFY2(QFileInfo::exists(lock), qPrintable(lock));

    QProcess *third = sandbox.startProgram();
    QTRY_COMPARE_WITH_TIMEOUT(startLines(sandbox), before + 2, 10000);
    QCOMPARE(third->state(), QProcess::Running);
}

void TestSingleInstance::lockWithoutOwnerDoesNotBlock()
{
    // A lock file that names no owner (left empty by a crash) is not taken for a running copy.
    BoardSim sim;
    Sandbox sandbox;
    sandbox.writeConfig("<SERIAL_PORT>" + sim.device().toLocal8Bit() + "\n<AUTO_INIT>0\n");
    QDir().mkpath(sandbox.runtimeDir());
    QFile empty(sandbox.runtimeDir() + QStringLiteral("/TarvexPlasma-%1.lock").arg(::getuid()));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    const int before = startLines(sandbox);
    QProcess *program = sandbox.startProgram();
    QTRY_COMPARE_WITH_TIMEOUT(startLines(sandbox), before + 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(sim.trace().contains(QStringLiteral("RX $90%")), 10000);
    QCOMPARE(program->state(), QProcess::Running);
}

void TestSingleInstance::copyElsewhereCannotTakeTheSameLine()
{
    // Two copies that do not meet through the lock (another runtime folder) still cannot share
    // one serial line: the second finds the port taken and says so.
    BoardSim sim;
    Sandbox sandbox;
    sandbox.writeConfig("<SERIAL_PORT>" + sim.device().toLocal8Bit() + "\n<AUTO_INIT>0\n");
    const int logBefore = sandbox.logLines().size();
    QProcess *first = sandbox.startProgram();
    QTRY_VERIFY_WITH_TIMEOUT(sim.trace().contains(QStringLiteral("RX $90%")), 10000);
    QTemporaryDir elsewhere;
    QProcess *second = sandbox.startProgram(elsewhere.path());
    QTRY_VERIFY_WITH_TIMEOUT(!sandbox.logLines().mid(logBefore).filter(QStringLiteral("is in use by another program")).isEmpty(),
                             10000);
    QCOMPARE(sim.trace().count(QStringLiteral("RX $22000D%")), 1);   // only the first copy talks
    QCOMPARE(first->state(), QProcess::Running);
    second->kill();
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
