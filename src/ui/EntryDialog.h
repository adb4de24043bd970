#pragma once

#include "TouchKeypad.h"

#include <QInputDialog>

#include <functional>

class QLabel;

// The dialog for one entry (a setpoint, a scan value, a recipe cell, a batch ID): a QInputDialog in
// text mode, with a keypad under its field when the site enters by touch (numeric, or letters). Above the
// format line it names what is entered, its unit and its value now; a value its check refuses
// is refused in the dialog itself, which stays open for a corrected one.
class EntryDialog : public QInputDialog
{
    Q_OBJECT
public:
    // Why the text cannot be taken (the allowed range and unit said), or empty when it can.
    using Check = std::function<QString(const QString &text)>;

    explicit EntryDialog(QWidget *parent = nullptr);

    // Puts the keypad in (once; there is no taking it out).
    void addKeypad(TouchKeypad::Layout layout = TouchKeypad::Layout::Numeric);

    // For the next entry: what it asks for ("Argon flow (slpm), now 10.00") and how its text is
    // checked when OK is pressed (no check: every text is taken). Clears a refusal shown.
    void setEntry(const QString &prompt, Check check);
    QString prompt() const;
    // The refusal shown in the dialog; empty when none.
    QString refusal() const;

    void done(int result) override;

private:
    void placeLabels();

    TouchKeypad *m_keypad = nullptr;
    QLabel *m_prompt = nullptr;
    QLabel *m_refusal = nullptr;
    Check m_check;
};
