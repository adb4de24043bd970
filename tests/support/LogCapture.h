#pragma once

#include <QList>
#include <QPair>
#include <QStringList>
#include <QtGlobal>

// Catches what the program logs while it lives, as (level, text) with the text as the caller
// wrote it (the logger's timestamp and quoting taken off). Debug lines are kept too.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    QStringList texts(QtMsgType type) const;
    QStringList all() const;   // every text, whatever its level
    int count(QtMsgType type, const QString &text) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    static LogCapture *s_current;

    QtMessageHandler m_previous;
    QList<QPair<QtMsgType, QString>> m_messages;
};
