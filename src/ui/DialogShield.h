#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

class QWidget;

// The window's dialogs hold the window as modal dialogs do, all but one part of it: the alarm
// banner stays usable while any dialog is open (an alarm is seen and acknowledged whatever the
// operator was doing). Qt's own modality would block the banner with the rest, so the dialogs
// covered here are not modal; while one is visible, input meant for the window outside the
// banner is not delivered, and a press there brings the dialog back to the front. Any dialog of
// the window that would come up over the banner is placed beside it (below it, or above it where
// there is more room), as large as the screen leaves.
class DialogShield : public QObject
{
    Q_OBJECT
public:
    // Child of window; exempt (the banner) stays usable.
    DialogShield(QWidget *window, QWidget *exempt);
    ~DialogShield() override;

    // Holds the window (but the banner) while dialog is visible. Call before showing it.
    void cover(QWidget *dialog);
    // A dialog is up: the window outside the banner takes no input.
    bool covering() const;
    // The shield of the window widget belongs to; nothing when it has none.
    static DialogShield *of(QWidget *widget);

    // A dialog of the window: held by the window's shield, or, where there is none, window-modal.
    static void hold(QWidget *dialog);
    // A message box over parent's window, held so; deleted when it closes. Its answer comes by
    // its signals (finished, buttonClicked). Titles in title case: what went wrong for a fault
    // ("Recipe Error", "Save Error", "Configuration Error"), what is asked for a question
    // ("Close", "Clear Fault").
    static QMessageBox *message(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                QMessageBox::StandardButtons buttons = QMessageBox::Ok);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *topDialog() const;
    void keepClearOfBanner(QWidget *dialog);

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_exempt;
    QList<QPointer<QWidget>> m_dialogs;
};
