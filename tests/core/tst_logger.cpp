// The day's log file: its name, the exact line format and what is not written.
#include "core/Logger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that cannot be opened gives an empty list, so a missing log shows up as a wrong line
// count. Skipping empty parts keeps the final newline from adding an entry.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString todaysLog(const QTemporaryDir &dir)
{
    return dir.filePath(Logger::fileName(QDate::currentDate()));
}

// Patterns, because the tests do not know the second in which a line is written. This one is day
// first; isoStamp is year first and includes its quotes.
const QString timeField = QStringLiteral("\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d");
const QString isoStamp = QStringLiteral("\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\"");

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and data row, also after a failed check, so the
    // next init() follows a clean(). clean() has to bear a call without init() before it, as after
    // fileNameIsPerDay, and a second call in a row.
    void cleanup() { Logger::clean(); }
    void fileNameIsPerDay();
    void ownMessagesAreQuotedWithTimestamp_data();
    void ownMessagesAreQuotedWithTimestamp();
    void debugIsDiscarded();
    void libraryWarningIsUnquotedWithEmptyContext();
    void contextFields_data();
    void contextFields();
    void secondRunAppends();
    void createsMissingFolderAndDropsAfterClean();
    void followsTheDay_data();
    void followsTheDay();
    void linesThatCannotBeWrittenAreCountedAndSaid();
};

void TestLogger::fileNameIsPerDay()
{
    QCOMPARE(Logger::fileName(QDate(2024, 5, 1)), QStringLiteral("Log2024-05-01.log"));
    QCOMPARE(Logger::fileName(QDate(2024, 5, 2)), QStringLiteral("Log2024-05-02.log"));
}

void TestLogger::ownMessagesAreQuotedWithTimestamp_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("levelField");
    QTest::addColumn<QString>("quotedText");

    // The level field is eight characters wide: Info is padded on both sides, Warning on the
    // right, and Critical fills it.
    QTest::newRow("info") << int(QtInfoMsg) << "Plasma : on" << "  Info  " << "\"Plasma : on\"";
    QTest::newRow("warning") << int(QtWarningMsg) << "PWR setpoint" << "Warning " << "\"PWR setpoint\"";
    // Quotes and backslashes inside the text are escaped: bad "x" becomes "bad \"x\"", and C:\tmp
    // in the next row becomes "C:\\tmp".
    QTest::newRow("critical with quote")
        << int(QtCriticalMsg) << "bad \"x\"" << "Critical" << "\"bad \\\"x\\\"\"";
    QTest::newRow("backslash") << int(QtInfoMsg) << "C:\\tmp" << "  Info  " << "\"C:\\\\tmp\"";
}

void TestLogger::ownMessagesAreQuotedWithTimestamp()
{
    QFETCH(int, level);
    QFETCH(QString, text);
    QFETCH(QString, levelField);
    QFETCH(QString, quotedText);
    QTemporaryDir dir;
    Logger::init(dir.path());
    if (level == QtInfoMsg)
        Logger::info(text);
    else if (level == QtWarningMsg)
        Logger::warning(text);
    else
        Logger::critical(text);

    const QStringList lines = readLines(todaysLog(dir));
    QCOMPARE(lines.size(), 1);
    // The fields are time, level, source line, file and function, then the message. These calls
    // leave no source position, hence 0 and two empty fields. The text is escaped because its
    // backslashes would otherwise act as pattern signs.
    const QRegularExpression line(QStringLiteral("^") + timeField + QStringLiteral(" \\| ")
                                  + QRegularExpression::escape(levelField) + QStringLiteral(" \\| 0 \\|  \\|  \\| ")
                                  + isoStamp + QStringLiteral("   ") + QRegularExpression::escape(quotedText)
                                  + QStringLiteral("$"));
    QVERIFY2(line.match(lines.first()).hasMatch(), qPrintable(lines.first()));
}

void TestLogger::debugIsDiscarded()
{
    QTemporaryDir dir;
    Logger::init(dir.path());
    // Sent ahead of the recorded line, which shows that the log does take lines and only the debug
    // text was dropped.
    Logger::debug(QStringLiteral("not recorded"));
    Logger::info(QStringLiteral("recorded"));
    const QStringList lines = readLines(todaysLog(dir));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(QLatin1String("\"recorded\"")));
}

void TestLogger::libraryWarningIsUnquotedWithEmptyContext()
{
    QTemporaryDir dir;
    Logger::init(dir.path());
    // Sent through Qt's message handling and not through Logger's functions, so it reaches the
    // file only by way of a Qt message handler. Such a line has neither ISO stamp nor quotes.
    QMessageLogger().warning("QObject::connect: No such signal");   // as a release library sends it
    const QStringList lines = readLines(todaysLog(dir));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^") + timeField
                                + QStringLiteral(" \\| Warning  \\| 0 \\|  \\|  \\| QObject::connect: No such signal$"))
                 .match(lines.first())
                 .hasMatch(),
             qPrintable(lines.first()));
}

void TestLogger::contextFields_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QString>("expected");

    // The path is cut at the last backslash; the forward slashes of the next row are not cut. Of
    // the signature only the name is left, without return type, class and arguments.
    QTest::newRow("member function, Windows path")
        << QByteArray("C:\\src\\ui\\mainwindow.cpp") << 42 << QByteArray("void MainWindow::openMainPort(int)")
        << "42 | mainwindow.cpp | openMainPort";
    QTest::newRow("Unix path kept whole")
        << QByteArray("/src/ui/mainwindow.cpp") << 7 << QByteArray("bool SerialInterface::send(const QString&)")
        << "7 | /src/ui/mainwindow.cpp | send";
    QTest::newRow("free function") << QByteArray("main.cpp") << 3 << QByteArray("int main(int, char**)")
                                   << "3 | main.cpp | main";
    // Without a parenthesis no function name is found, and the field stays empty.
    QTest::newRow("no signature") << QByteArray("a.cpp") << 1 << QByteArray("bar") << "1 | a.cpp | ";
}

void TestLogger::contextFields()
{
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QByteArray, function);
    QFETCH(QString, expected);
    // The context keeps the bare pointers, so file and function have to outlive the formatLine()
    // call.
    const QMessageLogContext context(file.constData(), line, function.constData(), "default");
    const QDateTime when(QDate(2024, 5, 1), QTime(14, 3, 9));
    QCOMPARE(Logger::formatLine(QtInfoMsg, context, QStringLiteral("text"), when),
             QStringLiteral("01-05-2024 14:03:09 |   Info   | ") + expected + QStringLiteral(" | text\n"));
}

void TestLogger::secondRunAppends()
{
    QTemporaryDir dir;
    {
        // The inner block closes the file, and so writes out its buffer, before the logger opens
        // the same file.
        QFile earlier(todaysLog(dir));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("line of an earlier run\n");
    }
    Logger::init(dir.path());
    Logger::info(QStringLiteral("second run"));
    const QStringList lines = readLines(todaysLog(dir));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), QStringLiteral("line of an earlier run"));
    QVERIFY(lines.last().endsWith(QLatin1String("\"second run\"")));
}

void TestLogger::createsMissingFolderAndDropsAfterClean()
{
    QTemporaryDir dir;
    const QString logDir = dir.filePath(QStringLiteral("logs"));
    Logger::init(logDir);
    Logger::info(QStringLiteral("kept"));
    Logger::clean();
    Logger::info(QStringLiteral("lost"));
    Logger::critical(QStringLiteral("lost too"));
    const QStringList lines = readLines(logDir + QLatin1Char('/') + Logger::fileName(QDate::currentDate()));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(QLatin1String("\"kept\"")));
}

void TestLogger::followsTheDay_data()
{
    // The times of three lines, and the day's file each goes into (0 the first day).
    QTest::addColumn<QList<QDateTime>>("times");
    QTest::addColumn<QList<int>>("files");
    const QDate day(2026, 12, 18);
    QTest::newRow("over midnight")
        << QList<QDateTime>{QDateTime(day, QTime(23, 59, 50)), QDateTime(day, QTime(23, 59, 59, 999)),
                            QDateTime(day.addDays(1), QTime(0, 0, 0, 5))}
        << QList<int>{0, 0, 1};
    QTest::newRow("the clock stepped back a day, and forward again")
        << QList<QDateTime>{QDateTime(day, QTime(12, 0)), QDateTime(day.addDays(-1), QTime(12, 0, 1)),
                            QDateTime(day, QTime(12, 0, 2))}
        << QList<int>{0, -1, 0};
}

void TestLogger::followsTheDay()
{
    QFETCH(QList<QDateTime>, times);
    QFETCH(QList<int>, files);
    QTemporaryDir dir;
    QDateTime clock;
    // The lambda refers to a local variable, so it is taken out again before the checks below,
    // whose failure would leave the function early.
    Logger::setClock([&clock] { return clock; });
    Logger::init(dir.path());
    for (int i = 0; i < times.size(); ++i) {
        clock = times.at(i);
        Logger::info(QStringLiteral("line %1").arg(i));
    }
    Logger::clean();
    Logger::setClock({});
    const QDate first = times.first().date();
    for (int i = 0; i < times.size(); ++i) {
        const QStringList lines = readLines(dir.filePath(Logger::fileName(first.addDays(files.at(i)))));
        QVERIFY2(!lines.filter(QStringLiteral("\"line %1\"").arg(i)).isEmpty(), qPrintable(lines.join('\n')));
        QVERIFY(lines.filter(QStringLiteral("\"line %1\"").arg(i)).first().startsWith(times.at(i).toString(QStringLiteral("dd-MM-yyyy hh:mm:ss"))));
    }
}

void TestLogger::linesThatCannotBeWrittenAreCountedAndSaid()
{
    // The day's file not ours to write (as one another operator made without group write; root
    // may write anything, so the folder is taken away instead): the lines are counted, the
    // listener is told once, and once the file can be written again the gap is said first.
    QTemporaryDir dir;
    const QString logDir = dir.filePath(QStringLiteral("logs"));
    QStringList told;
    Logger::setFailureListener([&told](const QString &failure) { told << failure; });
    Logger::init(logDir);
    Logger::info(QStringLiteral("before"));
    QVERIFY(Logger::failure().isEmpty());
    // The folder gone (and a file in its place): nothing can be opened there.
    QVERIFY(QDir(logDir).removeRecursively());
    // An empty file with the folder's name keeps the logger from creating the folder again, as it
    // does in createsMissingFolderAndDropsAfterClean.
    QFile blocker(logDir);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Makes the logger let go of the file it opened for the first line; an open file could go on
    // taking lines after its removal.
    Logger::clean();
    Logger::init(logDir);
    Logger::info(QStringLiteral("lost 1"));
    Logger::warning(QStringLiteral("lost 2"));
    QVERIFY(!Logger::failure().isEmpty());
    // Two lines are lost but the listener is called once, at the change from writing to failing.
    QCOMPARE(told.size(), 1);
    QVERIFY(!told.first().isEmpty());
    // Mended: the folder back.
    QVERIFY(QFile::remove(logDir));
    QVERIFY(QDir().mkpath(logDir));
    // No new init(): the next line itself tries the file again.
    Logger::info(QStringLiteral("after"));
    QVERIFY(Logger::failure().isEmpty());
    QCOMPARE(told.size(), 2);
    // An empty text tells the listener that the failure is over.
    QCOMPARE(told.last(), QString());
    Logger::clean();
    Logger::setFailureListener({});
    const QStringList lines = readLines(logDir + QLatin1Char('/') + Logger::fileName(QDate::currentDate()));
    // The line logged first went with the removed folder. The new file holds the gap, which counts
    // lost 1 and lost 2, and the last line.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.first().contains(QLatin1String("2 log line(s) lost from ")), qPrintable(lines.first()));
    QVERIFY(lines.first().contains(QLatin1String(" Critical ")));
    QVERIFY(lines.last().endsWith(QLatin1String("\"after\"")));
}

QTEST_MAIN(TestLogger)
#include "tst_logger.moc"
