// A Qt socket fault as the Winsock-style number of SocketErrors.h. Only the
// network clients include this: it pulls in Qt Network.
#pragma once

#include "platform/SocketErrors.h"

#include <QAbstractSocket>

namespace platform {

inline int WinsockError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return WSAECONNREFUSED;
    case QAbstractSocket::SocketTimeoutError: return WSAETIMEDOUT;
    case QAbstractSocket::HostNotFoundError: return WSAHOST_NOT_FOUND;
    case QAbstractSocket::RemoteHostClosedError: return WSAECONNRESET;
    default: return WSAECONNABORTED;
    }
}

} // namespace platform
