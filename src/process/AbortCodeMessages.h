#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// The operator's messages for the board's abort codes (the alarm texts of its aborts).
class AbortCodeMessages : public QObject
{
    Q_OBJECT
public:
    static constexpr int EstopCode = 10;      // the emergency stop's message
    static constexpr int DoorOpenedCode = 11; // latches the door abort
    static const QString UnknownCodeMessage;
    static const QString DoorOpenedWhileMovingMessage;

    explicit AbortCodeMessages(QObject *parent = nullptr);

    bool contains(int code) const { return m_messages.contains(code); }
    QString message(int code) const { return m_messages.value(code); }

private:
    QMap<int, QString> m_messages;
};
