// The network module's factories. Nothing may throw across them.
#include "outside/internet/NetModule.h"

extern "C" {

outside::TSmtpClient* LWnetNewSmtpClient(QObject* parent)
{
    try {
        return outside::NewSmtpClient(parent).release();
    } catch (...) {
        return nullptr;
    }
}

outside::THttpClient* LWnetNewHttpClient(int transferTimeoutMs, const outside::THttpLimits* limits)
{
    try {
        return outside::NewHttpClient(transferTimeoutMs, limits ? *limits : outside::THttpLimits{}).release();
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"
