// default.cfg as the site writes it by hand: odd lines, comments, repeats and case.
#include "core/Configuration.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Writes small default.cfg files into temporary folders, has Configuration read them, and checks
// what comes back: text, integers, status bits and the list of problems. Qt Test runs the private
// slots, and a slot whose name ends in _data fills the table that its namesake then goes through
// row by row, fetching columns by name, so column names and types must agree between the two. No
// test leans on another: those that need a file make it themselves, the integer and bit checks
// call static functions without a file, and one test reads the installed template.
class TestConfiguration : public QObject
{
    Q_OBJECT
private slots:
    void entries_data();
    void entries();
    void missingFileGivesEmptyValues();
    void integers_data();
    void integers();
    void statusBits_data();
    void statusBits();
    void installedTemplate();
    void duplicatesHoldTheToolSafe();
    void onlyARegularFileIsRead_data();
    void onlyARegularFileIsRead();
};

void TestConfiguration::entries_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");   // empty: not found

    QTest::newRow("plain entry") << QByteArray("<SERIAL_PORT>/dev/ttyUSB0\n") << "SERIAL_PORT" << "/dev/ttyUSB0";
    // The key loses the blanks before '>', while a blank straight after '<' stays in it, as a
    // later row shows. Blanks inside the value survive; those around it go.
    QTest::newRow("white space around line, key and value")
        << QByteArray("   <PW >  secret word  \n") << "PW" << "secret word";
    QTest::newRow("CR LF line ends") << QByteArray("<AUTO_INIT>1\r\n<HANDSHAKE>0\r\n") << "HANDSHAKE" << "0";
    QTest::newRow("value holding '>' is ignored whole") << QByteArray("<PW>a>b\n") << "PW" << "";
    // The first character is dropped whatever it is: "AUTO_INIT>1" becomes "UTO_INIT>1", which
    // splits at '>' into key "UTO_INIT" and value "1".
    QTest::newRow("line without '<' loses its first letter")
        << QByteArray("AUTO_INIT>1\n") << "UTO_INIT" << "1";
    QTest::newRow("... and the full key is not found") << QByteArray("AUTO_INIT>1\n") << "AUTO_INIT" << "";
    QTest::newRow("indented comment") << QByteArray("   //<PW>hidden\n") << "PW" << "";
    QTest::newRow("'//' after the value is part of it")
        << QByteArray("<MFC_LABEL_1>Argon // main gas\n") << "MFC_LABEL_1" << "Argon // main gas";
    QTest::newRow("a key given twice is taken from neither line") << QByteArray("<PW>first\n<PW>second\n") << "PW" << "";
    QTest::newRow("... nor when the lines agree") << QByteArray("<AUTO_INIT>1\n<AUTO_INIT>1\n") << "AUTO_INIT" << "";
    QTest::newRow("empty value") << QByteArray("<SERIAL_PORT>\n") << "SERIAL_PORT" << "";
    QTest::newRow("keys are case-sensitive") << QByteArray("<pw>lower\n") << "PW" << "";
    QTest::newRow("blank between '<' and key becomes part of it")
        << QByteArray("< PW>x\n") << " PW" << "x";
    // A malformed line costs only itself: the entry after it must still be read.
    QTest::newRow("line without '>' is skipped") << QByteArray("<PW secret\n<AUTO_INIT>1\n") << "AUTO_INIT" << "1";
    // The blank after the last \x82 also ends the escape; a hexadecimal digit there would be taken
    // as part of it.
    QTest::newRow("UTF-8 value") << QByteArray("<MFC_LABEL_2>N\xe2\x82\x82 purge\n") << "MFC_LABEL_2"
                                 << QString::fromUtf8("N\xe2\x82\x82 purge");
    QTest::newRow("last line without line end") << QByteArray("<AUTO_INIT>1") << "AUTO_INIT" << "1";
}

void TestConfiguration::entries()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QFile cfg(dir.filePath(QStringLiteral("default.cfg")));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write(file);
    // Closing flushes the buffered write; without it Configuration could find the file still
    // empty.
    cfg.close();

    const Configuration config(cfg.fileName());
    // Qt compares a null and an empty string as equal, so the rows expecting "" pass for an absent
    // key and for an empty value alike.
    QCOMPARE(config.value(key), expected);
}

void TestConfiguration::missingFileGivesEmptyValues()
{
    QTemporaryDir dir;
    // The folder is new and empty, so the path names nothing. An absent number must come back as
    // no value, not as 0, which could be a real setting.
    const Configuration config(dir.filePath(QStringLiteral("default.cfg")));
    QCOMPARE(config.value(QStringLiteral("SERIAL_PORT")), QString());
    QVERIFY(!config.intValue(QStringLiteral("AUTO_INIT")).has_value());
}

void TestConfiguration::integers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<int>("value");

    QTest::newRow("digits") << "12" << true << 12;
    QTest::newRow("negative") << "-1" << true << -1;
    QTest::newRow("plus sign") << "+3" << true << 3;
    // 2147483647 is the largest 32-bit int; the next row, one higher, must be refused rather than
    // wrap round to a negative number.
    QTest::newRow("int max") << "2147483647" << true << 2147483647;
    QTest::newRow("above int range") << "2147483648" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("hexadecimal") << "0x1F" << false << 0;
    QTest::newRow("decimal point") << "1.0" << false << 0;
    QTest::newRow("inner blank") << "1 2" << false << 0;
    QTest::newRow("word") << "yes" << false << 0;
}

void TestConfiguration::integers()
{
    QFETCH(QString, text);
    QFETCH(bool, converts);
    QFETCH(int, value);
    const auto number = Configuration::toInt(text);
    QCOMPARE(number.has_value(), converts);
    // In rows that do not convert, the 0 in the value column only fills the place; reading the
    // empty optional would be undefined.
    if (converts)
        QCOMPARE(*number, value);
}

void TestConfiguration::statusBits_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("bit");
    QTest::addColumn<bool>("set");

    QTest::newRow("bit 3 of 00FF") << 0x00FF << 3 << true;
    QTest::newRow("bit 8 of 00FF") << 0x00FF << 8 << false;
    QTest::newRow("bit 15") << 0x8000 << 15 << true;
    // Numbers that are no status bit test nothing, never another bit.
    QTest::newRow("32 is not bit 0") << 0x0001 << 32 << false;
    // 99 is 3 * 32 + 3, so a shift whose count wraps at 32 would land on bit 3, the one bit set in
    // 0x0008, and answer true.
    QTest::newRow("99 is not bit 3") << 0x0008 << 99 << false;
    // Likewise -1 wraps to 31, and this word has only bit 31 set.
    QTest::newRow("-1 is not bit 31") << int(0x80000000u) << -1 << false;
    QTest::newRow("-1 on a 16-bit word") << 0xFFFF << -1 << false;
    // 0x1FFFF has bits 0 to 16 set, so bit 16 really is 1 here; the answer is still false because
    // status bits end at 15.
    QTest::newRow("16 on a full word") << 0x1FFFF << 16 << false;
}

void TestConfiguration::statusBits()
{
    QFETCH(int, word);
    QFETCH(int, bit);
    QFETCH(bool, set);
    QCOMPARE(Configuration::testBit(word, bit), set);
}

// The default.cfg the package installs on a new tool: accepted as it stands (no unknown key, no
// bad number); what it names missing is only the board's status bits, left for the site to fill in.
void TestConfiguration::installedTemplate()
{
    const Configuration config(QStringLiteral(TARVEX_CONFIG_TEMPLATE));
    QCOMPARE(config.value(QStringLiteral("SERIAL_PORT")), QStringLiteral("/dev/tarvex-board"));
    QCOMPARE(config.intValue(QStringLiteral("TOUCH_KEYPAD")), std::optional<int>(1));
    QCOMPARE(config.intValue(QStringLiteral("AUTO_INIT")), std::optional<int>(1));
    // The stage read between poll cycles while it moves: a run's moves follow each other at once.
    QCOMPARE(config.intValue(QStringLiteral("STAGE_FAST_READ_MS")), std::optional<int>(100));
    QVERIFY(config.value(QStringLiteral("PW")).isEmpty());
    QStringList missingBits;
    for (const QString &key : Configuration::statusBitKeys())
        missingBits << key + QStringLiteral(" is missing");
    // The whole list is compared, order included: one message for each status bit key, in the
    // order of statusBitKeys(), and nothing else.
    QCOMPARE(config.problems(), missingBits);
}

void TestConfiguration::duplicatesHoldTheToolSafe()
{
    // The door bit given twice: neither bit is taken (the doors' state is unknown, which holds
    // every move and the plasma), and the Configuration box's list names it with both values.
    QTemporaryDir dir;
    QFile cfg(dir.filePath(QStringLiteral("default.cfg")));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    // The repeats are spread out and the third door line agrees with the first, so neither
    // position nor a majority may settle the value. The abort bit shares the number 2 and must
    // still be taken, since only repeated keys are dropped.
    cfg.write("<SERIAL_PORT>/dev/ttyUSB0\n<DOOR_STATUS_BIT>2\n<ABORT_STATUS_BIT>2\n<DOOR_STATUS_BIT>9\n"
              "<SERIAL_PORT>/dev/ttyUSB1\n<DOOR_STATUS_BIT>2\n");
    cfg.close();
    const Configuration config(cfg.fileName());
    QCOMPARE(config.statusBit(QStringLiteral("DOOR_STATUS_BIT")), std::nullopt);
    QCOMPARE(config.statusBit(QStringLiteral("ABORT_STATUS_BIT")), std::optional<int>(2));
    QCOMPARE(config.value(QStringLiteral("SERIAL_PORT")), QString());   // which line is not known: none
    const QStringList problems = config.problems();
    QVERIFY(problems.contains(
        QStringLiteral("DOOR_STATUS_BIT is given 3 times (\"2\", \"9\", \"2\"): none of them is taken")));
    QVERIFY(problems.contains(
        QStringLiteral("SERIAL_PORT is given 2 times (\"/dev/ttyUSB0\", \"/dev/ttyUSB1\"): none of them is taken")));
    // A repeated key is reported as repeated only; calling it missing as well would send the
    // reader looking for a line that is there.
    QVERIFY(!problems.filter(QStringLiteral("SERIAL_PORT is missing")).size());
}

void TestConfiguration::onlyARegularFileIsRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a FIFO") << "fifo" << "is not a regular file (a FIFO, a device or a socket)";
    QTest::newRow("a folder") << "folder" << "is a folder, not a regular file";
    QTest::newRow("a device") << "device" << "is not a regular file (a FIFO, a device or a socket)";
    QTest::newRow("a link to a file") << "link" << "is a symbolic link, not a regular file";
}

void TestConfiguration::onlyARegularFileIsRead()
{
    // Reading a FIFO would wait for a writer for ever: refused at once, as anything but a file
    // (a link too: it could be anyone's file).
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("default.cfg"));
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("default.cfg")));
    } else if (kind == QLatin1String("link")) {
        QFile real(dir.filePath(QStringLiteral("elsewhere.cfg")));
        QVERIFY(real.open(QIODevice::WriteOnly));
        real.write("<SERIAL_PORT>/dev/ttyUSB0\n");
        real.close();
        // The link's target is a readable file with a valid SERIAL_PORT, so the empty value
        // checked below shows that the link was not followed.
        QVERIFY(QFile::link(real.fileName(), path));
    } else {
        // /dev/zero never reaches an end, so reading it to the end would not finish.
        path = QStringLiteral("/dev/zero");
    }
    QElapsedTimer clock;
    clock.start();
    const Configuration config(path);
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(config.value(QStringLiteral("SERIAL_PORT")), QString());
    // value(0) gives an empty string when the list is empty, so a missing message fails the
    // comparison instead of indexing out of range.
    QVERIFY2(config.problems().value(0) == path + QLatin1Char(' ') + reason + QStringLiteral(": no setting is read from it"),
             qPrintable(config.problems().join('|')));
}

// Supplies main(). The moc file is included after it because the Q_OBJECT class is declared in
// this source file and not in a header.
QTEST_MAIN(TestConfiguration)
#include "tst_configuration.moc"
