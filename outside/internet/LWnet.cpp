// The network module's factories. Nothing may throw across them.
#include "outside/internet/NetModule.h"

extern "C" {

internet::TSmtpClient* LWnetNewSmtpClient(QObject* parent)
{
    try {
        return internet::CreateSmtpClient(parent).release();
    } catch (...) {
        return nullptr;
    }
}

outside::THttpClient* LWnetNewHttpClient(int transferTimeoutMs, const outside::THttpLimits* limits)
{
    try {
        return outside::NewHttpCli(transferTimeoutMs, limits ? *limits : outside::THttpLimits{}).release();
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"
