#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class Configuration;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;

// A keypad inside a dialog, for entry by touch. Its keys act on the dialog's line edit as typed
// keys would (so the dialog takes and checks the text exactly as when it is typed), and its OK and
// Cancel press the dialog's own buttons. It keeps nothing of what is entered and logs nothing.
class TouchKeypad : public QWidget
{
    Q_OBJECT
public:
    enum class Layout {
        Numeric,   // digits, point, minus, backspace, OK, Cancel
        Letters    // a small keyboard: digits, letters, a few signs, space, caps, backspace, OK, Cancel
    };

    // The smallest side of a key, in millimetres on the screen: a fingertip.
    static constexpr double KeyMillimetres = 12.0;

    explicit TouchKeypad(Layout layout, QWidget *parent = nullptr);

    // The line edit the keys type into and the button box whose OK and Cancel the keypad presses.
    void attach(QLineEdit *edit, QDialogButtonBox *buttons);

    bool capsOn() const { return m_caps; }
    void setCaps(bool on);

    // Whether the site wants the keypads: TOUCH_KEYPAD 1 (missing, 0 or anything else: no keypads).
    static bool wanted(const Configuration &config);
    // The side of a key in pixels for a screen's physical density (dots per inch); a density that
    // is missing or implausible (a panel that reports no size) gives way to the logical one, and
    // that to TouchSize::FallbackDpi.
    static int keySide(double physicalDpi, double logicalDpi);

protected:
    void showEvent(QShowEvent *event) override;

private:
    enum class Action { Type, Backspace, Caps, Ok, Cancel };
    struct Key {
        QString name;       // object name after "key_"
        QString text;       // what it types (and shows)
        QString capsText;   // what it types with caps on
        Action action;
        int row, column, rowSpan, columnSpan;
    };
    static const QList<Key> &keysFor(Layout layout);

    void press(const Key &key);
    void typeText(const QString &text);
    void sendKey(int key, Qt::KeyboardModifiers modifiers, const QString &text);
    void showCaps();
    void applyKeySize();

    bool m_caps = false;
    QPointer<QLineEdit> m_edit;
    QPointer<QDialogButtonBox> m_buttons;
    QList<QPair<QPushButton *, Key>> m_keys;
};
