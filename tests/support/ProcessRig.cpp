#include "ProcessRig.h"

#include "LinkSettle.h"

#include "link/SerialInterface.h"

#include <QElapsedTimer>
#include <QTest>

const QByteArray ProcessRig::StandardConfig = "<PLASMA_STATUS_BIT>0\n<ESTOP_STATUS_BIT>1\n<ABORT_STATUS_BIT>2\n"
                                              "<VAC_STATUS_BIT>0\n<N2_PURGE_STATUS_BIT>1\n<DOOR_STATUS_BIT>2\n";

namespace {

QByteArray withFastReading(const QByteArray &config, int fastReadMs)
{
    return fastReadMs > 0 ? config + "<STAGE_FAST_READ_MS>" + QByteArray::number(fastReadMs) + "\n" : config;
}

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
    : config(withFastReading(configContents, fastReadMs)),
      sim(simArgumentsFor(config, profile, simArguments)),
      supervisor(controller, settings, nullptr)
{
    SerialSettings port;
    port.name = sim.device();
    controller.openPort(port);
    supervisor.startPolling();
    sim.waitFor([link = controller.serial()] { return !link->isBusy(); });
}

void ProcessRig::cycle()
{
    supervisor.pollCycle();
    if (!settle())
        QFAIL("the poll cycle's answers did not all come within 60 s");
}

void ProcessRig::tick()
{
    supervisor.tick();
    if (!settle())
        QFAIL("the tick's answers did not all come within 60 s");
}

bool ProcessRig::settle()
{
    // The supervisor's work over, and whatever it queued behind it.
    return waitUntil([this] { return !supervisor.underWay(); }, 60000) && ::settle(*controller.serial());
}

void ProcessRig::readOut()
{
    controller.readControllerParameters(true);
    controller.axes()->readStageParameters();
    settle();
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
    readOut();
    controller.axes()->startInitialisation();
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
