// default.cfg as the program reads it: whatever the file holds, every key the program looks up,
// through each of the lookups.
#include "FuzzSupport.h"

#include "core/Configuration.h"

#include <QStringList>

namespace {

QStringList knownKeys()
{
    QStringList keys = {
        QStringLiteral("SERIAL_PORT"), QStringLiteral("AUTO_INIT"), QStringLiteral("HANDSHAKE"),
        QStringLiteral("PW_HASH"), QStringLiteral("PW"),
        QStringLiteral("PLASMA_STATUS_BIT"), QStringLiteral("ESTOP_STATUS_BIT"), QStringLiteral("ABORT_STATUS_BIT"),
        QStringLiteral("VAC_STATUS_BIT"), QStringLiteral("N2_PURGE_STATUS_BIT"), QStringLiteral("DOOR_STATUS_BIT"),
        QStringLiteral("COLLISION_REQUIRED"), QStringLiteral("RUN_RECIPE_AFTER_COLLISION"),
    };
    for (int n = 1; n <= 6; ++n)
        keys << QStringLiteral("MFC_LABEL_%1").arg(n);
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QStringList keys = knownKeys();
    const QString path = FuzzSupport::writeFile(data, size, ".cfg");
    {
        const Configuration config(path);
        for (const QString &key : keys) {
            const QString text = config.value(key);
            FuzzSupport::require(text == text.trimmed(), "values without surrounding blanks");
            const auto number = config.intValue(key);
            FuzzSupport::require(number == config.requiredInt(key), "intValue and requiredInt agree");
            FuzzSupport::require(number == Configuration::toInt(text), "intValue is toInt of the value");
            if (number)
                for (int word : {0, -1, 0x5555, *number})
                    FuzzSupport::use(Configuration::testBit(word, *number));
        }
    }
    QFile::remove(path);
    return 0;
}
