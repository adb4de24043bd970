#include "MainLoop.h"

#include "Logger.h"

#include <QTimer>

MainLoop::MainLoop(QObject *parent)
    : QObject(parent), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &MainLoop::handleTimer);
    m_timer->setInterval(DefaultIntervalMs);
}

MainLoop::~MainLoop()
{
    Logger::info(QStringLiteral("~MainLoop()"));
}

void MainLoop::start()
{
    m_timer->start();
}

void MainLoop::stop()
{
    m_timer->stop();
}

void MainLoop::setInterval(int ms)
{
    m_timer->setInterval(ms);
}

int MainLoop::interval() const
{
    return m_timer->interval();
}

void MainLoop::handleTimer()
{
    emit runMainStateMachine();
}
