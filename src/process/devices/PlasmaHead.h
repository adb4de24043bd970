#pragma once

#include <QObject>
#include <QString>

// The plasma head: slit geometry and safety gap read from the board, and its temperature.
class PlasmaHead : public QObject
{
    Q_OBJECT
public:
    explicit PlasmaHead(QObject *parent = nullptr);

    double safetyGap() const { return m_safetyGap; }
    double slitLength() const { return m_slitLength; }
    QString slitLengthText() const { return QString::number(m_slitLength, 'f', 2); }
    double slitWidth() const { return m_slitWidth; }
    double temperature() const { return m_temperature; }

    void setSafetyGap(double gap) { m_safetyGap = gap; }
    void setSlitLength(double length);
    void setSlitWidth(double width);
    void setTemperature(double temperature);

signals:
    void headTemperatureChanged();
    void headSlitLengthChanged();
    void headSlitWidthChanged();

private:
    double m_safetyGap = 0;
    double m_slitLength = 0;
    double m_slitWidth = 0;
    double m_temperature = 0;
};
