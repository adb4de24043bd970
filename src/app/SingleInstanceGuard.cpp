#include "SingleInstanceGuard.h"

#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

SingleInstanceGuard::SingleInstanceGuard(const QString &id, QObject *parent)
    : QObject(parent), m_name(id + QLatin1Char('-') + QString::number(::getuid()))
{
    QDir().mkpath(folder());
    removeUnreadableLock();
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    m_lock->setStaleLockTime(0);   // only a dead owner makes the lock stale, never its age
    if (!m_lock->tryLock(0)) {
        m_anotherRunning = true;
        return;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString socket = folder() + QLatin1Char('/') + m_name + QStringLiteral(".socket");
    QLocalServer::removeServer(socket);   // the socket of a copy that died
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::onNewConnection);
    m_server->listen(socket);
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

QString SingleInstanceGuard::folder()
{
    // The user's own runtime folder: no other user can plant a lock there, and it does not move
    // with TMPDIR. Without one, the data root's folder beside the logs.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? Paths::dataRoot() + QStringLiteral("/run") : runtime;
}

QString SingleInstanceGuard::lockFilePath() const
{
    return folder() + QLatin1Char('/') + m_name + QStringLiteral(".lock");
}

void SingleInstanceGuard::removeUnreadableLock()
{
    // A lock file that names no owner (empty, cut short by a crash while it was written) can
    // never be found stale: it would stop every later start.
    const QString path = lockFilePath();
    if (!QFileInfo::exists(path))
        return;
    QLockFile probe(path);
    qint64 pid = 0;
    QString host, application;
    if (!probe.getLockInfo(&pid, &host, &application) || pid <= 0)
        QFile::remove(path);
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
