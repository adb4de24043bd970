#pragma once

#include <QObject>

class QEventLoop;
class QTimer;

// The 100 ms heartbeat that drives the program: every tick emits runMainStateMachine().
class MainLoop : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultIntervalMs = 100;

    explicit MainLoop(QObject *parent = nullptr);
    ~MainLoop() override;

    // Starts the timer and returns once the first tick has been delivered.
    void start();
    void stop();
    void setInterval(int ms);
    int interval() const;

signals:
    void runMainStateMachine();

private slots:
    void handleTimer();

private:
    QEventLoop *m_eventLoop;
    QTimer *m_timer;
};
