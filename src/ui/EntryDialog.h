#pragma once

#include <QInputDialog>

class TouchKeypad;

// The dialog for one numeric entry (a setpoint, a scan value, a recipe cell): a QInputDialog in
// text mode, with a numeric keypad under its field when the site enters by touch.
class EntryDialog : public QInputDialog
{
    Q_OBJECT
public:
    explicit EntryDialog(QWidget *parent = nullptr);

    // Puts the keypad in (once; there is no taking it out).
    void addKeypad();

private:
    TouchKeypad *m_keypad = nullptr;
};
