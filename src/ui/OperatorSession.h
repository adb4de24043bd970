#pragma once

#include <QObject>
#include <QString>

class QTimer;

// Who is at the panel: operator level, or engineer level after the password. Engineer level ends
// with Log Off, or by itself after the panel has had no input (touch, mouse, keys) for the idle
// limit, so an engineer who walks away does not leave the process open to change. Every change
// of level is logged with its cause.
class OperatorSession : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultIdleSeconds = 600;
    static constexpr int MinimumIdleSeconds = 5;
    static constexpr int MaximumIdleSeconds = 8 * 3600;

    explicit OperatorSession(QObject *parent = nullptr);
    ~OperatorSession() override;

    // The idle limit from AUTO_LOGOFF_S; a value outside 5 s to 8 h is logged and the default
    // (10 min) is used.
    static int idleSecondsFrom(const QString &text, QString *problem = nullptr);
    void setIdleSeconds(int seconds);
    int idleSeconds() const { return m_idleSeconds; }

    bool engineer() const { return m_engineer; }
    static QString levelName(bool engineer) { return engineer ? QStringLiteral("Engineer") : QStringLiteral("Operator"); }

    void logOn();
    // "Log Off" pressed, or a refused password.
    void logOff();

signals:
    void levelChanged(bool engineer);
    // Engineer level ended for want of input; the text says so for the status area.
    void loggedOffIdle(const QString &text);
    // Log On and Log Off, said for the status area ("Log on: engineer level").
    void levelSaid(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void idleTimeout();
    void setEngineer(bool engineer);

    QTimer *m_idle;
    int m_idleSeconds = DefaultIdleSeconds;
    bool m_engineer = false;
};
