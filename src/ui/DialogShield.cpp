#include "DialogShield.h"

#include "InputEvents.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

DialogShield::DialogShield(QWidget *window, QWidget *exempt) : QObject(window), m_window(window), m_exempt(exempt)
{
    setObjectName(QStringLiteral("dialogShield"));
    qApp->installEventFilter(this);
}

DialogShield::~DialogShield()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

DialogShield *DialogShield::of(QWidget *widget)
{
    if (!widget)
        return nullptr;
    return widget->window()->findChild<DialogShield *>(QStringLiteral("dialogShield"), Qt::FindDirectChildrenOnly);
}

void DialogShield::cover(QWidget *dialog)
{
    dialog->setWindowModality(Qt::NonModal);
    for (const QPointer<QWidget> &known : std::as_const(m_dialogs)) {
        if (known == dialog)
            return;
    }
    m_dialogs.removeAll(QPointer<QWidget>());
    m_dialogs.append(dialog);
}

bool DialogShield::covering() const
{
    return topDialog() != nullptr;
}

QWidget *DialogShield::topDialog() const
{
    for (auto it = m_dialogs.crbegin(); it != m_dialogs.crend(); ++it) {
        if (*it && (*it)->isVisible())
            return *it;
    }
    return nullptr;
}

void DialogShield::hold(QWidget *dialog)
{
    if (DialogShield *shield = of(dialog->parentWidget()))
        shield->cover(dialog);
    else
        dialog->setWindowModality(Qt::WindowModal);
}

QMessageBox *DialogShield::message(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                   QMessageBox::StandardButtons buttons)
{
    auto *box = new QMessageBox(icon, title, text, buttons, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    hold(box);
    box->show();
    return box;
}

bool DialogShield::eventFilter(QObject *watched, QEvent *event)
{
    if (!isOperatorInput(event->type()) || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->window() != m_window)
        return false;
    if (m_exempt && (widget == m_exempt || m_exempt->isAncestorOf(widget)))
        return false;
    QWidget *dialog = topDialog();
    if (!dialog)
        return false;
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin) {
        dialog->raise();
        dialog->activateWindow();
    }
    event->accept();
    return true;
}
