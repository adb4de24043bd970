// tarvex3's command line: --help and --version print and end before anything starts (no display,
// no single-instance lock, no log); Qt's own options still reach Qt; anything else is an error.
#include "support/Sandbox.h"

#include "app/CommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using Action = CommandLine::Action;
Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

// A machine without a display: QApplication cannot start there (the xcb platform aborts), so a
// program that gets past the command line without one is caught.
QProcessEnvironment withoutDisplay(const QString &runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    return env;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void programAnswersWithoutStarting_data();
    void programAnswersWithoutStarting();
    void qtOptionsReachQt();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("textHas");

    const QStringList usage{"Usage: tarvex3 [options]", "--help", "--version"};
    QTest::newRow("nothing") << QStringList{"tarvex3"} << Action::Run << 0 << QStringList();
    QTest::newRow("--version") << QStringList{"tarvex3", "--version"} << Action::Version << 0
                               << QStringList{"tarvex3 02.00.2\n"};
    QTest::newRow("-v, full path") << QStringList{"/usr/bin/tarvex3", "-v"} << Action::Version << 0
                                   << QStringList{"tarvex3 02.00.2\n"};
    QTest::newRow("--help") << QStringList{"tarvex3", "--help"} << Action::Help << 0 << usage;
    QTest::newRow("-h") << QStringList{"tarvex3", "-h"} << Action::Help << 0 << usage;
    QTest::newRow("help wins over a mistake") << QStringList{"tarvex3", "--bogus", "--help"} << Action::Help << 0 << usage;
    QTest::newRow("Qt's -platform") << QStringList{"tarvex3", "-platform", "offscreen"} << Action::Run << 0 << QStringList();
    QTest::newRow("Qt's -style=, -reverse") << QStringList{"tarvex3", "-style=fusion", "-reverse"} << Action::Run << 0
                                            << QStringList();
    QTest::newRow("version beside Qt's options") << QStringList{"tarvex3", "-platform", "xcb", "--version"}
                                                 << Action::Version << 0 << QStringList{"02.00.2"};
    QTest::newRow("unknown option") << QStringList{"tarvex3", "--port=/dev/ttyUSB0"} << Action::Error << 2
                                    << (QStringList{"Unknown option 'port'"} + usage);
    QTest::newRow("an argument") << QStringList{"tarvex3", "recipe.rcp"} << Action::Error << 2
                                 << (QStringList{"'recipe.rcp'"} + usage);
    QTest::newRow("Qt option without its value") << QStringList{"tarvex3", "-platform"} << Action::Error << 2
                                                  << QStringList{"platform"};
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(int, exitCode);
    QFETCH(QStringList, textHas);

    const CommandLine::Outcome outcome = CommandLine::parse(arguments);
    QCOMPARE(outcome.action, action);
    QCOMPARE(outcome.exitCode, exitCode);
    for (const QString &part : textHas)
        QVERIFY2(outcome.text.contains(part), qPrintable(outcome.text));
    if (action == Action::Run)
        QVERIFY(outcome.text.isEmpty());
}

void TestCommandLine::programAnswersWithoutStarting_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("--version") << QStringList{"--version"} << 0 << "tarvex3 02.00.2\n" << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: tarvex3 [options]" << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "" << "tarvex3: Unknown option 'bogus'.";
}

void TestCommandLine::programAnswersWithoutStarting()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    Sandbox sandbox;   // the test build's data root, where a started program would log
    const QFileInfo logBefore(sandbox.logPath());
    const qint64 logSize = logBefore.exists() ? logBefore.size() : -1;
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    // A copy is running (this test holds its lock): the answer comes all the same, because the
    // single-instance check is never reached.
    QLockFile running(runtime.filePath(QStringLiteral("TarvexPlasma-%1.lock").arg(::getuid())));
    QVERIFY(running.tryLock(0));

    QProcess program;
    program.setProcessEnvironment(withoutDisplay(runtime.path()));
    program.start(QStringLiteral(TARVEX3_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(5000));
    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    // Nothing beside the lock (no socket), no log line.
    QCOMPARE(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QFileInfo(runtime.filePath(QStringLiteral("TarvexPlasma-%1.lock").arg(::getuid()))).fileName()});
    const QFileInfo logAfter(sandbox.logPath());
    QCOMPARE(logAfter.exists() ? logAfter.size() : -1, logSize);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == exitCode, qPrintable(QString::number(program.exitCode()) + QLatin1Char(' ') + stdErr));
    if (out.isEmpty())
        QVERIFY2(stdOut.isEmpty(), qPrintable(stdOut));
    else
        QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
    if (err.isEmpty())
        QVERIFY2(stdErr.isEmpty(), qPrintable(stdErr));
    else
        QVERIFY2(stdErr.startsWith(err) && stdErr.contains(QLatin1String("Usage: tarvex3")), qPrintable(stdErr));
}

void TestCommandLine::qtOptionsReachQt()
{
    // -platform offscreen on the command line is what lets the program start without a display:
    // it reached QApplication. The started program takes its lock and logs as usual.
    Sandbox sandbox;
    sandbox.writeConfig("<AUTO_INIT>0\n");
    const int versionLines = sandbox.logLines().filter(QStringLiteral("Current application version: 02.00.2")).size();
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcess program;
    program.setProcessEnvironment(withoutDisplay(runtime.path()));
    program.start(QStringLiteral(TARVEX3_PROGRAM), QStringList{"-platform", "offscreen"});
    QVERIFY(program.waitForStarted(5000));
    QTRY_COMPARE_WITH_TIMEOUT(sandbox.logLines().filter(QStringLiteral("Current application version: 02.00.2")).size(),
                              versionLines + 1, 10000);
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY(!QDir(runtime.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    program.terminate();
    QVERIFY(program.waitForFinished(5000));
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
