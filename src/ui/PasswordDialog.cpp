#include "PasswordDialog.h"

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
}

void PasswordDialog::focusPasswordField()
{
    ui->lineEdit->setFocus();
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
