#include "DialogShield.h"

#include "InputEvents.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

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

void DialogShield::keepClearOfBanner(QWidget *dialog)
{
    if (!m_exempt || !m_exempt->isVisible() || !dialog->isVisible())
        return;
    const QRect banner(m_exempt->mapToGlobal(QPoint(0, 0)), m_exempt->size());
    const QRect frame = dialog->frameGeometry();
    if (!frame.intersects(banner))
        return;
    const QRect screen = dialog->screen() ? dialog->screen()->availableGeometry() : QRect();
    if (screen.isEmpty())
        return;
    const int below = screen.bottom() - banner.bottom(), above = banner.top() - screen.top();
    const int frameExtra = frame.height() - dialog->height();
    const int room = std::max(below, above) - frameExtra;
    if (dialog->height() > room)
        dialog->resize(dialog->width(), std::max(room, dialog->minimumHeight()));
    const int height = dialog->frameGeometry().height();
    const int top = below >= above ? banner.bottom() + 1 + std::max(0, (below - height) / 2)
                                   : banner.top() - height - std::max(0, (above - height) / 2);
    dialog->move(frame.x(), top);
}

bool DialogShield::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && qobject_cast<QDialog *>(watched)) {
        // Every dialog of the window, held or not (the file dialogs leave the window usable), once
        // it has its size (a message box takes it as it is shown).
        auto *dialog = static_cast<QDialog *>(watched);
        if (dialog->isWindow() && dialog->parentWidget() && dialog->parentWidget()->window() == m_window)
            QMetaObject::invokeMethod(this, [this, shown = QPointer<QWidget>(dialog)] {
                if (shown)
                    keepClearOfBanner(shown);
            }, Qt::QueuedConnection);
        return false;
    }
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
