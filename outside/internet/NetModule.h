// The network module "LWnet.so" beside the program: the SMTP and HTTP
// clients on Qt Network, kept out of the program so that a start maps
// neither Qt Network nor the Kerberos and proxy libraries it brings. One C
// factory per client; each returns null when it cannot make one.
#pragma once

#include "outside/internet/HttpCli.h"
#include "outside/internet/SmtpClient.h"

#include <QObject>

namespace outside {

// Found through the program's library path, which names its own directory.
inline constexpr char kNetModule[] = "LWnet.so";
// What a client says when the module cannot be opened.
inline constexpr char kNetModuleMissing[] = "The network module LWnet.so is missing or cannot be opened.";

} // namespace outside

// The module's only exports.
extern "C" {

__attribute__((visibility("default"))) outside::TSmtpClient* LWnetNewSmtpClient(QObject* parent);
__attribute__((visibility("default"))) outside::THttpClient* LWnetNewHttpClient(int transferTimeoutMs,
                                                                                const outside::THttpLimits* limits);

} // extern "C"
