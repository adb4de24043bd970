#pragma once

#include <QLabel>

// A one-line label that shows "…" where its text does not fit, instead of cutting it off
// mid-word; its text (what the accessibility bus and the tests read) stays whole, and so does its
// tooltip while the text is cut (none while it fits).
class ElidingLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;
};
