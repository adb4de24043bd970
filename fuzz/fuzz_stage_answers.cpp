// The stage's answers: the "$C0" status answer as the poll takes it in (status word, and state,
// error and position of X, Y and Z) and the "$DAnnn" parameter answers read at start-up.
#include "FuzzSupport.h"

#include "core/Configuration.h"
#include "stage/AxesController.h"
#include "stage/StageProtocol.h"

#include <QFile>

namespace {

AxesController *controller = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::start();
    // The status bits the poll looks up, as the simulator's default.cfg has them.
    const QString config = FuzzSupport::scratchFolder() + QStringLiteral("/default.cfg");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    file.write("<VAC_STATUS_BIT>0\n<N2_PURGE_STATUS_BIT>1\n<DOOR_STATUS_BIT>2\n");
    file.close();
    Configuration::setDefaultFile(config);
    controller = new AxesController;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString response = FuzzSupport::answer(data, size);

    // A parameter answer: the value text and its number, as readStageParameters takes them.
    if (const auto text = StageProtocol::parameterText(response)) {
        FuzzSupport::require(response.size() > 7, "parameter text only after seven characters");
        bool ok = false;
        FuzzSupport::use(text->toDouble(&ok));
    } else {
        FuzzSupport::require(response.size() <= 7, "parameter text for every longer answer");
    }

    // A status answer, through the controller's own parsing.
    const QStringList fields = StageProtocol::statusFields(response);
    FuzzSupport::require(!fields.isEmpty(), "at least one status field");
    controller->parseAxisStatus(response);
    if (fields.size() == StageProtocol::StatusFieldCount) {
        FuzzSupport::use(controller->ledStates);
        FuzzSupport::use(controller->isStageReady());
    }
    return 0;
}
