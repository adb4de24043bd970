#pragma once

#include <QObject>

class QTimer;

// The 100 ms heartbeat that drives the program: every tick emits runMainStateMachine().
class MainLoop : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultIntervalMs = 100;

    explicit MainLoop(QObject *parent = nullptr);
    ~MainLoop() override;

    // Starts the timer: the first tick comes one interval later.
    void start();
    void stop();
    void setInterval(int ms);
    int interval() const;

signals:
    void runMainStateMachine();

private slots:
    void handleTimer();

private:
    QTimer *m_timer;
};
