// The program's SMTP and HTTP factories: the clients live in the network
// module, opened at the first client the program makes. Without the module
// every request fails as a lost connection whose text names the module.
#include "outside/internet/NetModule.h"
#include "platform/OnDemand.h"
#include "platform/SocketErrors.h"

#include <QTimer>

namespace outside {

namespace {

class TMissingSmtpClient final : public TSmtpClient {
public:
    using TSmtpClient::TSmtpClient;

    void Connect(const std::string&, int) override
    {
        Refuse(SmtpConnect);
        // Behind the RequestDone, as a real connection ends.
        QTimer::singleShot(0, this, [this] { emit SessionClosed(0); });
    }
    void Helo(const std::string&) override { Refuse(SmtpHelo); }
    void MailFrom(const std::string&) override { Refuse(SmtpMailFrom); }
    void RcptTo(const TStringList&) override { Refuse(SmtpRcptTo); }
    void Data(const TStringList&, TSmtpLineSource*) override { Refuse(SmtpData); }
    void Quit() override { Refuse(SmtpQuit); }
    void Abort() override {}
    std::string ErrorMessage() const override { return kNetModuleMissing; }
    bool FinalDotWritten() const override { return false; }

private:
    void Refuse(int kind)
    {
        QTimer::singleShot(0, this, [this, kind] { emit RequestDone(kind, platform::WSAECONNABORTED); });
    }
};

} // namespace

std::unique_ptr<TSmtpClient> NewSmtpClient(QObject* parent)
{
    if (const auto make = LW_ON_DEMAND_FN(kNetModule, LWnetNewSmtpClient))
        if (TSmtpClient* client = make(parent))
            return std::unique_ptr<TSmtpClient>(client);
    return std::make_unique<TMissingSmtpClient>(parent);
}

namespace {

class TMissingHttpClient final : public THttpClient {
public:
    bool HeadAsync() override { return Refuse(httpHEAD); }
    bool GetAsync() override { return Refuse(httpGET); }
    void Abort() override { ++generation_; }
    const std::vector<std::string>& RcvdHeader() const override { return header_; }
    int StatusCode() const override { return 0; }
    const std::string& ReasonPhrase() const override { return reason_; }

private:
    bool Refuse(int type)
    {
        const unsigned generation = ++generation_;
        QTimer::singleShot(0, this, [this, type, generation] {
            if (generation == generation_)
                emit RequestDone(type, platform::WSAECONNABORTED);
        });
        return true;
    }

    std::vector<std::string> header_;
    const std::string reason_ = kNetModuleMissing;
    unsigned generation_ = 0;
};

} // namespace

std::unique_ptr<THttpClient> NewHttpClient(int transferTimeoutMs, THttpLimits limits)
{
    if (const auto make = LW_ON_DEMAND_FN(kNetModule, LWnetNewHttpClient))
        if (THttpClient* client = make(transferTimeoutMs, &limits))
            return std::unique_ptr<THttpClient>(client);
    return std::make_unique<TMissingHttpClient>();
}

} // namespace outside
