#include "AlarmBanner.h"

#include "records/AlarmLog.h"
#include "ui_AlarmBanner.h"

#include <QDateTime>
#include <QTimer>

AlarmBanner::AlarmBanner(AlarmLog *log, QWidget *parent)
    : QFrame(parent), ui(new Ui::AlarmBanner), m_log(log), m_clock(new QTimer(this))
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frameAlarmBanner"));
    QFont bold = ui->lblBannerText->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    ui->lblBannerText->setFont(bold);
    ui->lblBannerPriority->setFont(bold);
    ui->btnBannerReconnect->hide();
    connect(ui->btnBannerAcknowledge, &QPushButton::clicked, this, &AlarmBanner::acknowledgeShown);
    connect(ui->btnBannerReconnect, &QPushButton::clicked, this, &AlarmBanner::reconnectRequested);
    connect(ui->btnBannerExit, &QPushButton::clicked, this, &AlarmBanner::exitRequested);
    for (auto signal : {&AlarmLog::entryAdded, &AlarmLog::loaded})
        connect(log, signal, this, &AlarmBanner::refresh);
    connect(log, &AlarmLog::entryChanged, this, &AlarmBanner::refresh);
    connect(log, &AlarmLog::oldestRemoved, this, &AlarmBanner::refresh);
    // The age and the next step follow the clock and the tool (doors closed, a reconnect due).
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &AlarmBanner::refresh);
    m_clock->start();
    refresh();
}

AlarmBanner::~AlarmBanner()
{
    delete ui;
}

void AlarmBanner::setSituation(std::function<RecoveryAdvice::Situation()> situation)
{
    m_situation = std::move(situation);
    refresh();
}

void AlarmBanner::setLinkDown(bool down)
{
    ui->btnBannerReconnect->setVisible(down);
    refresh();
}

QString AlarmBanner::ageText(qint64 seconds)
{
    seconds = qMax<qint64>(0, seconds);
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min").arg(seconds / 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'));
}

void AlarmBanner::refresh()
{
    if (!m_log)
        return;
    m_shown = m_log->mostUrgent();
    const RecoveryAdvice::Situation situation = m_situation ? m_situation() : RecoveryAdvice::Situation{};
    if (m_shown < 0) {
        ui->lblBannerPriority->clear();
        ui->lblBannerAge->clear();
        ui->lblBannerCount->clear();
        ui->btnBannerAcknowledge->setEnabled(false);
        // Every alarm seen and gone, but the tool still waits for the operator.
        if (!situation.resetNeededFor.isEmpty()) {
            ui->lblBannerText->setText(QStringLiteral("The stage waits for Reset"));
            ui->lblBannerNext->setText(QStringLiteral("Press Reset to re-initialise the stage (stopped for: %1)")
                                           .arg(situation.resetNeededFor));
            setLook(Look::MediumSeen);
            return;
        }
        ui->lblBannerText->setText(QStringLiteral("No alarm needs attention"));
        ui->lblBannerNext->clear();
        setLook(Look::Plain);
        return;
    }
    const AlarmEntry &alarm = m_log->entry(m_shown);
    const bool high = alarm.priority() == AlarmCatalogue::Priority::High;
    const bool waiting = alarm.awaitsAcknowledgement();
    ui->lblBannerPriority->setText(AlarmCatalogue::priorityText(alarm.priority()).toUpper());
    ui->lblBannerText->setText(alarm.text);
    const QString next = RecoveryAdvice::next(alarm, situation);
    const QString state = AlarmEntry::stateText(alarm.state());
    ui->lblBannerNext->setText(next.isEmpty() ? state : state + QStringLiteral(" \u2013 ") + next);
    ui->lblBannerAge->setText(ageText(alarm.raisedAt.secsTo(QDateTime::currentDateTime())) + QStringLiteral(" ago"));
    const int count = m_log->needingAttention();
    ui->lblBannerCount->setText(count > 1 ? QStringLiteral("%1 need attention").arg(count) : QString());
    ui->btnBannerAcknowledge->setEnabled(waiting);
    setLook(high ? (waiting ? Look::High : Look::HighSeen) : (waiting ? Look::Medium : Look::MediumSeen));
}

void AlarmBanner::setLook(Look look)
{
    // Restyled only when the look changes, not every second.
    if (m_lookSet && look == m_look)
        return;
    m_lookSet = true;
    m_look = look;
    QString sheet;
    switch (look) {
    case Look::Plain:
        // The user level is information, not an alarm: plain text, not greyed with the quiet banner.
        sheet = QStringLiteral("QLabel { color: palette(mid); } #lblBannerUserLevel { color: palette(window-text); }");
        break;
    case Look::High: sheet = QStringLiteral("#frameAlarmBanner { background-color: rgb(204, 0, 0); } QLabel { color: white; }"); break;
    case Look::HighSeen: sheet = QStringLiteral("#frameAlarmBanner { background-color: rgb(255, 205, 205); border: 2px solid rgb(204, 0, 0); }"); break;
    case Look::Medium: sheet = QStringLiteral("#frameAlarmBanner { background-color: rgb(255, 191, 0); } QLabel { color: black; }"); break;
    case Look::MediumSeen: sheet = QStringLiteral("#frameAlarmBanner { background-color: rgb(255, 236, 179); border: 2px solid rgb(255, 191, 0); }"); break;
    }
    // A button that cannot be pressed looks so (the window's sheet colours every button alike).
    setStyleSheet(sheet + QStringLiteral(" QPushButton:disabled { background-color: rgb(136, 138, 133); }"));
}

void AlarmBanner::setUserLevel(const QString &level)
{
    m_userLevel = level;
    // On every tab, and without a title bar too (a kiosk session has none).
    ui->lblBannerUserLevel->setText(level + QStringLiteral(" level"));
}

void AlarmBanner::acknowledgeShown()
{
    if (m_log && m_shown >= 0)
        m_log->acknowledge(m_shown, m_userLevel);
    refresh();
}
