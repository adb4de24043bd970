#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class Board;
class PtyLink;
class QSocketNotifier;

// Lines typed on standard input that change the world around the board (doors, emergency stop,
// aborts, sensors) or the way it answers (silent, late, stray bytes, damaged responses).
// Every line is answered on standard output with "ok <line>" or "error: <why>".
class ControlChannel : public QObject
{
    Q_OBJECT
public:
    ControlChannel(Board *board, PtyLink *link, QObject *parent = nullptr);

    void start();   // reads standard input from now on
    QString execute(const QString &line);   // the answer line

    static QString help();

signals:
    void quitRequested();

private:
    void onReadable();

    Board *m_board;
    PtyLink *m_link;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_buffer;
};
