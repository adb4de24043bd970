#include "BenchTrace.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace BenchTrace {

namespace {

constexpr double LineBaud = 57600;
constexpr double BitsPerByte = 10;   // start bit, 8 data bits, stop bit
constexpr int DayMs = 24 * 3600 * 1000;

struct Axis
{
    double position = 0;
    double speed = 10;   // the board's speed until it is told another
};

// One traced entry: its direction ("RX", "TX", "TX+", "NOISE") and its text.
struct Entry
{
    qint64 ms;
    QString direction;
    QString text;
};

// Bytes on the line for a traced text, where "\xNN" stands for one unprintable byte.
qint64 lineBytes(const QString &text)
{
    return text.size() - 3 * text.count(QLatin1String("\\x"));
}

// The axis a "$B40..%" / "$B60..%" command addresses (-1 for none) and its value.
int axisOf(const QString &command, double *value)
{
    const QString args = command.mid(4, command.size() - 5);   // after "$B40" / "$B60", before '%'
    if (args.isEmpty() || !command.endsWith(QLatin1Char('%')))
        return -1;
    const int axis = args.at(0).digitValue();
    bool ok = false;
    *value = args.mid(1).toDouble(&ok);
    return ok && axis >= 0 && axis <= 2 ? axis : -1;
}

// A stage status answer ("$C0<word>;<word>;<state>;<error>;<position>;..." for X, Y, Z): true
// when every axis is at rest, and the positions of the axes at rest taken into axes.
bool stageAtRest(const QString &response, Axis *axes)
{
    QString body = response.mid(3);
    if (!body.endsWith(QLatin1Char('#')))
        return false;
    body.chop(1);
    const QStringList fields = body.split(QLatin1Char(';'));
    if (fields.size() != 11)
        return false;
    bool allAtRest = true;
    for (int a = 0; a < 3; ++a) {
        bool ok = false;
        const int state = fields.at(2 + 3 * a).toInt(&ok, 16);
        const bool moving = !ok || (state & 0xF0) == 0x20;
        const double position = fields.at(4 + 3 * a).toDouble(&ok);
        if (!moving && ok)
            axes[a].position = position;
        allAtRest = allAtRest && !moving;
    }
    return allAtRest;
}

QList<Entry> entriesOf(const QList<QPair<int, QString>> &trace)
{
    QList<Entry> entries;
    qint64 dayOffset = 0;
    int last = 0;
    for (const auto &[ms, line] : trace) {
        if (ms < last - DayMs / 2)   // the trace ran past midnight
            dayOffset += DayMs;
        last = ms;
        const int space = line.indexOf(QLatin1Char(' '));
        entries.append({ms + dayOffset, line.left(space), space < 0 ? QString() : line.mid(space + 1)});
    }
    return entries;
}

} // namespace

Run analyse(const QList<QPair<int, QString>> &trace)
{
    const QList<Entry> entries = entriesOf(trace);
    const auto received = [&entries](int i, const char *command) {
        return entries.at(i).direction == QLatin1String("RX") && entries.at(i).text == QLatin1String(command);
    };
    int on = -1;
    int off = -1;
    for (int i = 0; i < entries.size(); ++i) {
        if (on < 0 && received(i, "$8701%"))
            on = i;
        else if (on >= 0 && received(i, "$8700%"))
            off = i;
    }
    Run run;
    if (on < 0 || off < 0)
        return run;
    run.found = true;
    run.seconds = (entries.at(off).ms - entries.at(on).ms) / 1000.0;

    Axis axes[3];
    double groupSeconds = 0;
    bool groupOpen = false;
    const auto closeGroup = [&] {
        if (!groupOpen)
            return;
        run.floorSeconds += groupSeconds;
        ++run.moveGroups;
        groupSeconds = 0;
        groupOpen = false;
    };
    for (int i = 0; i <= off; ++i) {
        const Entry &entry = entries.at(i);
        const bool inRun = i >= on;
        if (inRun)
            run.lineBytes += lineBytes(entry.text);
        double value = 0;
        if (entry.direction == QLatin1String("TX") && entry.text.startsWith(QLatin1String("$C0"))) {
            if (stageAtRest(entry.text, axes))
                closeGroup();
        } else if (entry.direction != QLatin1String("RX")) {
            continue;
        } else if (entry.text.startsWith(QLatin1String("$B40"))) {
            if (const int a = axisOf(entry.text, &value); a >= 0)
                axes[a].speed = value;
        } else if (entry.text.startsWith(QLatin1String("$B60"))) {
            const int a = axisOf(entry.text, &value);
            if (a < 0)
                continue;
            if (inRun && axes[a].speed > 0) {
                groupSeconds = std::max(groupSeconds, std::abs(value - axes[a].position) / axes[a].speed);
                groupOpen = true;
            }
            axes[a].position = value;
        }
    }
    closeGroup();
    if (run.seconds > 0)
        run.busyFraction = run.lineBytes * BitsPerByte / LineBaud / run.seconds;
    return run;
}

} // namespace BenchTrace
