#pragma once

#include "link/SerialSettings.h"

#include <QObject>
#include <QString>

class SerialInterface;

// The one object through which the program talks to the plasma process. It owns the serial link
// to the controller board; every command goes out through sendCommand() and is followed at once by
// one readResponse().
class PlasmaController : public QObject
{
    Q_OBJECT
public:
    explicit PlasmaController(QObject *parent = nullptr);
    ~PlasmaController() override;

    // Applies the settings to the port and opens it read-write. serialOpen() has been emitted and
    // handled by the time this returns true.
    bool openPort(const SerialSettings &settings);
    void closePort();
    bool isOpen() const;
    QString errorString() const;

    bool sendCommand(const QString &command);
    QString readResponse();
    // One whole exchange: the command, then its response (empty when none came).
    QString exchange(const QString &command);

    SerialInterface *serial() const { return m_serial; }

private:
    SerialInterface *m_serial;
};
