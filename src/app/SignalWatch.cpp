#include "SignalWatch.h"

#include "core/Logger.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int pipeEnds[2] = {-1, -1};
const int Watched[] = {SIGTERM, SIGHUP, SIGINT};

void onSignal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing else is safe here; a full pipe means a signal is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
}

} // namespace

SignalWatch::SignalWatch(QObject *parent) : QObject(parent)
{
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        Logger::warning(QStringLiteral("Termination signals not watched: no pipe"));
        return;
    }
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatch::readPipe);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : Watched)
        ::sigaction(number, &action, nullptr);
}

SignalWatch::~SignalWatch()
{
    // From here on a signal ends the program as it would without this watch.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : Watched)
        ::sigaction(number, &action, nullptr);
}

void SignalWatch::readPipe()
{
    unsigned char byte = 0;
    int first = 0;
    while (::read(pipeEnds[0], &byte, 1) == 1) {
        if (!first)
            first = byte;
    }
    if (first)
        emit terminationRequested(first);
}
