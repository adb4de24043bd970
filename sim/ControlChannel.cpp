#include "ControlChannel.h"

#include "Board.h"
#include "PtyLink.h"

#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace {

// "on"/"open" and "off"/"closed" for the two-state events.
int onOff(const QString &word)
{
    if (word == QLatin1String("on") || word == QLatin1String("open"))
        return 1;
    if (word == QLatin1String("off") || word == QLatin1String("closed") || word == QLatin1String("close"))
        return 0;
    return -1;
}

int axisOf(const QString &word)
{
    static const QStringList names{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    const int byName = names.indexOf(word);
    if (byName >= 0)
        return byName;
    bool ok = false;
    const int n = word.toInt(&ok);
    return ok && n >= 0 && n <= 2 ? n : -1;
}

} // namespace

ControlChannel::ControlChannel(Board *board, PtyLink *link, QObject *parent)
    : QObject(parent), m_board(board), m_link(link)
{
}

void ControlChannel::start()
{
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ControlChannel::onReadable);
}

void ControlChannel::onReadable()
{
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {   // end of input: the board runs on by itself
        m_notifier->setEnabled(false);
        return;
    }
    m_buffer.append(buffer, static_cast<int>(n));
    int end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_buffer.left(end)).trimmed();
        m_buffer.remove(0, end + 1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString answer = execute(line);
        std::printf("%s\n", answer.toUtf8().constData());
        std::fflush(stdout);
    }
}

QString ControlChannel::execute(const QString &line)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString verb = words.value(0).toLower();
    const QString arg = words.value(1).toLower();
    const QString ok = QStringLiteral("ok ") + line;
    const int state = onOff(arg);
    bool isNumber = false;
    const int number = arg.startsWith(QLatin1String("0x")) ? arg.mid(2).toInt(&isNumber, 16) : arg.toInt(&isNumber);

    if (verb == QLatin1String("door") && state >= 0) {
        m_board->setDoorOpen(state == 1);
    } else if (verb == QLatin1String("estop") && state >= 0) {
        m_board->setEstop(state == 1);
    } else if (verb == QLatin1String("abort") && isNumber && number >= 0 && number <= 0xFFFF) {
        m_board->raiseAbort(number);
    } else if (verb == QLatin1String("laser") && (arg == QLatin1String("clear") || axisOf(arg) >= 0)) {
        m_board->setLaserTrip(arg == QLatin1String("clear") ? -1 : axisOf(arg));
    } else if (verb == QLatin1String("stall") && (arg == QLatin1String("clear") || axisOf(arg) >= 0)) {
        m_board->setStalled(arg == QLatin1String("clear") ? -1 : axisOf(arg));
    } else if (verb == QLatin1String("error") && axisOf(arg) >= 0 && words.size() == 3) {
        const QString codeWord = words.at(2).toLower();
        bool codeOk = false;
        const int code = codeWord.startsWith(QLatin1String("0x")) ? codeWord.mid(2).toInt(&codeOk, 16) : codeWord.toInt(&codeOk);
        if (!codeOk || code < 0 || code > 0xFF)
            return QStringLiteral("error: not understood: ") + line + QStringLiteral(" (see --help)");
        m_board->setAxisError(axisOf(arg), code);
    } else if (verb == QLatin1String("halt") && axisOf(arg) >= 0) {
        m_board->haltAxis(axisOf(arg));
    } else if (verb == QLatin1String("button") && state >= 0) {
        m_board->setJoystickButton(state == 1);
    } else if (verb == QLatin1String("vac") && state >= 0) {
        m_board->setVacuum(state == 1);
    } else if (verb == QLatin1String("n2") && state >= 0) {
        m_board->setN2(state == 1);
    } else if (verb == QLatin1String("silent") && words.size() == 1) {
        m_link->setSilent(true);
    } else if (verb == QLatin1String("answer") && words.size() == 1) {
        m_link->answerNormally();
    } else if (verb == QLatin1String("late") && isNumber && number >= 0) {
        m_link->setLateMs(number);
    } else if (verb == QLatin1String("echo") && state >= 0) {
        m_link->setEchoOnly(state == 1);
    } else if (verb == QLatin1String("stray") && words.size() >= 2) {
        const QStringList places{QStringLiteral("after"), QStringLiteral("before"), QStringLiteral("inside")};
        const int place = words.size() >= 3 ? places.indexOf(arg) : -1;
        const QString text = line.section(QLatin1Char(' '), place >= 0 ? 2 : 1);
        m_link->addStrayBytes(text.toLatin1(), place == 1   ? PtyLink::StrayPlace::Before
                                               : place == 2 ? PtyLink::StrayPlace::Inside
                                                            : PtyLink::StrayPlace::After);
    } else if (verb == QLatin1String("truncate") && words.size() <= 2) {
        m_link->truncateNext(words.value(1));
    } else if (verb == QLatin1String("garble") && words.size() <= 2) {
        m_link->garbleNext(words.value(1));
    } else if (verb == QLatin1String("status") && words.size() == 1) {
        return QStringLiteral("ok ") + m_board->summary();
    } else if (verb == QLatin1String("quit") && words.size() == 1) {
        emit quitRequested();
    } else {
        return QStringLiteral("error: not understood: ") + line + QStringLiteral(" (see --help)");
    }
    return ok;
}

QString ControlChannel::help()
{
    return QStringLiteral(
        "Control lines on standard input (each answered \"ok <line>\" or \"error: ...\"):\n"
        "  door open|closed      stage doors; opening stops the stage (a moving axis loses its\n"
        "                        position) and, while the plasma is enabled, aborts with code 11\n"
        "  estop on|off          emergency stop open / closed\n"
        "  abort N               abort with code N (decimal or 0x..); abort 0 clears it\n"
        "  laser x|y|z|clear     laser sensor trip: error 8 on that axis / clear all errors\n"
        "                        (disarming the sensor, \"$BA00%\", also clears its trips)\n"
        "  stall x|y|z|clear     that axis seizes: its moves start and never arrive / free all\n"
        "  error x|y|z CODE      that axis reports the error word CODE (decimal or 0x.., up to\n"
        "                        0xFF) and stops; error x 0 clears it (so does initialising it)\n"
        "  halt x|y|z            that axis stops where it is, short of its target, and reports\n"
        "                        itself at rest with no error (a move the board cut short)\n"
        "  button on|off         joystick button held (stage status field 0 reads C0)\n"
        "  vac on|off            vacuum bit\n"
        "  n2 on|off             N2 purge bit\n"
        "  silent                stop answering commands (they are still traced)\n"
        "  late MS               answer every command MS milliseconds late (late 0 ends it)\n"
        "  echo on|off           answer every command with its bare echo and '#'\n"
        "  answer                answer normally again (ends silent, late and echo)\n"
        "  stray [after|before|inside] TEXT\n"
        "                        send TEXT with the next response, in the same burst: after it\n"
        "                        (the default), before it, or in its middle\n"
        "  truncate [PREFIX]     cut the next response in half, without its '#' (only the next\n"
        "                        response to a command starting with PREFIX, when given)\n"
        "  garble [PREFIX]       overwrite every other value character of the next response\n"
        "                        (to a command starting with PREFIX, when given)\n"
        "  status                print a one-line summary of the board\n"
        "  quit                  end the simulator\n");
}
