#pragma once

#include "link/SerialInterface.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <functional>

#include <memory>

// Runs the events until done holds (true) or timeoutMs have gone (false). It looks every
// millisecond: QTest::qWaitFor sleeps 10 ms between looks, which adds up over the many exchanges
// of a test that waits for each.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer look;
    look.setInterval(1);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= timeoutMs)
            loop.quit();
    });
    look.start();
    loop.exec();
    return done();
}

// The commands queued on the link have all been answered (or given up): what a test reads of the
// board's trace then holds everything sent so far.
inline bool settle(const SerialInterface &link, int timeoutMs = 60000)
{
    return waitUntil([&link] { return !link.isBusy(); }, timeoutMs);
}

// A request's answer, waited for as a test does (the program never waits): empty when none of its
// own came.
inline QString answerTo(SerialInterface &link, const QString &command,
                        SerialInterface::Retry retry = SerialInterface::Retry::Never, SerialInterface::Check check = {},
                        int timeoutMs = 10000)
{
    struct Answer
    {
        QString text;
        bool came = false;
    };
    const auto answer = std::make_shared<Answer>();
    link.request(command, retry, std::move(check), nullptr, [answer](const SerialInterface::Reply &reply) {
        answer->text = reply.text;
        answer->came = true;
    });
    waitUntil([&answer] { return answer->came; }, timeoutMs);
    return answer->text;
}
