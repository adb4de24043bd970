#include "RecoveryAdvice.h"

#include "AlarmCatalogue.h"
#include "AlarmLog.h"

namespace RecoveryAdvice {

namespace {

QString resetStep(const Situation &s)
{
    return s.resetAfterDoors ? QStringLiteral("press Reset to re-initialise the stage (it then goes to the load position)")
                             : QStringLiteral("press Reset to re-initialise the stage");
}

// While the hazard stands: what removes it.
QString whileActive(const AlarmEntry &alarm, const Situation &s)
{
    using namespace AlarmCatalogue;
    const QString &source = alarm.source;
    if (source == EmergencyStop)
        return QStringLiteral("Release the emergency stop once the tool is safe; the board's parameters are then read "
                              "again");
    if (source == Doors) {
        const bool reset = !s.resetNeededFor.isEmpty() || s.resetAfterDoors;
        if (s.doorsOpen)
            return reset ? QStringLiteral("Close the doors, then press Reset to re-initialise the stage")
                         : QStringLiteral("Close the doors");
        return QStringLiteral("Doors closed: ") + resetStep(s);
    }
    if (source == Abort)
        return QStringLiteral("Remove the cause on the tool; the board ends the abort, then ") + resetStep(s);
    if (source == LaserTrip)
        return QStringLiteral("Check the substrate and the head, then press Clear Fault");
    if (source == SeizedAxis)
        return QStringLiteral("Free the axis and find why it seized, then press Clear Fault");
    if (source == Link) {
        if (!s.linkDown)
            return QStringLiteral("The board's answers are out of step: check the cable and the line's settings");
        const QString when = s.reconnectSeconds > 0 ? QStringLiteral("next try in %1 s").arg(s.reconnectSeconds)
                                                    : QStringLiteral("trying now");
        return QStringLiteral("Check the board's cable and power: reconnecting (%1), or press Reconnect").arg(when);
    }
    if (source == SlowBoard)
        return QStringLiteral("Check the line to the board: while it answers late, a stop goes out late");
    if (source == Configuration)
        return QStringLiteral("Set the status bits in default.cfg, then start the program again");
    if (source == AxisError)
        return QStringLiteral("Check the axis, then ") + resetStep(s);
    if (source == HistoryWrite)
        return QStringLiteral("Make room on the disk, or mend the history folder's rights: runs meanwhile are not "
                              "recorded");
    if (source == JournalWrite)
        return QStringLiteral("Make room on the disk, or mend the log folder's rights: alarms meanwhile are kept on the "
                              "screen only");
    if (source == ExportWrite)
        return QStringLiteral("Export again to another place (a USB stick with room, a folder of your own): the run "
                              "history itself is kept");
    if (source == LogWrite)
        return QStringLiteral("Make room on the disk, or mend the log folder's rights: the lines meanwhile are lost, "
                              "and counted");
    if (source == PlantOutbox)
        return QStringLiteral("Bring the plant's broker back (see the status line), or make room on the disk: the "
                              "plant misses these records, the tool keeps them");
    return QString();
}

} // namespace

QString next(const AlarmEntry &alarm, const Situation &s)
{
    using namespace AlarmCatalogue;
    if (alarm.active) {
        const QString step = whileActive(alarm, s);
        if (!step.isEmpty())
            return step;
    }
    // Gone, or an event: what the tool still waits for.
    if (s.linkDown && alarm.source == Link)
        return whileActive(alarm, s);
    if (s.estopPressed)
        return QStringLiteral("Release the emergency stop once the tool is safe");
    if (!s.resetNeededFor.isEmpty()) {
        QString step = resetStep(s);
        step[0] = step.at(0).toUpper();
        return step;
    }
    if (alarm.source == ReadOut)
        return QStringLiteral("What needs these values cannot start until the program is started again with the board "
                              "answering");
    if (alarm.source == Move)
        return QStringLiteral("Check the stage; Reset re-initialises it");
    if (alarm.source == UnexpectedEnd)
        return QStringLiteral("Check the substrate that was under way; the History tab has the run");
    if (alarm.awaitsAcknowledgement())
        return QStringLiteral("Acknowledge it once you have seen it");
    return QString();
}

} // namespace RecoveryAdvice
