#include "TouchKeypad.h"

#include "TouchSize.h"
#include "core/Configuration.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <cmath>

namespace {

// A key's face: "&" shown as itself, not taken for a shortcut mark.
QString label(const QString &text)
{
    QString face = text;
    return face.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

const QList<TouchKeypad::Key> &TouchKeypad::keysFor(Layout layout)
{
    using A = Action;
    // Like a calculator: the digits, minus and point on the left, the actions in a column on the right.
    static const QList<Key> numeric{
        {"7", "7", "7", A::Type, 0, 0, 1, 1},        {"8", "8", "8", A::Type, 0, 1, 1, 1},
        {"9", "9", "9", A::Type, 0, 2, 1, 1},        {"backspace", "\u2190", "\u2190", A::Backspace, 0, 3, 1, 1},
        {"4", "4", "4", A::Type, 1, 0, 1, 1},        {"5", "5", "5", A::Type, 1, 1, 1, 1},
        {"6", "6", "6", A::Type, 1, 2, 1, 1},        {"cancel", "Cancel", "Cancel", A::Cancel, 1, 3, 1, 1},
        {"1", "1", "1", A::Type, 2, 0, 1, 1},        {"2", "2", "2", A::Type, 2, 1, 1, 1},
        {"3", "3", "3", A::Type, 2, 2, 1, 1},        {"ok", "OK", "OK", A::Ok, 2, 3, 2, 1},
        {"-", "-", "-", A::Type, 3, 0, 1, 1},        {"0", "0", "0", A::Type, 3, 1, 1, 1},
        {".", ".", ".", A::Type, 3, 2, 1, 1},
    };
    // A small keyboard in the usual order; caps gives capitals and the signs above the digits.
    static const QList<Key> letters = [] {
        QList<Key> keys;
        // The signs a password made by tarvex3-pwhash is likely to hold, beside the letters.
        const QLatin1String rows[][2] = {
            {QLatin1String("1234567890="), QLatin1String("!@#$%^&*()+")},
            {QLatin1String("qwertyuiop/"), QLatin1String("QWERTYUIOP?")},
            {QLatin1String("asdfghjkl-;"), QLatin1String("ASDFGHJKL_:")},
            {QLatin1String("zxcvbnm.'"), QLatin1String("ZXCVBNM,\"")},
        };
        for (int row = 0; row < 4; ++row) {
            const int offset = row == 3 ? 1 : 0;   // caps takes the first place of the last row
            for (int i = 0; i < rows[row][0].size(); ++i) {
                const QString text(rows[row][0].at(i));
                keys << Key{text, text, QString(rows[row][1].at(i)), A::Type, row, i + offset, 1, 1};
            }
        }
        keys << Key{"caps", "Caps", "Caps", A::Caps, 3, 0, 1, 1}
             << Key{"backspace", "\u2190", "\u2190", A::Backspace, 3, 10, 1, 1}
             << Key{"cancel", "Cancel", "Cancel", A::Cancel, 4, 0, 1, 3}
             << Key{"space", " ", " ", A::Type, 4, 3, 1, 5}
             << Key{"ok", "OK", "OK", A::Ok, 4, 8, 1, 3};
        return keys;
    }();
    return layout == Layout::Numeric ? numeric : letters;
}

TouchKeypad::TouchKeypad(Layout layout, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("touchKeypad"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    for (const Key &key : keysFor(layout)) {
        auto *button = new QPushButton(label(key.text), this);
        button->setObjectName(QStringLiteral("key_") + key.name);
        // The keys never take the focus: the dialog's field keeps it, and its cursor.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        if (key.action == Action::Backspace)
            button->setAccessibleName(QStringLiteral("Backspace"));
        if (key.action == Action::Type && key.text == QLatin1String(" "))
            button->setText(QStringLiteral("Space"));
        if (key.action == Action::Caps)
            button->setCheckable(true);
        // Enter on a keyboard still accepts: the dialog's own OK is hidden, so this one is the default.
        if (key.action == Action::Ok)
            button->setDefault(true);
        grid->addWidget(button, key.row, key.column, key.rowSpan, key.columnSpan);
        m_keys << qMakePair(button, key);
        connect(button, &QPushButton::clicked, this, [this, key] { press(key); });
    }
    applyKeySize();
}

void TouchKeypad::attach(QLineEdit *edit, QDialogButtonBox *buttons)
{
    m_edit = edit;
    m_buttons = buttons;
    // The keypad's OK and Cancel take the place of the dialog's own (Enter and Escape still work
    // from a keyboard): one pair of each, not two.
    if (m_buttons)
        m_buttons->hide();
}

bool TouchKeypad::wanted(const Configuration &config)
{
    return config.intValue(QStringLiteral("TOUCH_KEYPAD")) == 1;
}

int TouchKeypad::keySide(double physicalDpi, double logicalDpi)
{
    return TouchSize::pixels(KeyMillimetres, TouchSize::density(std::nullopt, physicalDpi, logicalDpi));
}

void TouchKeypad::showEvent(QShowEvent *event)
{
    applyKeySize();   // the dialog may have come up on another screen
    QWidget::showEvent(event);
}

void TouchKeypad::applyKeySize()
{
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    // PANEL_DPI, where the site set it, as for every other control.
    const int side = TouchSize::pixels(KeyMillimetres, TouchSize::density(s));
    for (const auto &entry : std::as_const(m_keys))
        entry.first->setMinimumSize(side * entry.second.columnSpan, side * entry.second.rowSpan);
}

void TouchKeypad::press(const Key &key)
{
    switch (key.action) {
    case Action::Type:
        typeText(m_caps ? key.capsText : key.text);
        break;
    case Action::Backspace:
        sendKey(Qt::Key_Backspace, Qt::NoModifier, QString());
        break;
    case Action::Caps:
        setCaps(!m_caps);
        break;
    case Action::Ok:
    case Action::Cancel:
        if (m_buttons) {
            const auto which = key.action == Action::Ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel;
            if (QPushButton *button = m_buttons->button(which))
                button->click();   // exactly what the dialog's own button does
        }
        break;
    }
}

void TouchKeypad::typeText(const QString &text)
{
    // The key code a keyboard would send for the character: letters by their capital.
    const QChar c = text.at(0);
    const int code = c.isLetter() ? c.toUpper().unicode() : c.unicode();
    sendKey(code, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, text);
}

void TouchKeypad::sendKey(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    if (!m_edit)
        return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(m_edit, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(m_edit, &release);
}

void TouchKeypad::setCaps(bool on)
{
    m_caps = on;
    showCaps();
}

void TouchKeypad::showCaps()
{
    for (const auto &entry : std::as_const(m_keys)) {
        const Key &key = entry.second;
        if (key.action == Action::Caps)
            entry.first->setChecked(m_caps);
        else if (key.action == Action::Type && key.text != QLatin1String(" "))
            entry.first->setText(label(m_caps ? key.capsText : key.text));
    }
}
