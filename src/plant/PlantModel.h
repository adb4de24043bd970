#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// What the plant reads of the tool, named as the OPC UA model of plasma surface-treatment machines
// names it where the model has the value, and under this program's own namespace ("tarvex:")
// where it has none (setpoints, tuner positions, the stage's X/Y, the batch). Pure: no broker,
// no controller. The README's plant page gives the table of every field.
namespace PlantModel {

// The program's own namespace, for what the model has no variable for.
inline constexpr const char *VendorNamespace = "urn:tarvex:tarvex3";

// The machinery item state, with its numbers in the model.
enum class ItemState { NotAvailable = 0, OutOfService = 1, NotExecuting = 2, Executing = 3 };
// The machinery operation mode, with its numbers in the model.
enum class OperationMode { None = 0, Maintenance = 1, Setup = 2, Processing = 3 };

QString itemStateText(ItemState state);
QString operationModeText(OperationMode mode);

// What the tool is doing, as the program knows it.
struct Facts
{
    bool boardAnswering = false;   // the line is open and the board answers
    bool emergencyStop = false;
    bool fault = false;            // the tower is red: the interlock holds the tool
    QString faultText;             // the most urgent alarm that holds, if any
    bool runUnderWay = false;      // a recipe or stage run
    bool busy = false;             // outside a run: the plasma on, or the stage moving (by hand, homing)
    QString recipe;                // the run's (runUnderWay)
    QString batchId;               // the run's, where batches are logged
};

struct MachineState
{
    ItemState state = ItemState::NotAvailable;
    OperationMode mode = OperationMode::None;
    QString reason;     // why it is not available or out of service; empty otherwise
    QString recipe;
    QString batchId;
    bool operator==(const MachineState &o) const
    {
        return state == o.state && mode == o.mode && reason == o.reason && recipe == o.recipe && batchId == o.batchId;
    }
    bool operator!=(const MachineState &o) const { return !(*this == o); }
};

// The state the facts make: no board is not available; an emergency stop or a fault is out of
// service; a run, or the plasma or the stage at work outside one, is executing; anything else is
// not executing (idle). The mode is processing while the board answers (the program knows no
// set-up or maintenance mode of the tool's), none while it does not.
MachineState stateOf(const Facts &facts);
// The program is gone (its last will) or ends (closed): not available, with why.
MachineState gone(const QString &why);

struct GasLine
{
    int mfc = 0;          // 1 to 6
    QString name;         // as the site labels it ("Argon"), or "MFC n"
    double flow = 0;      // measured, as the board reports it
    double setpoint = 0;
    bool operator==(const GasLine &o) const
    {
        return mfc == o.mfc && name == o.name && flow == o.flow && setpoint == o.setpoint;
    }
};

// The values the tool reads each poll cycle. A value not read yet is absent.
struct Monitoring
{
    std::optional<double> forwardW, reflectedW, setpointW;
    std::optional<double> headTemperatureC;
    QList<GasLine> gases;
    std::optional<double> x, y, z;   // the stage's position in mm, as the window shows it
    std::optional<double> tunerC1, tunerC2, tunerC1Setpoint, tunerC2Setpoint;   // percent
    bool operator==(const Monitoring &o) const
    {
        return forwardW == o.forwardW && reflectedW == o.reflectedW && setpointW == o.setpointW
               && headTemperatureC == o.headTemperatureC && gases == o.gases && x == o.x && y == o.y && z == o.z
               && tunerC1 == o.tunerC1 && tunerC2 == o.tunerC2 && tunerC1Setpoint == o.tunerC1Setpoint
               && tunerC2Setpoint == o.tunerC2Setpoint;
    }
    bool operator!=(const Monitoring &o) const { return !(*this == o); }
};

// The payloads of the "State" and "Monitoring" data-set messages.
QJsonObject statePayload(const MachineState &state);
QJsonObject monitoringPayload(const Monitoring &values);

} // namespace PlantModel
