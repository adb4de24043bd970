#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class AlarmLog;
class AlarmTableModel;
class QTabWidget;

namespace Ui {
class AlarmListView;
}

// The "Alarms" tab: the alarm record, newest first, and its acknowledgement. Acknowledging
// (the button, on the selected rows, or a double-click on one) is done in the user level the
// window is in, and logged by the record.
class AlarmListView : public QWidget
{
    Q_OBJECT
public:
    explicit AlarmListView(AlarmLog *log, QWidget *parent = nullptr);
    ~AlarmListView() override;

    // Who acknowledges from now on: "Engineer" or "Operator".
    void setUserLevel(const QString &level) { m_userLevel = level; }
    QString userLevel() const { return m_userLevel; }

    // Adds this view to the tabs as the last tab, whose text then follows the number of alarms
    // awaiting acknowledgement.
    void placeIn(QTabWidget *tabs);

    // The tab's text for a number of alarms awaiting acknowledgement: "Alarms (2)", or "Alarms".
    static QString title(int awaiting);

    Ui::AlarmListView *form() const { return ui; }
    AlarmTableModel *model() const { return m_model; }

public slots:
    void acknowledgeSelected();
    void acknowledgeAll();

signals:
    void titleChanged(const QString &title);

private:
    void acknowledgeRow(int row);
    void showAwaiting(int awaiting);

    Ui::AlarmListView *ui;
    QPointer<AlarmLog> m_log;
    AlarmTableModel *m_model;
    QString m_userLevel = QStringLiteral("Operator");
};
