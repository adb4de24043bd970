#include "TrendSources.h"

#include "PlasmaController.h"
#include "records/TrendRecorder.h"

using G = TrendRecorder::Group;

QString TrendSources::gasName(const QString &label, int mfcNumber)
{
    const QString trimmed = label.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("MFC %1").arg(mfcNumber) : trimmed;
}

TrendSources::TrendSources(PlasmaController *controller, TrendRecorder *recorder, QObject *parent)
    : QObject(parent),
      m_controller(controller),
      m_recorder(recorder)
{
    PWR *pwr = controller->pwr();
    const int forward = recorder->addChannel({forwardName(), G::Power, false, 0}, pwr->forwardWatts());
    const int reflected = recorder->addChannel({reflectedName(), G::Power, false, 1}, pwr->reflectedWatts());
    const int setpoint = recorder->addChannel({powerSetpointName(), G::Power, true, 0}, pwr->recipeWatts());
    connect(pwr, &PWR::forwardWattsChanged, recorder, [recorder, forward](int w) { recorder->setValue(forward, w); });
    connect(pwr, &PWR::reflectedWattsChanged, recorder, [recorder, reflected](int w) { recorder->setValue(reflected, w); });
    const auto setWatts = [recorder, setpoint](int w) { recorder->setValue(setpoint, w); };
    connect(pwr, &PWR::recipeWattsChanged, recorder, setWatts);
    connect(pwr, &PWR::recipeWattsRead, recorder, setWatts);

    PlasmaHead *head = controller->head();
    const int temperature = recorder->addChannel({headTemperatureName(), G::Temperature, false, 0}, head->temperature());
    connect(head, &PlasmaHead::headTemperatureChanged, recorder,
            [recorder, head, temperature] { recorder->setValue(temperature, head->temperature()); });

    connect(controller, &PlasmaController::mfcCountRead, this, &TrendSources::addGasLines);
    connect(controller, &PlasmaController::runStarted, recorder, &TrendRecorder::markRunStart);
    connect(controller, &PlasmaController::scanEnded, recorder, [recorder](bool completed) { recorder->markRunEnd(completed); });
}

void TrendSources::addGasLines()
{
    // The count is read once at start-up; a second read-out adds only what is new.
    const QList<MFC *> &fitted = m_controller->mfcList();
    for (MFC *mfc : fitted) {
        const int n = mfc->mfcNumber();
        if (n <= m_gasLines)
            continue;
        const QString label = m_controller->configuration().value(QStringLiteral("MFC_LABEL_%1").arg(n));
        const int actual = m_recorder->addChannel({gasName(label, n), G::Flow, false, n}, mfc->actualFlow());
        const int setpoint = m_recorder->addChannel({gasSetpointName(label, n), G::Flow, true, n}, mfc->recipeFlow());
        TrendRecorder *recorder = m_recorder;
        connect(mfc, &MFC::actualFlowChanged, recorder, [recorder, actual](int, double f) { recorder->setValue(actual, f); });
        const auto setFlow = [recorder, setpoint](int, double f) { recorder->setValue(setpoint, f); };
        connect(mfc, &MFC::recipeFlowChanged, recorder, setFlow);
        connect(mfc, &MFC::recipeFlowRead, recorder, setFlow);
        m_gasLines = n;
    }
}
