#include "PasswordDialog.h"

#include "TouchKeypad.h"
#include "ui_PasswordDialog.h"

PasswordDialog::PasswordDialog(QWidget *parent) : QDialog(parent), ui(new Ui::PasswordDialog)
{
    ui->setupUi(this);
}

PasswordDialog::~PasswordDialog()
{
    delete ui;
}

void PasswordDialog::clear()
{
    m_password.clear();
    ui->lineEdit->clear();
    if (m_keypad)
        m_keypad->setCaps(false);
}

void PasswordDialog::focusPasswordField()
{
    ui->lineEdit->setFocus();
}

void PasswordDialog::addKeypad()
{
    if (m_keypad)
        return;
    // The form places its widgets by hand: the keypad goes under the field, and the dialog grows
    // to hold it. The button box is cut to its buttons so that it reaches no further down than
    // the field.
    constexpr int Margin = 30, Gap = 15;
    ui->buttonBox->resize(ui->buttonBox->width(), ui->buttonBox->sizeHint().height());
    m_keypad = new TouchKeypad(TouchKeypad::Layout::Letters, this);
    m_keypad->attach(ui->lineEdit, ui->buttonBox);
    const QSize size = m_keypad->sizeHint();
    const QRect field = ui->lineEdit->geometry();
    m_keypad->setGeometry(field.left(), field.bottom() + 1 + Gap, size.width(), size.height());
    resize(qMax(width(), m_keypad->geometry().right() + 1 + Margin), m_keypad->geometry().bottom() + 1 + Margin / 2);
}

void PasswordDialog::on_buttonBox_accepted()
{
    m_password = ui->lineEdit->text();
    // The typed text is not kept in the field once it has been handed over.
    ui->lineEdit->clear();
    emit userEnteredPassword();
}

void PasswordDialog::on_buttonBox_rejected()
{
}
