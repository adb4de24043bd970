#include "BatchLogging.h"

#include "PlasmaController.h"

#include <utility>

BatchLogging::BatchLogging(PlasmaController &controller, bool siteAsks, QObject *parent)
    : QObject(parent), m_siteAsks(siteAsks)
{
    connect(&controller, &PlasmaController::batchIDLoggingIsActive, this, [this] { m_boardLogs = true; });
}

QString BatchLogging::why() const
{
    if (m_boardLogs)
        return QStringLiteral("the board logs batches");
    if (m_siteAsks)
        return QStringLiteral("default.cfg asks for it (BATCH_ID)");
    return QString();
}

void BatchLogging::setNextId(const QString &id)
{
    m_next = id;
}

QString BatchLogging::takeNextId()
{
    return std::exchange(m_next, QString());
}
