#pragma once

#include <QLabel>

// The status bar's word on the plant link: connected, or away (since when, why, and how many
// records wait), or off because a setting cannot be used. Plain while all is well; marked while
// something is wrong, and the whole text is its tool tip when the bar is narrow.
class PlantStatusLabel : public QLabel
{
    Q_OBJECT
public:
    explicit PlantStatusLabel(QWidget *parent = nullptr);
    void setStatus(const QString &text, bool wrong);
    bool wrong() const { return m_wrong; }

private:
    bool m_wrong = false;
};
