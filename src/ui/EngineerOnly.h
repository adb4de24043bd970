#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QTabWidget;
class QWidget;

// The controls that change the process (scan values, scan area, wafer size, the recipe editor):
// shown at operator level but not usable, and a touch on one says why instead of doing nothing.
class EngineerOnly : public QObject
{
    Q_OBJECT
public:
    explicit EngineerOnly(QObject *parent = nullptr);

    // `label` is what the operator sees on the control ("Speed", "Wafer Diameter").
    void add(QWidget *control, const QString &label);
    // A tab of tabs that is for engineers (enabled and disabled by whoever owns it): a touch on it
    // at operator level is refused with the reason, the other tabs are not.
    void addTab(QTabWidget *tabs, int index, const QString &label);
    void setEngineer(bool engineer);
    const QList<QPair<QWidget *, QString>> &controls() const { return m_controls; }

    static QString reason(const QString &label);

signals:
    // A control was touched at operator level.
    void refused(const QString &reason);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPair<QWidget *, QString>> m_controls;
    struct Tab
    {
        QTabWidget *tabs;
        int index;
        QString label;
    };
    QList<Tab> m_tabs;
    bool m_engineer = false;
};
