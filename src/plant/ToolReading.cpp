#include "ToolReading.h"

#include "process/PlasmaController.h"
#include "process/RecordKeepers.h"
#include "process/RunRecorder.h"
#include "process/TrendSources.h"
#include "records/AlarmCatalogue.h"
#include "records/AlarmLog.h"

ToolReading::ToolReading(PlasmaController &controller, const RecordKeepers &records)
    : m_controller(controller), m_records(records)
{
}

PlantModel::Facts ToolReading::facts() const
{
    PlantModel::Facts f;
    const AlarmLog *alarms = m_records.alarmLog();
    f.boardAnswering = m_controller.isOpen() && !alarms->isActive(AlarmCatalogue::Link);
    f.emergencyStop = m_controller.estopOpen();
    f.fault = m_controller.lightTower()->state() == LightState::Red;
    if (f.fault) {
        // What the banner shows: the alarm that holds, or the one still waiting for the operator.
        const int urgent = alarms->mostUrgent();
        if (urgent >= 0) {
            const AlarmEntry &entry = alarms->entry(urgent);
            f.faultText = entry.active ? entry.text : entry.text + QStringLiteral(" (cleared, not yet acknowledged)");
        }
    }
    if (const RunRecord *run = m_records.runRecorder()->underWay()) {
        f.runUnderWay = true;
        f.recipe = run->recipeName;
        f.batchId = run->batchId;
    }
    f.busy = !f.runUnderWay && (m_controller.plasmaLive() || m_controller.isStageSequenceActive());
    return f;
}

PlantModel::Monitoring ToolReading::monitoring() const
{
    PlantModel::Monitoring m;
    if (!m_controller.isOpen())
        return m;
    PWR *pwr = m_controller.pwr();
    m.forwardW = pwr->forwardWatts();
    m.reflectedW = pwr->reflectedWatts();
    m.setpointW = pwr->recipeWatts();
    m.headTemperatureC = m_controller.head()->temperature();
    for (const MFC *mfc : m_controller.mfcList()) {
        const int n = mfc->mfcNumber();
        const QString label = m_controller.configuration().value(QStringLiteral("MFC_LABEL_%1").arg(n));
        m.gases.append({n, TrendSources::gasName(label, n), mfc->actualFlow(), mfc->recipeFlow()});
    }
    const AxesController *axes = m_controller.axes();
    if (m_controller.stageInstalled() && axes->stageInitialized) {
        m.x = axes->shownPosition(0, axes->x()->currentPosition());
        m.y = axes->shownPosition(1, axes->y()->currentPosition());
        m.z = axes->shownPosition(2, axes->z()->currentPosition());
    }
    m.tunerC1 = m_controller.tuner1()->actualPosition();
    m.tunerC2 = m_controller.tuner2()->actualPosition();
    m.tunerC1Setpoint = m_controller.tuner1()->recipePosition();
    m.tunerC2Setpoint = m_controller.tuner2()->recipePosition();
    return m;
}
