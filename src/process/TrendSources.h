#pragma once

#include <QObject>

class PlasmaController;
class TrendRecorder;

// Feeds a trend recorder from the controller's devices: RF forward, reflected and setpoint power,
// each fitted gas line's flow and setpoint (named as the site labels its MFCs) once the board has
// said how many are fitted, and the head's temperature; and marks each scan run's start and end.
// It only holds the values the devices announce: the recorder samples them once per poll cycle.
class TrendSources : public QObject
{
    Q_OBJECT
public:
    TrendSources(PlasmaController *controller, TrendRecorder *recorder, QObject *parent = nullptr);

    // The channels' names.
    static QString forwardName() { return QStringLiteral("RF forward"); }
    static QString reflectedName() { return QStringLiteral("RF reflected"); }
    static QString powerSetpointName() { return QStringLiteral("RF setpoint"); }
    static QString headTemperatureName() { return QStringLiteral("Head temperature"); }
    // A gas line's measured flow and its setpoint: "Argon" and "Argon set" (or "MFC 1"... when unlabelled).
    static QString gasName(const QString &label, int mfcNumber);
    static QString gasSetpointName(const QString &label, int mfcNumber) { return gasName(label, mfcNumber) + QStringLiteral(" set"); }

private:
    void addGasLines();

    PlasmaController *m_controller;
    TrendRecorder *m_recorder;
    int m_gasLines = 0;   // MFCs whose channels exist, from MFC 1 up
};
