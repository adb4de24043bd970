#include "ProcessRig.h"

#include <QElapsedTimer>
#include <QTest>

const QByteArray ProcessRig::StandardConfig = "<PLASMA_STATUS_BIT>0\n<ESTOP_STATUS_BIT>1\n<ABORT_STATUS_BIT>2\n"
                                              "<VAC_STATUS_BIT>0\n<N2_PURGE_STATUS_BIT>1\n<DOOR_STATUS_BIT>2\n";

namespace {

QStringList simArgumentsFor(const ConfigFile &config, const QByteArray &profile, const QStringList &extra)
{
    QStringList arguments = extra;
    if (!profile.isEmpty())
        arguments << QStringLiteral("--profile") << config.profile(profile);
    return arguments;
}

} // namespace

ProcessRig::ProcessRig(const QByteArray &profile, const QByteArray &configContents, const QStringList &simArguments,
                       int fastReadMs)
    : config(configContents), sim(simArgumentsFor(config, profile, simArguments)), pollCycle(controller, fastReadMs)
{
    SerialSettings settings;
    settings.name = sim.device();
    controller.openPort(settings);
}

void ProcessRig::cycle()
{
    pollCycle.cycle();
}

void ProcessRig::tick()
{
    if (++m_ticks % 5 == 0)
        pollCycle.cycle();
    else
        pollCycle.between();
}

bool ProcessRig::tickUntil(const std::function<bool()> &done, int timeoutMs)
{
    return stepUntil([this] { tick(); }, 5, done, timeoutMs);
}

bool ProcessRig::stepUntil(const std::function<void()> &step, int pauseMs, const std::function<bool()> &done,
                           int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        step();
        QTest::qWait(pauseMs);
    }
    return done();
}

bool ProcessRig::cycleUntil(const std::function<bool()> &done, int timeoutMs)
{
    return stepUntil([this] { cycle(); }, 20, done, timeoutMs);
}

bool ProcessRig::startUp()
{
    controller.readControllerParameters(true);
    controller.axes()->readStageParameters();
    emit controller.axes()->ISM_TransitionStartup();
    return cycleUntil([this] { return controller.axes()->stageInitialized; });
}

QStringList ProcessRig::commandsSince(int from) const
{
    static const QStringList polled{QStringLiteral("RX $91%"), QStringLiteral("RX $C0%"), QStringLiteral("RX $CB01%"),
                                    QStringLiteral("RX $CB02%"), QStringLiteral("RX $CB03%")};
    QStringList commands;
    const QStringList trace = sim.trace();
    for (int i = from; i < trace.size(); ++i) {
        if (trace.at(i).startsWith(QLatin1String("RX ")) && !polled.contains(trace.at(i)))
            commands << trace.at(i).mid(3);
    }
    return commands;
}
