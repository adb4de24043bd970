#include "EngineerOnly.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

EngineerOnly::EngineerOnly(QObject *parent) : QObject(parent) {}

QString EngineerOnly::reason(const QString &label)
{
    return QStringLiteral("%1 needs engineer level: log on first").arg(label);
}

void EngineerOnly::add(QWidget *control, const QString &label)
{
    m_controls.append({control, label});
    // A disabled widget gets no clicks, but its event filters still see the touch.
    control->installEventFilter(this);
    control->setEnabled(m_engineer);
    control->setToolTip(m_engineer ? QString() : reason(label));
}

void EngineerOnly::addTab(QTabWidget *tabs, int index, const QString &label)
{
    m_tabs.append({tabs, index, label});
    tabs->tabBar()->installEventFilter(this);
}

void EngineerOnly::setEngineer(bool engineer)
{
    m_engineer = engineer;
    for (const auto &[control, label] : m_controls) {
        control->setEnabled(engineer);
        control->setToolTip(engineer ? QString() : reason(label));
    }
}

bool EngineerOnly::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_engineer && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)) {
        for (const auto &[control, label] : m_controls) {
            if (control == watched) {
                emit refused(reason(label));
                return true;
            }
        }
        if (event->type() == QEvent::MouseButtonPress) {
            const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
            for (const Tab &tab : std::as_const(m_tabs)) {
                if (tab.tabs->tabBar() == watched && tab.tabs->tabBar()->tabAt(at) == tab.index) {
                    emit refused(reason(tab.label));
                    return true;
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
