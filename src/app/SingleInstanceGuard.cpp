#include "SingleInstanceGuard.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

SingleInstanceGuard::SingleInstanceGuard(const QString &id, QObject *parent)
    : QObject(parent), m_name(id + QLatin1Char('-') + QString::number(::getuid()))
{
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    m_lock->setStaleLockTime(0);   // only a dead owner makes the lock stale, never its age
    if (!m_lock->tryLock(0)) {
        m_anotherRunning = true;
        return;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_name);   // the socket of a copy that died
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::onNewConnection);
    m_server->listen(m_name);
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

QString SingleInstanceGuard::lockFilePath() const
{
    return QDir::tempPath() + QLatin1Char('/') + m_name + QStringLiteral(".lock");
}

void SingleInstanceGuard::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            emit activationRequested(QString::fromUtf8(socket->readAll()));
        });
    }
}
