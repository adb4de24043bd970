#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// The operator's messages for the board's abort codes, and the sender of the abort message box.
class AbortCodeMessages : public QObject
{
    Q_OBJECT
public:
    static constexpr int EstopCode = 10;      // the only code whose box shuts the program down
    static constexpr int DoorOpenedCode = 11; // latches the door abort
    static const QString UnknownCodeMessage;
    static const QString DoorOpenedWhileMovingMessage;

    explicit AbortCodeMessages(QObject *parent = nullptr);

    bool contains(int code) const { return m_messages.contains(code); }
    QString message(int code) const { return m_messages.value(code); }
    static bool requestsShutdown(int code) { return code == EstopCode; }

signals:
    void showAbortMessageBox(QString abortMessage, bool shutdown);

private:
    QMap<int, QString> m_messages;
};
