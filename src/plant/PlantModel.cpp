/*
 * Turns what the program knows of the tool into the plant's terms: stateOf makes one MachineState
 * from a set of facts, and the two payload functions turn a state or a set of readings into flat
 * JSON objects. Nothing is kept between calls, so the result follows from the arguments alone.
 * gone also serves stateOf when the board is silent, so both ways of being unavailable have the
 * same shape.
 */
#include "PlantModel.h"

#include "UaJson.h"

namespace PlantModel {

QString itemStateText(ItemState state)
{
    // No default case, so a compiler can warn when a state is added without its text; a number
    // outside the enum falls through to a null string.
    switch (state) {
    case ItemState::NotAvailable: return QStringLiteral("NotAvailable");
    case ItemState::OutOfService: return QStringLiteral("OutOfService");
    case ItemState::NotExecuting: return QStringLiteral("NotExecuting");
    case ItemState::Executing: return QStringLiteral("Executing");
    }
    return QString();
}

QString operationModeText(OperationMode mode)
{
    switch (mode) {
    case OperationMode::None: return QStringLiteral("None");
    case OperationMode::Maintenance: return QStringLiteral("Maintenance");
    case OperationMode::Setup: return QStringLiteral("Setup");
    case OperationMode::Processing: return QStringLiteral("Processing");
    }
    return QString();
}

MachineState stateOf(const Facts &facts)
{
    MachineState s;
    if (!facts.boardAnswering)
        return gone(QStringLiteral("no answer from the board"));
    // Set before the fault check, so a tool out of service still reports the mode Processing, and
    // the recipe and batch of a run that is still under way.
    s.mode = OperationMode::Processing;
    if (facts.runUnderWay) {
        s.recipe = facts.recipe;
        s.batchId = facts.batchId;
    }
    // Tested before run and busy: a fault during a run gives OutOfservice, not Executing. With
    // both an emergency stop and a fault, the stop gives the reason.
    if (facts.emergencyStop || facts.fault) {
        s.state = ItemState::OutOfService;
        s.reason = facts.emergencyStop ? QStringLiteral("Emergency stop pressed")
                   : facts.faultText.isEmpty() ? QStringLiteral("Fault")
                                               : facts.faultText;
        return s;
    }
    s.state = facts.runUnderWay || facts.busy ? ItemState::Executing : ItemState::NotExecuting;
    return s;
}

MachineState gone(const QString &why)
{
    MachineState s;
    s.state = ItemState::NotAvailable;
    s.mode = OperationMode::None;
    s.reason = why;
    return s;
}

namespace {

// Built during static initialisation, so no static object of another file may call the payload
// functions from its constructor.
const QString Vendor = QStringLiteral("tarvex:");

void put(QJsonObject &o, const QString &name, const std::optional<double> &value)
{
    // An absent value is written as JSON null, not left out, so its key is in every message and a
    // subscriber can tell "not read" from 0.
    o.insert(name, value ? QJsonValue(UaJson::thousandths(*value)) : QJsonValue());
}

} // namespace

QJsonObject statePayload(const MachineState &state)
{
    QJsonObject o{
        {QStringLiteral("MachineryItemState"), itemStateText(state.state)},
        {QStringLiteral("MachineryItemStateNumber"), int(state.state)},
        {QStringLiteral("MachineryOperationMode"), operationModeText(state.mode)},
        {QStringLiteral("MachineryOperationModeNumber"), int(state.mode)},
        {Vendor + QStringLiteral("Reason"), state.reason},
        {Vendor + QStringLiteral("Recipe"), state.recipe},
        {Vendor + QStringLiteral("BatchId"), state.batchId},
    };
    // The key exists only in this state; for the others it is left out, not null.
    if (state.state == ItemState::NotExecuting)
        o.insert(QStringLiteral("NotExecutingSubState"), QStringLiteral("Idle"));
    return o;
}

QJsonObject monitoringPayload(const Monitoring &v)
{
    QJsonObject o;
    put(o, QStringLiteral("PlasmaJet/PlasmaJetPower"), v.forwardW);
    put(o, QStringLiteral("PlasmaGenerator/") + Vendor + QStringLiteral("ReflectedPower"), v.reflectedW);
    put(o, QStringLiteral("PlasmaGenerator/") + Vendor + QStringLiteral("PowerSetpoint"), v.setpointW);
    put(o, QStringLiteral("PlasmaJet/JetHeadTemperature"), v.headTemperatureC);
    for (const GasLine &gas : v.gases) {
        // The number is part of the key, so two gas lines with the same mfc would overwrite each
        // other.
        const QString regulator = QStringLiteral("GasSystem/MFC%1/").arg(gas.mfc);
        o.insert(regulator + Vendor + QStringLiteral("GasName"), gas.name);
        o.insert(regulator + QStringLiteral("GasFlow"), UaJson::thousandths(gas.flow));
        o.insert(regulator + Vendor + QStringLiteral("GasFlowSetpoint"), UaJson::thousandths(gas.setpoint));
    }
    put(o, Vendor + QStringLiteral("Stage/X"), v.x);
    put(o, Vendor + QStringLiteral("Stage/Y"), v.y);
    put(o, Vendor + QStringLiteral("Stage/Z"), v.z);
    put(o, Vendor + QStringLiteral("Tuner/C1Position"), v.tunerC1);
    put(o, Vendor + QStringLiteral("Tuner/C2Position"), v.tunerC2);
    put(o, Vendor + QStringLiteral("Tuner/C1Setpoint"), v.tunerC1Setpoint);
    put(o, Vendor + QStringLiteral("Tuner/C2Setpoint"), v.tunerC2Setpoint);
    return o;
}

} // namespace PlantModel
