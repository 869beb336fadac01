// The proxy of the HTTP client, apart from its interface so that the
// program's headers pull in no Qt Network.
#pragma once

#include <QNetworkProxy>
#include <string>

namespace outside {

// The proxy a request goes through: an empty host is explicitly none, so
// the environment's proxy settings never apply.
QNetworkProxy HttpProxyFor(const std::string& host, const std::string& port, const std::string& user,
                           const std::string& password);

} // namespace outside
