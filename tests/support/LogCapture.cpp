/*
 * Puts a handler in place of Qt's message handler for the object's lifetime and stores each
 * message as a level with its text; the readers filter that list. Qt's handler is a plain
 * function, so it reaches the instance through s_current. Messages are not passed on to the
 * earlier handler while a capture lives.
 */
#include "LogCapture.h"

#include <QRegularExpression>

LogCapture *LogCapture::s_current = nullptr;

LogCapture::LogCapture()
{
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (!s_current)
        return;
    // The line "10:15"   "Doors open" is kept as Doors open, with its escapes undone; a message of
    // another form is kept whole.
    static const QRegularExpression quoted(QStringLiteral("^\"[^\"]*\"   \"(.*)\"$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    const auto match = quoted.match(message);
    QString text = message;
    if (match.hasMatch()) {
        text = match.captured(1);
        text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    s_current->m_messages.append({type, text});
}

QStringList LogCapture::texts(QtMsgType type) const
{
    QStringList list;
    for (const auto &message : m_messages) {
        if (message.first == type)
            list << message.second;
    }
    return list;
}

QStringList LogCapture::all() const
{
    QStringList list;
    for (const auto &message : m_messages)
        list << message.second;
    return list;
}

int LogCapture::count(QtMsgType type, const QString &text) const
{
    return texts(type).count(text);
}

void LogCapture::clear()
{
    m_messages.clear();
}
