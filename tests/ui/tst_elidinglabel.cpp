// The banner's labels: a text too long for the label shows "…" where it is cut, as a label would
// show the shortened text, and stays whole for whoever reads it.
#include "ui/ElidingLabel.h"

#include <QtTest>

class TstElidingLabel : public QObject
{
    Q_OBJECT

private slots:
    void showsWhereItIsCut()
    {
        const QString text = QStringLiteral("Door opened while stage was moving. Stage position has been lost, close the doors");
        ElidingLabel label(text);
        label.resize(220, 30);
        QLabel plain;
        plain.resize(label.size());
        const QString shortened = label.fontMetrics().elidedText(text, Qt::ElideRight, label.contentsRect().width());
        QVERIFY(shortened.endsWith(QChar(0x2026)));
        plain.setText(shortened);
        QCOMPARE(label.grab().toImage(), plain.grab().toImage());
        QCOMPARE(label.text(), text);
        QCOMPARE(label.toolTip(), text);

        // A text that fits is drawn as a label draws it, and leaves no tooltip of the one before.
        label.setText(QStringLiteral("Doors open"));
        plain.setText(label.text());
        QCOMPARE(label.grab().toImage(), plain.grab().toImage());
        QCOMPARE(label.toolTip(), QString());
    }
};

QTEST_MAIN(TstElidingLabel)
#include "tst_elidinglabel.moc"
