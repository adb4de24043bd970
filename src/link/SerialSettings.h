#pragma once

#include <QSerialPort>
#include <QString>

// The settings the main port is opened with, and the text of each as the settings dialog shows it.
struct SerialSettings
{
    QString name;
    int baudRate = 57600;
    QString baudRateText = QStringLiteral("57600");
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QString dataBitsText = QStringLiteral("8");
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QString parityText = QStringLiteral("None");
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QString stopBitsText = QStringLiteral("1");
    QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;
    QString flowControlText = QStringLiteral("None");
    bool localEcho = true;
};
