#include "PlasmaController.h"

#include "app/Logger.h"
#include "link/SerialInterface.h"

PlasmaController::PlasmaController(QObject *parent)
    : QObject(parent), m_serial(new SerialInterface)
{
}

PlasmaController::~PlasmaController()
{
    delete m_serial;
    Logger::info(QStringLiteral("~PlasmaController()"));
}

bool PlasmaController::openPort(const SerialSettings &settings)
{
    m_serial->configure(settings);
    return m_serial->openPort(QIODevice::ReadWrite);
}

void PlasmaController::closePort()
{
    m_serial->closePort();
}

bool PlasmaController::isOpen() const
{
    return m_serial && m_serial->isOpen();
}

QString PlasmaController::errorString() const
{
    return m_serial->errorString();
}

bool PlasmaController::sendCommand(const QString &command)
{
    return m_serial->send(command);
}

QString PlasmaController::readResponse()
{
    return m_serial->readResponse();
}

QString PlasmaController::exchange(const QString &command)
{
    return m_serial->exchange(command);
}
