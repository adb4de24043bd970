#pragma once

#include "records/RecoveryAdvice.h"

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>

class AlarmLog;
class QTimer;

namespace Ui {
class AlarmBanner;
}

// The strip above the tabs, on every tab: the alarm that most needs attention (the highest
// priority, then one not yet acknowledged, then the newest), how long ago it came, how many need
// attention, what to do next, and an Acknowledge button for the alarm shown. Plain when nothing
// needs attention; coloured only for what does (red for high priority, amber for medium; pale
// once acknowledged). It stays usable while any of the window's dialogs is open (DialogShield).
// Also carries Reconnect (shown while the board's line is closed) and Exit.
class AlarmBanner : public QFrame
{
    Q_OBJECT
public:
    explicit AlarmBanner(AlarmLog *log, QWidget *parent = nullptr);
    ~AlarmBanner() override;

    // Who acknowledges from now on, shown on the banner: "Engineer" or "Operator".
    void setUserLevel(const QString &level);
    // Where the banner learns what the tool waits for, for the next step it shows.
    void setSituation(std::function<RecoveryAdvice::Situation()> situation);
    // The board's line is closed: Reconnect is offered.
    void setLinkDown(bool down);

    // The record's index of the alarm shown; -1 when none.
    int shownIndex() const { return m_shown; }
    Ui::AlarmBanner *form() const { return ui; }
    // "12 s", "4 min", "2 h 05 min".
    static QString ageText(qint64 seconds);

public slots:
    // Reads the record and the situation again.
    void refresh();
    // Acknowledges the alarm shown.
    void acknowledgeShown();

signals:
    void reconnectRequested();
    void exitRequested();

private:
    enum class Look { Plain, High, HighSeen, Medium, MediumSeen };
    void setLook(Look look);

    Ui::AlarmBanner *ui;
    QPointer<AlarmLog> m_log;
    QTimer *m_clock;
    std::function<RecoveryAdvice::Situation()> m_situation;
    QString m_userLevel = QStringLiteral("Operator");
    int m_shown = -1;
    Look m_look = Look::Plain;
    bool m_lookSet = false;
};
