#pragma once

#include <QString>
#include <QStringList>

// What the simulated board reports about itself: the tool's fitted hardware and its stage
// geometry. Built-in defaults describe a plausible tool; a profile file overrides any of them.
struct BoardProfile
{
    struct AxisProfile
    {
        double maxPosition;
        double maxSpeed;
        double baseOffset;   // stage position of the base point
        double headOffset;   // offset to the plasma head (X and Y)
        double loadPosition;
    };

    QString firmware = QStringLiteral("21");
    QString auxFirmware = QStringLiteral("14");
    bool stageInstalled = true;
    bool batchLogging = false;
    int mfcCount = 4;
    double mfcRange[6] = {20.0, 10.0, 5.0, 2.0, 1.0, 1.0};
    double mfcSetpoint[6] = {10.0, 2.5, 0.0, 0.0, 0.0, 0.0};   // the setpoints the board last stored
    int maxRfPower = 600;
    int rfSetpoint = 100;
    double tunerSetpoint = 50.0;
    bool autoTune = true;
    double headTemperature = 25.0;
    double slitLength = 30.0;
    double slitWidth = 2.0;
    double safetyGap = 1.0;
    AxisProfile axis[3] = {
        {300.0, 100.0, 200.0, 120.0, 10.0},
        {250.0, 100.0, 100.0, 60.0, 10.0},
        {100.0, 25.0, 80.0, 0.0, 30.0},
    };
    double pinsBuried = 30.0;
    double pinsExposed = 45.0;
    // Bits of the controller status word ("$91") and of the stage status word ("$C0" fields 0, 1).
    int plasmaBit = 0;
    int estopBit = 1;
    int abortBit = 2;
    int vacuumBit = 0;
    int n2Bit = 1;
    int doorBit = 2;
    int initMs = 600;        // time an axis takes to initialise
    int plasmaOnMs = 300;    // time from "$8701%" to the plasma bit

    // Reads KEY=value lines ('#' comments). Unknown keys and bad values are reported in errors.
    bool load(const QString &path, QStringList *errors);
    static QString keysHelp();
};
