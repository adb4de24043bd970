#pragma once

#include <QDialog>

class TouchKeypad;

namespace Ui {
class PasswordDialog;
}

// Asks for the engineer password. Modeless: the main window stays usable while it is open.
class PasswordDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget *parent = nullptr);
    ~PasswordDialog() override;

    QString password() const { return m_password; }
    void clear();
    void focusPasswordField();
    // Puts a keypad with letters under the field, for entry by touch (once).
    void addKeypad();

signals:
    void userEnteredPassword();

private slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    Ui::PasswordDialog *ui;
    QString m_password;
    TouchKeypad *m_keypad = nullptr;
};
