#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One running copy per user. The first copy holds a lock file named after the id and the user
// (in the user's runtime folder) and listens on a local socket beside it; a later copy finds the
// lock held and must exit. A lock left by a copy that died is taken over, because the lock file
// names its owner's process and QLockFile checks that it still lives; one that names no owner
// at all is removed.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstanceGuard(const QString &id, QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    bool isAnotherRunning() const { return m_anotherRunning; }
    QString lockFilePath() const;
    // Where the lock and the socket are: the user's runtime folder.
    static QString folder();

signals:
    // Another copy connected and sent a message; the running window should come forward.
    void activationRequested(const QString &message);

private:
    void onNewConnection();
    void removeUnreadableLock();

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    bool m_anotherRunning = false;
};
