#pragma once

#include <QObject>
#include <QString>

// One stage axis as the last status poll reported it, and its parameters from the board.
// An axis is valid (initialised and reporting) when its state is above 15.
class Axis : public QObject
{
    Q_OBJECT
public:
    // The error word an axis reports while the laser sensor over the substrate is tripped.
    static constexpr qint32 LaserTripError = 8;

    explicit Axis(const QString &name, QObject *parent = nullptr);

    // From the status poll: state and error as hexadecimal text, position as decimal text. Text
    // that does not convert gives 0 and a critical log line.
    void setCurrentState(const QString &text);
    void setCurrentError(const QString &text);
    void setCurrentPosition(const QString &text);

    qint32 currentState() const { return m_currentState; }
    qint32 currentError() const { return m_currentError; }
    double currentPosition() const { return m_currentPosition; }
    bool isValid() const { return m_currentState > 15; }

    double maxPosition() const { return m_maxPosition; }
    double maxSpeed() const { return m_maxSpeed; }
    double loadPosition() const { return m_loadPosition; }
    void setMaxPosition(double value) { m_maxPosition = value; }
    void setMaxSpeed(double value) { m_maxSpeed = value; }
    void setLoadPosition(double value) { m_loadPosition = value; }

private:
    qint32 m_currentState = 0;
    qint32 m_currentError = 0;
    double m_currentPosition = 0;
    double m_maxPosition = 0;
    double m_maxSpeed = 0;
    double m_loadPosition = 0;
};
