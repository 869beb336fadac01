/*
 * Turns the stored account text into TPopAccount records and back. ParseAccounts opens a record at
 * each bracketed name, fills it from the name=value lines that follow, and repairs ports, size
 * limits and ids once all lines are read. FormatAccounts writes the same keys with the passwords
 * protected. The key and security spellings on both sides must stay in step, or a saved setting is
 * lost at the next read.
 */
#include "outside/pop3/PopAccounts.h"

#include "platform/ProtectedPassword.h"
#include "platform/StringList.h"

#include <algorithm>
#include <charconv>

namespace outside {

namespace {

// The whole text must be a number: "12x", " 12", an empty text and a value too large for int all
// give the fallback. A minus sign is accepted, so callers check the range themselves.
int NumberOr(const std::string& text, int fallback)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// The match is exact, so "starttls" ends up as Tls.
TPop3Security SecurityOf(const std::string& name)
{
    if (name == "STARTTLS")
        return TPop3Security::StartTls;
    if (name == "None")
        return TPop3Security::None;
    return TPop3Security::Tls; // the safe default for anything unknown
}

} // namespace

const char* SecurityName(TPop3Security security)
{
    switch (security) {
    case TPop3Security::StartTls: return "STARTTLS";
    case TPop3Security::None: return "None";
    default: return "SSL/TLS";
    }
}

int DefaultPort(TPop3Security security) { return security == TPop3Security::Tls ? 995 : 110; }

std::vector<TPopAccount> ParseAccounts(const std::string& text)
{
    std::vector<TPopAccount> accounts;
    const platform::TStringList lines(text);
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines[i];
        // "[Work]" starts an account named Work, and "[]" one with an empty name.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            accounts.push_back({});
            accounts.back().name = line.substr(1, line.size() - 2);
            continue;
        }
        // Pairs before the first bracketed name have no account to go to and are dropped, as are
        // lines that are no pair.
        const std::optional<platform::TNameValue> pair = platform::SplitNameValue(line);
        if (accounts.empty() || !pair)
            continue;
        TPopAccount& a = accounts.back();
        // The plug-in writes its names itself, so they are compared as written.
        const std::string_view key = pair->name;
        const std::string value(pair->value);
        if (key == "Id")
            a.id = NumberOr(value, 0);
        else if (key == "Host")
            a.host = value;
        else if (key == "Port")
            a.port = NumberOr(value, 0);
        else if (key == "Security")
            a.security = SecurityOf(value);
        else if (key == "User")
            a.user = value;
        else if (key == "Password")
            a.password = platform::UnprotectPassword(value).value_or(value);
        else if (key == "Delete")
            a.deleteAfterFetch = value == "1";
        else if (key == "MaxMessageMB")
            a.maxMessageMB = NumberOr(value, kDefaultMaxMessageMB);
    }
    // These repairs wait for the last line because Security may stand after Port, and a taken id
    // shows only among all accounts. "Port=abc" reads as 0 and becomes 110 with STARTTLS.
    for (TPopAccount& a : accounts) {
        if (a.port <= 0 || a.port > 65535)
            a.port = DefaultPort(a.security);
        if (a.maxMessageMB <= 0 || a.maxMessageMB > kMaxMessageMBLimit)
            a.maxMessageMB = kDefaultMaxMessageMB;
        // An account written by hand without an id, or with a taken one.
        const bool taken = std::count_if(accounts.begin(), accounts.end(),
                                         [&](const TPopAccount& b) { return b.id == a.id; }) > 1;
        // Ids change in place, so later accounts are compared with the new ones: 3 and 3 become 4
        // and 3, and two ids of 0 become 1 and 2.
        if (a.id <= 0 || taken)
            a.id = FreeAccountId(accounts);
    }
    return accounts;
}

std::optional<std::string> FormatAccounts(const std::vector<TPopAccount>& accounts)
{
    std::string text;
    for (const TPopAccount& a : accounts) {
        // One failure gives up the whole text, so a list with some accounts missing is never
        // returned.
        const std::optional<std::string> password = platform::ProtectPassword(a.password);
        if (!password)
            return std::nullopt;
        text += "[" + a.name + "]\r\n";
        text += "Id=" + std::to_string(a.id) + "\r\n";
        text += "Host=" + a.host + "\r\n";
        text += "Port=" + std::to_string(a.port) + "\r\n";
        text += std::string("Security=") + SecurityName(a.security) + "\r\n";
        text += "User=" + a.user + "\r\n";
        text += "Password=" + *password + "\r\n";
        text += std::string("Delete=") + (a.deleteAfterFetch ? "1" : "0") + "\r\n";
        text += "MaxMessageMB=" + std::to_string(a.maxMessageMB) + "\r\n";
    }
    return text;
}

// Gaps are not filled: ids 1, 2 and 7 give 8, and an empty list gives 1.
int FreeAccountId(const std::vector<TPopAccount>& accounts)
{
    int top = 0;
    for (const TPopAccount& a : accounts)
        top = std::max(top, a.id);
    return top + 1;
}

} // namespace outside
