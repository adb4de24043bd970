#include "AbortCodeMessages.h"

const QString AbortCodeMessages::UnknownCodeMessage =
    QStringLiteral("Abort occurred, no corresponding abort code found.");
const QString AbortCodeMessages::DoorOpenedWhileMovingMessage =
    QStringLiteral("Door opened while stage was moving. Stage position has been lost, close the doors and click OK "
                   "to initialize the stage and send stage to the Load position.");

AbortCodeMessages::AbortCodeMessages(QObject *parent)
    : QObject(parent),
      m_messages{
          {0, QString()},
          {1, QStringLiteral("NO PURGE N2")},
          {2, QStringLiteral("NO HEARTBEAT")},
          {3, QStringLiteral("MFC_1 Low Flow")},
          {4, QStringLiteral("MFC_2 Low Flow")},
          {5, QStringLiteral("MFC_3 Low Flow")},
          {6, QStringLiteral("MFC_4 Low Flow")},
          {7, QStringLiteral("MFC_5 Low Flow")},
          {8, QStringLiteral("MFC_6 Low Flow")},
          {9, QStringLiteral("MFC1 is Ar, but recipe has MFC2 flow = 0.0")},
          {10, QStringLiteral("ESTOP ACTIVE")},
          {11, QStringLiteral("ABORT: DOOR OPENED, Please close the door and press Acknowledge to reinitialize")},
          {12, QStringLiteral("Power Fwd Low")},
          {13, QStringLiteral("Head Too Hot")},
          {14, QStringLiteral("No CDA")},
      }
{
}
