// The POP accounts and their stored text, the entry "Pop Accounts":
//   [name]
//   Id=1
//   Host=pop.example.org
//   Port=995
//   Security=SSL/TLS | STARTTLS | None
//   User=bob
//   Password=<protected, see platform/ProtectedPassword.h>
//   Delete=0 | 1
//   MaxMessageMB=64      (the largest message fetched, 1 to 1024)
// Texts are the 8-bit texts of the widgets (Windows-1252).
#pragma once

#include "outside/pop3/Pop3Session.h"

#include <optional>
#include <string>
#include <vector>

namespace outside {

// A message larger than this is no mail to remailers: it stays on the server.
constexpr int kDefaultMaxMessageMB = 64;
constexpr int kMaxMessageMBLimit = 1024;

struct TPopAccount {
    std::string name;
    int id = 0; // names the account's "Pop3 Seen" entry; kept across renames
    std::string host;
    int port = 995;
    TPop3Security security = TPop3Security::Tls;
    std::string user;
    std::string password; // in the clear, only in memory
    bool deleteAfterFetch = false;
    int maxMessageMB = kDefaultMaxMessageMB;
};

const char* SecurityName(TPop3Security security);
int DefaultPort(TPop3Security security);

// A password that does not unprotect is taken as written in the clear; the
// next save stores it protected.
std::vector<TPopAccount> ParseAccounts(const std::string& text);
// Nothing when a password cannot be protected: it is then never stored.
std::optional<std::string> FormatAccounts(const std::vector<TPopAccount>& accounts);

// An id no account has.
int FreeAccountId(const std::vector<TPopAccount>& accounts);

} // namespace outside
