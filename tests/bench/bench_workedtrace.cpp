// The commands the program sends the board for the worked scan example, from the line's opening
// through the start-up read-out, the stage's initialisation and the run, with the polls set aside
// (every command the program sends while it only polls): one per line on standard output, so
// that two builds' runs compare with diff. A measurement to read, not a test (scripts/bench
// runs it).
#include "support/WorkedRun.h"

#include "records/AlarmLog.h"

#include <QSet>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    WindowRig rig(QByteArray(), WorkedExampleProfile);
    BoxWatcher boxes;
    // Alarms an earlier run left unacknowledged in the data root would colour the tower, and so
    // change its commands: seen to, as an operator would before a run.
    AlarmLog *alarms = rig.window->alarmLog();
    for (int i = 0; i < alarms->size(); ++i)
        alarms->acknowledge(i, QStringLiteral("Engineer"));
    if (!rig.waitForPolling()) {
        std::fprintf(stderr, "the window did not come to polling\n");
        return 1;
    }
    // What polling alone sends, once the start is over.
    QTest::qWait(1500);
    const int from = int(rig.sim.trace().size());
    QTest::qWait(3000);
    QSet<QString> polls;
    const QStringList idle = rig.sim.trace();
    for (int i = from; i < idle.size(); ++i) {
        if (idle.at(i).startsWith(QLatin1String("RX ")))
            polls.insert(idle.at(i));
    }
    if (const QString why = WorkedRun::run(rig); !why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    int setAside = 0;
    for (const QString &line : rig.sim.trace()) {
        if (!line.startsWith(QLatin1String("RX ")))
            continue;
        if (polls.contains(line))
            ++setAside;
        else
            std::printf("%s\n", qPrintable(line.mid(3)));
    }
    QStringList kinds(polls.cbegin(), polls.cend());
    kinds.sort();
    std::fprintf(stderr, "%d poll commands set aside: %s\n", setAside, qPrintable(kinds.join(QLatin1Char(' '))));
    return 0;
}
