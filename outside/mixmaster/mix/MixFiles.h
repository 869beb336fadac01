// The client's files in the Mix directory: "mix.cfg", "pubring.mix", "mlist.txt",
// "rlist.txt" and "starex.txt".
#pragma once

#include "MixCrypto.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace outside::mix {

// Lines of a text file, CR LF or LF; nullopt when the file cannot be opened.
std::optional<std::vector<std::string>> ReadLines(const std::string& path);
std::string Lower(std::string s);
std::string Trim(const std::string& s);
std::vector<std::string> SplitBlanks(const std::string& s);
// Days since 1970-01-01 for "YYYY-MM-DD"; nullopt when it is not such a date.
std::optional<long> ParseDay(const std::string& s);

// "mix.cfg": "NAME value" lines, "#" starts a comment, names without regard to case.
struct MixConfig {
    std::string sendmail = "outfile";
    std::string errlog = "errlog";
    std::string remail = "n";
    std::string address; // line 0 of each pooled mail
    std::string chain = "*,*,*,*";
    int numCopies = 1;
    int distance = 2;
    int minRel = 9800; // hundredths of a per cent
    int relFinal = 9900;
    long minLat = 5 * 60; // seconds
    long maxLat = 36 * 3600;
    int inDummyP = 0; // per cent
    int outDummyP = 0;
    std::string mailToNews;

    // Reads the file when it exists; a value that does not parse is a client error.
    static MixConfig Load(const std::string& path);
};

// One attribute line of "pubring.mix".
struct RemailerEntry {
    std::string name; // lower case
    std::string address;
    std::string keyId; // 32 lower-case hex digits
    std::string version;
    std::string caps;
    std::optional<long> validFrom, expires, created;
    int protocol = 2;
    bool Has(const std::string& flag) const;
};

// A key block of "pubring.mix".
struct KeyBlock {
    std::string keyId;
    bool typeII = false; // 1024-bit, 258-byte block
    unsigned bits = 0;
    std::size_t length = 0;
    Bytes n, e; // 128 bytes each when typeII
};

// A remailer resolved for use in a chain.
struct Remailer {
    RemailerEntry entry;
    const KeyBlock* key = nullptr;
};

class KeyRing {
public:
    // Reads "pubring.mix", the only source of names, addresses and keys ("type2.list" is a
    // listing for people); a damaged file is a client error.
    void Load(const std::string& pubringPath);
    // Resolves a chain element (name or address, any case); client error when unknown or without usable key.
    Remailer Resolve(const std::string& element, long today) const;
    // Usable remailer for the name, or nullopt (no message).
    std::optional<Remailer> Usable(const std::string& name, long today) const;
    // Every name that has an attribute line.
    std::set<std::string> Names() const;

private:
    std::vector<const RemailerEntry*> Matches(const std::string& element) const;
    std::optional<Remailer> Best(const std::vector<const RemailerEntry*>& found, long today, std::string* why) const;

    std::vector<RemailerEntry> entries_;
    std::map<std::string, KeyBlock> keys_;
};

// A row of "mlist.txt".
struct RemailerStats {
    long latency = 0; // seconds
    int uptime = 0;   // hundredths of a per cent
};

class Statistics {
public:
    // "mlist.txt" gives the rows; both files may give broken chains. Missing files are allowed.
    // Pingers publish them as bare text or as web pages with the table inside <PRE>: lines of
    // no known shape are skipped, and reading stops at the "</PRE>" after the table.
    void Load(const std::string& mlistPath, const std::string& rlistPath, const std::string& starexPath);
    bool HaveRows() const { return !rows_.empty(); }
    const RemailerStats* Row(const std::string& name) const;
    bool Excluded(const std::string& name) const { return starex_.count(name) != 0; }
    // The two-hop chain from -> to is listed as broken ("*" matches any).
    bool Broken(const std::string& from, const std::string& to) const;
    std::optional<long> LastUpdate() const { return lastUpdate_; }

private:
    void Read(const std::vector<std::string>& lines, bool withRows);
    std::map<std::string, RemailerStats> rows_;
    std::set<std::pair<std::string, std::string>> broken_;
    std::set<std::string> starex_;
    std::optional<long> lastUpdate_; // seconds since the epoch
};

} // namespace outside::mix
