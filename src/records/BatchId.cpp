#include "BatchId.h"

namespace BatchIds {

QString cleaned(const QString &typed)
{
    return typed.trimmed();
}

QString refusal(const QString &typed)
{
    const QString id = cleaned(typed);
    if (id.isEmpty())
        return QStringLiteral("Enter the batch ID (or scan it): a run is not started without one");
    if (id.size() > MaxLength)
        return QStringLiteral("A batch ID has at most %1 characters; this one has %2").arg(MaxLength).arg(id.size());
    for (const QChar c : id) {
        if (!c.isPrint())
            return QStringLiteral("A batch ID holds no control characters (a scanner set to send Tab or other keys?)");
    }
    return QString();
}

} // namespace BatchIds
