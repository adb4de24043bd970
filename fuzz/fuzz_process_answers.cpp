// The process controller's answers as the status poll takes them: the "$91" status answer (status
// word and measured values) and the "$8B" abort answer, whatever bytes the line delivers.
#include "FuzzSupport.h"

#include "core/Configuration.h"
#include "process/ProcessProtocol.h"

#include <cmath>

using namespace ProcessProtocol;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString response = FuzzSupport::answer(data, size);

    // Four characters of hexadecimal (a sign allowed) never make more than 0xFFFF either way.
    if (const auto word = statusWord(response)) {
        FuzzSupport::require(*word >= -0xFFFF && *word <= 0xFFFF, "status word within four hex digits");
        // Every bit number a default.cfg may hold.
        for (int bit = -40; bit <= 40; ++bit)
            FuzzSupport::use(Configuration::testBit(*word, bit));
    }

    if (const auto values = statusValues(response)) {
        FuzzSupport::require(response.count(QLatin1Char(';')) >= 13, "thirteen fields after ';'");
        FuzzSupport::use(*values);
    }

    const AbortReading reading = abortCode(response);
    switch (reading.kind) {
    case AbortAnswer::TooShort:
        FuzzSupport::require(response.size() < 8, "too short only below eight characters");
        break;
    case AbortAnswer::NotANumber:
        break;
    case AbortAnswer::Code:
        FuzzSupport::require(reading.code >= -0xFFFF && reading.code <= 0xFFFF, "abort code within four hex digits");
        break;
    }
    return 0;
}
