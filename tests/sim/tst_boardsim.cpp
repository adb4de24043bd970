// The board simulator on its own, spoken to over a plain file descriptor as a terminal program
// would, so that nothing of the program's link takes part.
#include "support/BoardSim.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Owns the descriptor from construction to destruction. The tests declare it after the simulator,
// so it is destroyed first and the device is closed while the simulator still runs.
class RawLine
{
public:
    explicit RawLine(const QString &device)
    {
        // O_NOCTTY keeps the device from becoming the controlling terminal of the test process.
        m_fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        if (m_fd >= 0) {
            // Raw mode turns off echo, character translation and line buffering. Responses end in
            // '#' and not in a newline, so a line-buffered read would wait without returning them.
            termios raw{};
            ::tcgetattr(m_fd, &raw);
            ::cfmakeraw(&raw);
            ::cfsetspeed(&raw, B57600);
            ::tcsetattr(m_fd, TCSANOW, &raw);
        }
    }
    ~RawLine()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

    // Writes the command and reads up to the first '#' (or whatever came within the time).
    QString exchange(const QByteArray &command, int timeoutMs = 1000)
    {
        // Nothing is flushed before the write, so bytes that arrive after an earlier call has
        // given up are read as the start of this response.
        [[maybe_unused]] const ssize_t n = ::write(m_fd, command.constData(), command.size());
        QByteArray response;
        QElapsedTimer clock;
        clock.start();
        // The time limit covers the whole response, not the gap between bytes. The 20 ms poll lets
        // the loop look at the clock again while the line is quiet.
        while (!response.endsWith('#') && clock.elapsed() < timeoutMs) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char c;
                // One byte at a time, so that whatever follows the '#' stays in the device for the
                // next call.
                if (::read(m_fd, &c, 1) == 1)
                    response += c;
            }
        }
        // Latin-1 turns each byte into one character, damaged ones included, so size() is also the
        // number of bytes received. On a timeout this is the part that came, or an empty string.
        return QString::fromLatin1(response);
    }

private:
    int m_fd = -1;
};

// Value of one field of a "$C0" response: fields start after "$C0", separated by ';'.
QStringList stageFields(const QString &response)
{
    // Two general bytes come first, then state, error and position for X, Y and Z: X is at 2, 3,
    // 4, Y at 5, 6, 7 and Z at 8, 9, 10. The response needs at least one character after "$C0" for
    // chopped() to remove. The callers read with value(), which gives an empty string for a field
    // that is not there.
    return response.mid(3).chopped(1).split(QLatin1Char(';'));
}

// The file lives in the caller's directory, which must outlast the simulator's reading of it. The
// name is fixed, so a second call with the same directory replaces the first profile.
QString writeProfile(const QTemporaryDir &dir, const QByteArray &contents)
{
    QFile profile(dir.filePath(QStringLiteral("board.profile")));
    profile.open(QIODevice::WriteOnly);
    profile.write(contents);
    // The QFile is closed on return, which flushes the contents before the caller starts a process
    // that reads them.
    return profile.fileName();
}

} // namespace

// Every test starts a simulator of its own, and the table-driven one does so for each row, so no
// fault, position or setpoint carries over from one to the next.
class TestBoardSim : public QObject
{
    Q_OBJECT
private slots:
    void answersInTheFramedForm_data();
    void answersInTheFramedForm();
    void linkNamesTheDevice();
    void profileOverridesTheDefaults();
    void badProfileIsRefused();
    void goesSilentWhenTold();
    void faultsDamageTheNextResponse();
    void stageInitialisesAndMovesAtTheSetSpeed();
    void plasmaFollowsTheEnableCommand();
    void eventsShowInTheStatusWords();
    void haltedAndSeizedAxes();
    void pacedResponsesTakeTheirLineTime();
    void traceTimesCountOnOverMidnight();
};

// Commands end in '%' and responses in '#'. The patterns are anchored at both ends, so stray
// characters before or after the frame fail the row too.
void TestBoardSim::answersInTheFramedForm_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("pattern");

    QTest::newRow("controller status") << QByteArray("$91%")
                                       << "^\\$91[0-9A-F]{4}(;-?[0-9]+(\\.[0-9]+)?){13}#$";
    QTest::newRow("stage status") << QByteArray("$C0%")
                                  << "^\\$C0[0-9A-F]{2};[0-9A-F]{2}(;[0-9A-F]{2};[0-9A-F]{2};-?[0-9]+\\.[0-9]{2}){3}#$";
    // The reply to "$DA" repeats the '%' between the code and the value; the "$22" replies below
    // run the two together, so "$2200094#" is parameter 220009 with the value 4.
    QTest::newRow("axis parameter") << QByteArray("$DA520%") << "^\\$DA520%100\\.00#$";
    QTest::newRow("max X position") << QByteArray("$DA106%") << "^\\$DA106%300\\.00#$";
    QTest::newRow("stage installed") << QByteArray("$22000D%") << "^\\$22000D1#$";
    QTest::newRow("MFC count") << QByteArray("$220009%") << "^\\$2200094#$";
    QTest::newRow("MFC 1 range") << QByteArray("$22002D%") << "^\\$22002D20\\.00#$";
    QTest::newRow("MFC 1 stored flow, one pad character") << QByteArray("$220036%") << "^\\$22003610\\.00.#$";
    QTest::newRow("tuner setpoint, seven characters") << QByteArray("$22003D%") << "^\\$22003D050\\.000#$";
    QTest::newRow("firmware") << QByteArray("$8F%") << "^\\$8F[0-9]{2}#$";
    QTest::newRow("abort code") << QByteArray("$8B%") << "^\\$8B0000#$";
    QTest::newRow("head temperature") << QByteArray("$8C%") << "^\\$8C[0-9]{2}\\.[0-9]#$";
    QTest::newRow("setpoint: echo") << QByteArray("$410407.25%") << "^\\$410407\\.25#$";
    // An unknown code gets the same kind of echo as an accepted setpoint, so an echo does not show
    // that the simulator knows the command.
    QTest::newRow("unknown code: echo") << QByteArray("$ZZ12%") << "^\\$ZZ12#$";
}

void TestBoardSim::answersInTheFramedForm()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, pattern);
    BoardSim sim;
    RawLine line(sim.device());
    QVERIFY(line.isOpen());
    const QString response = line.exchange(command);
    QVERIFY2(QRegularExpression(pattern).match(response).hasMatch(), qPrintable(response));
}

void TestBoardSim::linkNamesTheDevice()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarvex-board"));
    {
        // The inner block ends the simulator while the directory still exists, so the check after
        // it sees the link removed by the simulator and not by the directory's clean-up.
        BoardSim sim({QStringLiteral("--link"), path});
        QVERIFY(sim.isRunning());
        QCOMPARE(QFileInfo(path).symLinkTarget(), sim.device());
        RawLine line(path);
        QCOMPARE(line.exchange("$89%"), QStringLiteral("$8901#"));
    }
    // exists() follows the link and is false for one whose target has gone, so isSymLink() is
    // needed to notice a link left dangling.
    QTRY_VERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
}

void TestBoardSim::profileOverridesTheDefaults()
{
    QTemporaryDir dir;
    // The lines mix the forms a profile may take: a comment, spaces around '=', a key in lower
    // case. The values differ from the defaults where the table above shows them, such as 3 gas
    // lines against 4.
    const QString profile = writeProfile(
        dir, "# a tool with three gas lines\nMFC_COUNT=3\nY_BASE = 123.5\nmax_rf_power=1200\nSTAGE_INSTALLED=0\n");
    BoardSim sim({QStringLiteral("--profile"), profile});
    RawLine line(sim.device());
    QCOMPARE(line.exchange("$220009%"), QStringLiteral("$2200093#"));
    QCOMPARE(line.exchange("$DA520%"), QStringLiteral("$DA520%123.50#"));
    QCOMPARE(line.exchange("$220017%"), QStringLiteral("$2200171200#"));
    QCOMPARE(line.exchange("$22000D%"), QStringLiteral("$22000D0#"));
}

void TestBoardSim::badProfileIsRefused()
{
    QTemporaryDir dir;
    const QString profile = writeProfile(dir, "MFC_COUNT=3\nX_MAX_SPEED=fast\nNO_SUCH_KEY=1\n");
    QProcess sim;
    // Run as a bare process because the exit code and the two output streams are what is checked.
    sim.start(QStringLiteral(TARVEX_BOARDSIM), {QStringLiteral("--profile"), profile});
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 2);
    const QString errors = QString::fromLocal8Bit(sim.readAllStandardError());
    // Both bad keys must be named, so reading has to go on after the first error.
    QVERIFY2(errors.contains(QLatin1String("X_MAX_SPEED")) && errors.contains(QLatin1String("NO_SUCH_KEY")),
             qPrintable(errors));
    QVERIFY(sim.readAllStandardOutput().isEmpty());
}

void TestBoardSim::goesSilentWhenTold()
{
    BoardSim sim;
    RawLine line(sim.device());
    QVERIFY(sim.control(QStringLiteral("silent")));
    QCOMPARE(line.exchange("$91%", 600), QString());
    QVERIFY(sim.control(QStringLiteral("answer")));
    QVERIFY(line.exchange("$91%").startsWith(QLatin1String("$91")));
    // The command sent during the silence counts as well: it was received and traced, just not
    // answered.
    QCOMPARE(sim.trace().filter(QRegularExpression(QStringLiteral("^RX"))).size(), 2);
    QVERIFY(!sim.control(QStringLiteral("door ajar")));
    QVERIFY(sim.lastAnswer().startsWith(QLatin1String("error:")));
}

void TestBoardSim::faultsDamageTheNextResponse()
{
    BoardSim sim;
    RawLine line(sim.device());
    // With echo on, the reply is the command without a value: "$22000D#" where "$22000D1#" is
    // usual.
    QVERIFY(sim.control(QStringLiteral("echo on")));
    QCOMPARE(line.exchange("$22000D%"), QStringLiteral("$22000D#"));
    QVERIFY(sim.control(QStringLiteral("answer")));

    QVERIFY(sim.control(QStringLiteral("garble")));
    const QString garbled = line.exchange("$DA520%");
    QVERIFY2(garbled.startsWith(QLatin1String("$DA")) && garbled.endsWith(QLatin1Char('#')) && garbled.contains(QLatin1Char('?')),
             qPrintable(garbled));
    // The same command now gets its proper answer: the damage was for one response.
    QCOMPARE(line.exchange("$DA520%"), QStringLiteral("$DA520%100.00#"));

    QVERIFY(sim.control(QStringLiteral("truncate")));
    // No '#' will come, so this call lasts its full 500 ms; the shorter limit keeps the test
    // quick.
    const QString truncated = line.exchange("$DA520%", 500);
    QVERIFY2(!truncated.isEmpty() && !truncated.contains(QLatin1Char('#')), qPrintable(truncated));

    QVERIFY(sim.control(QStringLiteral("late 400")));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(line.exchange("$89%"), QStringLiteral("$8901#"));
    // The delay of 400 ms is inside the 1000 ms that exchange() waits by default, and 20 ms are
    // allowed for timer differences.
    QVERIFY(clock.elapsed() >= 380);
}

void TestBoardSim::stageInitialisesAndMovesAtTheSetSpeed()
{
    BoardSim sim;
    RawLine line(sim.device());
    QCOMPARE(stageFields(line.exchange("$C0%")).value(2), QStringLiteral("00"));   // X not valid yet
    // The two digits after "$B5" choose the axis: 00 is X, 01 is Y, 02 is Z.
    line.exchange("$B500%");
    line.exchange("$B501%");
    line.exchange("$B502%");
    QTRY_COMPARE(stageFields(line.exchange("$C0%")).value(5), QStringLiteral("10"));
    QStringList fields = stageFields(line.exchange("$C0%"));
    QCOMPARE(fields.value(2), fields.value(8));   // all three valid and equal: ready

    // Y to 20 mm at 40 mm/s: about half a second, during which the states differ.
    line.exchange("$B40140.00%");
    // Reads as code B6, axis 01, target 20.00. The speed goes first so that the move runs at it.
    line.exchange("$B60120.00%");
    QElapsedTimer clock;
    clock.start();
    fields = stageFields(line.exchange("$C0%"));
    QVERIFY(fields.value(2) != fields.value(5));
    // Above 15 means the first hex digit is not zero, unlike the "00" of an axis that is not yet
    // valid.
    QVERIFY(fields.value(5).toInt(nullptr, 16) > 15);
    QTRY_COMPARE(stageFields(line.exchange("$C0%")).value(7), QStringLiteral("20.00"));
    // 20 mm at 40 mm/s is 500 ms. The lower limit catches a jump to the target; the upper one
    // leaves room for the polling of QTRY_COMPARE.
    QVERIFY2(clock.elapsed() >= 400 && clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    fields = stageFields(line.exchange("$C0%"));
    QCOMPARE(fields.value(2), fields.value(5));

    // Three axes moving at once never report three equal states.
    line.exchange("$B40010.00%");
    line.exchange("$B60010.00%");
    line.exchange("$B40110.00%");
    line.exchange("$B60110.00%");
    line.exchange("$B40210.00%");
    line.exchange("$B60210.00%");
    fields = stageFields(line.exchange("$C0%"));
    // Three equal valid states mean ready, so one differing state is enough to keep a moving stage
    // from being taken for a ready one. Y has 10 mm to go at 10 mm/s and is still under way here.
    QVERIFY(!(fields.value(2) == fields.value(5) && fields.value(5) == fields.value(8)));
    // Stops all the axes, so the states agree again although the moves were cut short.
    line.exchange("$B3%");
    fields = stageFields(line.exchange("$C0%"));
    QCOMPARE(fields.value(2), fields.value(5));
    QCOMPARE(fields.value(5), fields.value(8));
}

void TestBoardSim::plasmaFollowsTheEnableCommand()
{
    BoardSim sim;
    RawLine line(sim.device());
    // The four hex digits after "$91" are the status word; bit 0 is set while the plasma is on.
    // Each call sends a new command, so QTRY_COMPARE sees fresh values.
    const auto status = [&] { return line.exchange("$91%").mid(3, 4).toInt(nullptr, 16); };
    line.exchange("$420300%");
    QCOMPARE(status() & 1, 0);
    line.exchange("$8701%");
    QTRY_COMPARE(status() & 1, 1);
    // Forward power follows the setpoint.
    QTRY_VERIFY(line.exchange("$91%").split(QLatin1Char(';')).value(2).toInt() >= 290);
    line.exchange("$8700%");
    // Checked without waiting: the bit must be gone in the first status after the command, whereas
    // switching on may take a while.
    QCOMPARE(status() & 1, 0);
}

void TestBoardSim::eventsShowInTheStatusWords()
{
    BoardSim sim;
    RawLine line(sim.device());
    QVERIFY(sim.control(QStringLiteral("estop on")));
    QCOMPARE(line.exchange("$91%").mid(3, 4), QStringLiteral("0002"));
    // Cleared before the abort, as the whole word is compared and the emergency stop's bit would
    // make it 0006.
    QVERIFY(sim.control(QStringLiteral("estop off")));
    QVERIFY(sim.control(QStringLiteral("abort 11")));
    QCOMPARE(line.exchange("$91%").mid(3, 4), QStringLiteral("0004"));
    // The abort code is given in decimal and reported as four hex digits: 11 becomes 000B.
    QCOMPARE(line.exchange("$8B%"), QStringLiteral("$8B000B#"));
    QVERIFY(sim.control(QStringLiteral("abort 0")));
    QVERIFY(sim.control(QStringLiteral("door open")));
    QVERIFY(sim.control(QStringLiteral("vac on")));
    QVERIFY(sim.control(QStringLiteral("button on")));
    QVERIFY(sim.control(QStringLiteral("laser y")));
    const QStringList fields = stageFields(line.exchange("$C0%"));
    QCOMPARE(fields.value(0), QStringLiteral("C0"));
    QCOMPARE(fields.value(1), QStringLiteral("05"));   // vacuum bit 0, door bit 2
    QCOMPARE(fields.value(6), QStringLiteral("08"));   // Y error: laser
}

void TestBoardSim::haltedAndSeizedAxes()
{
    // "halt": the axis stops where it is and reports itself at rest, with no error, short of its
    // target. "stall": the axis reports moving and gets nowhere.
    BoardSim sim;
    RawLine line(sim.device());
    for (const char *init : {"$B500%", "$B501%", "$B502%"})
        line.exchange(init);
    QTRY_COMPARE(stageFields(line.exchange("$C0%")).value(8), QStringLiteral("10"));
    line.exchange("$B40150.00%");
    // 200 mm at 50 mm/s takes about four seconds, so the halt, sent soon after Y passes 20 mm,
    // finds it well short of the target.
    line.exchange("$B601200.00%");
    QTRY_VERIFY(stageFields(line.exchange("$C0%")).value(7).toDouble() > 20);
    QVERIFY(sim.control(QStringLiteral("halt y")));
    QStringList fields = stageFields(line.exchange("$C0%"));
    const QString haltedAt = fields.value(7);
    QVERIFY2(haltedAt.toDouble() > 20 && haltedAt.toDouble() < 200, qPrintable(haltedAt));
    QCOMPARE(fields.value(5), QStringLiteral("10"));   // at rest, like the others
    QCOMPARE(fields.value(6), QStringLiteral("00"));   // no error
    // At 50 mm/s an axis still moving would cover 5 mm in this time, which the position to two
    // decimals would show.
    QTest::qWait(100);
    QCOMPARE(stageFields(line.exchange("$C0%")).value(7), haltedAt);

    QVERIFY(sim.control(QStringLiteral("stall x")));
    line.exchange("$B40050.00%");
    line.exchange("$B600100.00%");
    QTest::qWait(200);
    fields = stageFields(line.exchange("$C0%"));
    QCOMPARE(fields.value(2), QStringLiteral("21"));   // moving
    QCOMPARE(fields.value(4), QStringLiteral("0.00")); // and nowhere
    QVERIFY(sim.control(QStringLiteral("stall clear")));
    // No new move is sent: the one held up by the stall goes on once it is cleared, and 100 mm at
    // 50 mm/s fits in the five seconds QTRY_COMPARE waits.
    QTRY_COMPARE(stageFields(line.exchange("$C0%")).value(4), QStringLiteral("100.00"));
    QVERIFY(!sim.control(QStringLiteral("halt w")));

    // An error word of the axis's own: shown, and cleared by "error z 0" or by initialising.
    QVERIFY(sim.control(QStringLiteral("error z 0x14")));
    QCOMPARE(stageFields(line.exchange("$C0%")).value(9), QStringLiteral("14"));
    line.exchange("$B502%");
    QCOMPARE(stageFields(line.exchange("$C0%")).value(9), QStringLiteral("00"));
    // 0x100 does not fit the two hex digits of the error field, so it is refused.
    QVERIFY(!sim.control(QStringLiteral("error z 0x100")));
}

void TestBoardSim::pacedResponsesTakeTheirLineTime()
{
    // At 9600 baud a byte takes about 1 ms; the status response is some 70 bytes long.
    BoardSim sim({QStringLiteral("--baud-pace")});
    RawLine line(sim.device());
    termios settings{};
    // Must come after RawLine, whose constructor sets 57600. The speed belongs to the device and
    // not to the descriptor, so it holds for the line opened above after this descriptor is
    // closed.
    const int fd = ::open(sim.device().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ::tcgetattr(fd, &settings);
    ::cfsetspeed(&settings, B9600);
    ::tcsetattr(fd, TCSANOW, &settings);
    ::close(fd);
    QElapsedTimer clock;
    clock.start();
    const QString response = line.exchange("$91%");
    QVERIFY(response.endsWith(QLatin1Char('#')));
    // Ten bits a byte make 960 bytes a second: 70 bytes give 72 ms, less 10 ms of tolerance. At
    // 57600 they would take about 12 ms and fail the check.
    QVERIFY2(clock.elapsed() >= response.size() * 1000 / 960 - 10, qPrintable(QString::number(clock.elapsed())));
}

void TestBoardSim::traceTimesCountOnOverMidnight()
{
    // A test that runs over midnight measures the same gaps as one that does not.
    const QDate day(2026, 12, 17);
    const QDateTime justAfter(day.addDays(1), QTime(0, 0, 1));
    // A trace line has a time of day without a date. Seen from 00:00:01, 23:59:59.500 would lie
    // ahead on the same day, so it belongs to the day before; 00:00:00.500 has already passed and
    // keeps the day.
    QCOMPARE(BoardSim::writtenAt(QTime(23, 59, 59, 500), justAfter), QDateTime(day, QTime(23, 59, 59, 500)));
    QCOMPARE(BoardSim::writtenAt(QTime(0, 0, 0, 500), justAfter), QDateTime(day.addDays(1), QTime(0, 0, 0, 500)));
    const QDateTime noon(day, QTime(12, 0));
    QCOMPARE(BoardSim::writtenAt(QTime(11, 59, 58), noon), QDateTime(day, QTime(11, 59, 58)));

    BoardSim sim;
    QVERIFY(sim.isRunning());
    // Differences of now() are in milliseconds, and must not come out shorter than the wait
    // between the two readings.
    const int before = sim.now();
    QTest::qWait(50);
    QVERIFY(sim.now() - before >= 50);
}

QTEST_MAIN(TestBoardSim)
#include "tst_boardsim.moc"
