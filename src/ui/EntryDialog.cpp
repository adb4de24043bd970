#include "EntryDialog.h"

#include "core/Logger.h"
#include "TouchKeypad.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// QInputDialog lays out its label, its field and its buttons in one vertical box when it is first
// sized. The field in text mode is the dialog's own line edit, a direct child (a spin box's edit
// is a grandchild).
QBoxLayout *boxOf(QInputDialog *dialog)
{
    (void)dialog->sizeHint();
    return qobject_cast<QBoxLayout *>(dialog->layout());
}

QLineEdit *fieldOf(QInputDialog *dialog)
{
    return dialog->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

EntryDialog::EntryDialog(QWidget *parent) : QInputDialog(parent)
{
    placeLabels();
}

void EntryDialog::placeLabels()
{
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("entryPrompt"));
    QFont bold = m_prompt->font();
    bold.setBold(true);
    m_prompt->setFont(bold);
    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("entryRefusal"));
    m_refusal->setWordWrap(true);
    m_refusal->setStyleSheet(QStringLiteral("QLabel { color: rgb(204, 0, 0); font-weight: bold; }"));
    m_refusal->hide();
    QBoxLayout *box = boxOf(this);
    QLineEdit *edit = fieldOf(this);
    const int at = box && edit ? box->indexOf(edit) : -1;
    if (at < 0) {
        Logger::warning(QStringLiteral("The entry dialog has no place for its prompt; the refusals go to the status box only"));
        m_prompt->hide();
        return;
    }
    box->insertWidget(0, m_prompt);
    box->insertWidget(at + 2, m_refusal);   // under the field (the prompt went in above it)
    // A refusal stands until the text is changed.
    connect(edit, &QLineEdit::textEdited, m_refusal, [this] {
        m_refusal->clear();
        m_refusal->hide();
    });
}

void EntryDialog::addKeypad(TouchKeypad::Layout layout)
{
    if (m_keypad)
        return;
    QBoxLayout *box = boxOf(this);
    QLineEdit *edit = fieldOf(this);
    auto *buttons = findChild<QDialogButtonBox *>(QString(), Qt::FindDirectChildrenOnly);
    const int at = box && buttons ? box->indexOf(buttons) : -1;
    if (!edit || at < 0) {
        Logger::warning(QStringLiteral("TOUCH_KEYPAD: the entry dialog has no place for the keypad; entry by keyboard only"));
        return;
    }
    m_keypad = new TouchKeypad(layout, this);
    box->insertWidget(at, m_keypad);
    m_keypad->attach(edit, buttons);
}

void EntryDialog::setEntry(const QString &prompt, Check check)
{
    m_prompt->setText(prompt);
    m_check = std::move(check);
    m_refusal->clear();
    m_refusal->hide();
}

QString EntryDialog::prompt() const
{
    return m_prompt->text();
}

QString EntryDialog::refusal() const
{
    return m_refusal->text();
}

void EntryDialog::done(int result)
{
    if (result == QDialog::Accepted && m_check) {
        const QString why = m_check(textValue());
        if (!why.isEmpty()) {
            // Said here, where the value was entered; the dialog waits for a corrected one.
            m_refusal->setText(why);
            m_refusal->show();
            adjustSize();
            if (QLineEdit *edit = fieldOf(this)) {
                edit->selectAll();
                edit->setFocus(Qt::OtherFocusReason);
            }
            return;
        }
    }
    QInputDialog::done(result);
}
