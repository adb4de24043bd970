#include "EntryDialog.h"

#include "app/Logger.h"
#include "TouchKeypad.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QLineEdit>

EntryDialog::EntryDialog(QWidget *parent) : QInputDialog(parent) {}

void EntryDialog::addKeypad()
{
    if (m_keypad)
        return;
    // QInputDialog lays out its label, its field and its buttons in one vertical box when it is
    // first sized; the keypad goes into that box, between the field and the buttons. The field in
    // text mode is the dialog's own line edit, a direct child (a spin box's edit is a grandchild).
    (void)sizeHint();
    auto *box = qobject_cast<QBoxLayout *>(layout());
    auto *edit = findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
    auto *buttons = findChild<QDialogButtonBox *>(QString(), Qt::FindDirectChildrenOnly);
    const int at = box && buttons ? box->indexOf(buttons) : -1;
    if (!edit || at < 0) {
        Logger::warning(QStringLiteral("TOUCH_KEYPAD: the entry dialog has no place for the keypad; entry by keyboard only"));
        return;
    }
    m_keypad = new TouchKeypad(TouchKeypad::Layout::Numeric, this);
    box->insertWidget(at, m_keypad);
    m_keypad->attach(edit, buttons);
}
