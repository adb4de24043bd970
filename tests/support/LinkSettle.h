#pragma once

#include "link/SerialInterface.h"

#include <QTest>

// The commands queued on the link have all been answered (or given up): what a test reads of the
// board's trace then holds everything sent so far.
inline bool settle(const SerialInterface &link, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&link] { return !link.isBusy(); }, timeoutMs);
}
