#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT (the panel PC shutting down, the session ending, Ctrl+C) become one
// signal of the event loop, so that the program ends as the window's close does: what runs is
// stopped safely first. A signal handler may do almost nothing; this one writes a byte to a pipe
// that the event loop watches.
class SignalWatch : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatch(QObject *parent = nullptr);
    ~SignalWatch() override;

    bool installed() const { return m_notifier != nullptr; }

signals:
    // The number of the signal that came (the first of them; later ones while ending add nothing).
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
