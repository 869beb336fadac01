#include "MixFiles.h"

#include "MixError.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace outside::mix {

namespace {

bool IsHex32(const std::string& s)
{
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string Hex(const unsigned char* p, std::size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Accepts digits only, so a sign or blank fails and callers need no test for negatives. Nine
// digits at most keep the value below 1,000,000,000, which fits even a 32-bit long. On failure out
// is left untouched.
bool ParseInt(const std::string& s, long& out)
{
    if (s.empty() || s.size() > 9)
        return false;
    long v = 0;
    for (unsigned char c : s) {
        if (!std::isdigit(c))
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// "98", "98.5", "98.00%" -> hundredths.
bool ParsePercent(std::string s, int& out)
{
    if (!s.empty() && s.back() == '%')
        s.pop_back();
    std::size_t dot = s.find('.');
    std::string whole = s.substr(0, dot), frac = dot == std::string::npos ? "" : s.substr(dot + 1);
    // Digits past the second are cut, not rounded, and missing ones are filled with zeros: "98.5"
    // becomes 98 and "50", thus 9850, and "98.567" gives 9856.
    if (frac.size() > 2)
        frac = frac.substr(0, 2);
    while (frac.size() < 2)
        frac += '0';
    long w = 0, f = 0;
    if (!ParseInt(whole, w) || !ParseInt(frac, f) || w > 100)
        return false;
    out = static_cast<int>(w * 100 + f);
    return true;
}

// "5m", "36h", "2d", "300" (seconds).
bool ParseDuration(std::string s, long& out)
{
    long unit = 1;
    // A trailing letter picks the unit and is removed before the number is read: "36h" gives 36 *
    // 3600 = 129600. An unknown letter fails, and so does a letter alone, since no digits remain.
    if (!s.empty() && std::isalpha(static_cast<unsigned char>(s.back()))) {
        switch (std::tolower(static_cast<unsigned char>(s.back()))) {
        case 's': unit = 1; break;
        case 'm': unit = 60; break;
        case 'h': unit = 3600; break;
        case 'd': unit = 86400; break;
        case 'w': unit = 7 * 86400; break;
        default: return false;
        }
        s.pop_back();
    }
    long v = 0;
    if (!ParseInt(s, v))
        return false;
    out = v * unit;
    return true;
}

// Latency of a statistics row: "H:MM:SS", "M:SS" or "S".
bool ParseLatency(const std::string& s, long& out)
{
    std::vector<long> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = s.find(':', start);
        long v = 0;
        // On the last part colon is npos, so the count is huge and substr stops at the end of the
        // string. An empty part, as in "1::5", fails in ParseInt.
        if (!ParseInt(s.substr(start, colon - start), v))
            return false;
        parts.push_back(v);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() > 3)
        return false;
    out = 0;
    // Each further part moves the earlier ones up by a factor of 60: "1:02:03" runs through 1 and
    // 62 to 3723 seconds.
    for (long p : parts)
        out = out * 60 + p;
    return true;
}

// Recognizes an attribute line by its shape: four or more fields, an "@" in the second and 32 hex
// digits in the third. Other text gives nullopt, which lets KeyRing::Load offer it every line
// outside the key blocks.
std::optional<RemailerEntry> ParseAttributeLine(const std::string& line)
{
    std::vector<std::string> f = SplitBlanks(line);
    if (f.size() < 4 || !IsHex32(f[2]) || f[1].find('@') == std::string::npos)
        return std::nullopt;
    RemailerEntry e;
    e.name = Lower(f[0]);
    e.address = f[1];
    e.keyId = Lower(f[2]);
    e.version = f[3];
    std::size_t colon = e.version.find(':');
    if (colon != std::string::npos) {
        // "2:3.0" gives protocol 2. A prefix that is not a number gives -1, which Best refuses;
        // without a colon the field keeps its default.
        long p = 0;
        e.protocol = ParseInt(e.version.substr(0, colon), p) ? static_cast<int>(p) : -1;
    }
    std::vector<long> dates;
    for (std::size_t i = 4; i < f.size(); ++i) {
        // Capabilities are optional, so the fields are told apart by form: the first one that is
        // not a date, and comes before any date, is taken as the capabilities.
        if (auto d = ParseDay(f[i])) {
            dates.push_back(*d);
        } else if (dates.empty() && e.caps.empty()) {
            e.caps = f[i];
        }
    }
    // A single date is the creation day; with two or more, the first two bound the validity and
    // the rest are ignored.
    if (dates.size() == 1)
        e.created = dates[0];
    if (dates.size() >= 2) {
        e.validFrom = dates[0];
        e.expires = dates[1];
    }
    return e;
}

// "Sat 22 Dec 2007 14:50:04 GMT" -> seconds since the epoch.
std::optional<long> ParseUpdateTime(const std::string& text)
{
    static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    std::vector<std::string> f = SplitBlanks(text);
    if (f.size() < 5)
        return std::nullopt;
    long day = 0, year = 0, h = 0, m = 0, s = 0;
    int month = -1;
    for (int i = 0; i < 12; ++i)
        if (Lower(f[2]).substr(0, 3) == months[i])
            month = i + 1;
    if (month < 0 || !ParseInt(f[1], day) || !ParseInt(f[3], year) ||
        std::sscanf(f[4].c_str(), "%ld:%ld:%ld", &h, &m, &s) != 3)
        return std::nullopt;
    // A clock reading out of range is no time at all (and would overflow below).
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 60)
        return std::nullopt;
    if (year > 9999 || day < 1 || day > 31)
        return std::nullopt;
    std::tm utc{};
    utc.tm_year = int(year) - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = int(day);
    utc.tm_hour = int(h);
    utc.tm_min = int(m);
    utc.tm_sec = int(s);
    // GMT by the page's word: timegm, never the local zone; a day past the
    // month's end runs on into the next, as the day count does.
    return long(timegm(&utc));
}

// A statistics row, read from both ends: name, [address,] history, latency, uptime in per cent.
// The address column is "rlist.txt"'s; the history is at most 12 day marks, some of them blank.
bool ParseRow(const std::string& line, RemailerStats& st)
{
    // The last two fields are fixed as latency and uptime, and what lies between them and the name
    // is history. This copes with blank day marks, which split the history into a varying number
    // of fields. On failure st may be partly filled, so the caller must discard it.
    std::vector<std::string> f = SplitBlanks(line);
    if (f.size() < 3 || !std::isalpha(static_cast<unsigned char>(f[0][0])) || f.back().back() != '%' ||
        !ParsePercent(f.back(), st.uptime) || !ParseLatency(f[f.size() - 2], st.latency))
        return false;
    // History starts after the address when there is one. Three fields mean an entirely blank
    // history, and the loop below does not run.
    std::size_t first = f.size() > 3 && f[1].find('@') != std::string::npos ? 2 : 1, marks = 0;
    for (std::size_t i = first; i + 2 < f.size(); ++i) {
        if (f[i].find_first_not_of("#*+-._?") != std::string::npos)
            return false;
        marks += f[i].size();
    }
    return marks <= 12;
}

} // namespace

// A file that cannot be opened gives nullopt, an empty one an empty vector, so callers can tell
// them apart.
std::optional<std::vector<std::string>> ReadLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode leaves line ends as they are, so the CR of a CRLF file must be removed here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string Lower(std::string s)
{
    // The cast matters: std::tolower is undefined for negative values, which a plain char above
    // 127 can have.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s)
{
    std::size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<std::string> SplitBlanks(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        std::size_t j = i;
        while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])))
            ++j;
        // Trailing blanks leave j equal to i, and this test keeps an empty field out of the
        // result. Callers may therefore look at the first or last character of a field without
        // checking.
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

std::optional<long> ParseDay(const std::string& s)
{
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return std::nullopt;
    long y = 0, m = 0, d = 0;
    if (!ParseInt(s.substr(0, 4), y) || !ParseInt(s.substr(5, 2), m) || !ParseInt(s.substr(8, 2), d))
        return std::nullopt;
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    // Days from civil date (proleptic Gregorian).
    y -= m <= 2;
    // January and February count as the end of the previous year, which puts the leap day last.
    // For 1970-01-01 this gives y = 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
    // 135080 - 719468 is 0, the epoch.
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

MixConfig MixConfig::Load(const std::string& path)
{
    MixConfig c;
    auto lines = ReadLines(path);
    // A missing or unreadable configuration is not an error; the defaults stand.
    if (!lines)
        return c;
    int number = 0;
    for (const std::string& raw : *lines) {
        ++number;
        // A "#" begins a comment anywhere in the line, so a value cannot contain one.
        std::string line = Trim(raw.substr(0, raw.find('#')));
        if (line.empty())
            continue;
        std::size_t gap = line.find_first_of(" \t");
        std::string name = Lower(line.substr(0, gap));
        std::string value = gap == std::string::npos ? "" : Trim(line.substr(gap));
        long n = 0;
        int pct = 0;
        bool ok = true;
        // In the numeric branches the assignment follows the range test inside the && chain, so a
        // value is stored only once it has passed; the ", true" keeps a stored zero from counting
        // as failure. Text values are taken unchecked.
        if (name == "sendmail")
            c.sendmail = value;
        else if (name == "errlog")
            c.errlog = value;
        else if (name == "remail")
            c.remail = Lower(value);
        else if (name == "address")
            c.address = value;
        else if (name == "chain")
            c.chain = value;
        else if (name == "numcopies")
            ok = ParseInt(value, n) && n >= 1 && n <= 10 && ((c.numCopies = static_cast<int>(n)), true);
        else if (name == "distance")
            ok = ParseInt(value, n) && n <= 20 && ((c.distance = static_cast<int>(n)), true);
        else if (name == "minrel")
            ok = ParsePercent(value, pct) && ((c.minRel = pct), true);
        else if (name == "relfinal")
            ok = ParsePercent(value, pct) && ((c.relFinal = pct), true);
        else if (name == "minlat")
            ok = ParseDuration(value, c.minLat);
        else if (name == "maxlat")
            ok = ParseDuration(value, c.maxLat);
        else if (name == "indummyp")
            ok = ParseInt(value, n) && n <= 99 && ((c.inDummyP = static_cast<int>(n)), true);
        else if (name == "outdummyp")
            ok = ParseInt(value, n) && n <= 99 && ((c.outDummyP = static_cast<int>(n)), true);
        else if (name == "mailtonews")
            c.mailToNews = value;
        // Other names belong to the library or to remailer mode.
        if (!ok)
            ClientError("mix.cfg line " + std::to_string(number) + ": bad value for " + line.substr(0, gap));
    }
    return c;
}

// This is a case-sensitive substring search, so a flag that is part of a longer one also matches.
bool RemailerEntry::Has(const std::string& flag) const { return caps.find(flag) != std::string::npos; }

void KeyRing::Load(const std::string& pubringPath)
{
    auto lines = ReadLines(pubringPath);
    if (!lines)
        ClientError("cannot read pubring.mix: no remailer keys");
    // The index counts from zero and the message from one. ClientError throws, so loading stops at
    // the first damage and the code after a call can rely on the checked condition.
    auto damaged = [](std::size_t line, const std::string& why) {
        ClientError("pubring.mix is damaged (line " + std::to_string(line + 1) + "): " + why);
    };
    // Holds the latest attribute line until its key block arrives. A newer attribute line replaces
    // it, and it is cleared after use, so two key blocks can't share one.
    std::optional<RemailerEntry> pending;
    for (std::size_t i = 0; i < lines->size(); ++i) {
        const std::string line = Trim((*lines)[i]);
        if (line != "-----Begin Mix Key-----") {
            // Text outside key blocks is ignored, save attribute lines.
            if (auto e = ParseAttributeLine(line))
                pending = e;
            continue;
        }
        std::size_t begin = i;
        // The ID and length lines must both exist, since the two reads below advance i without a
        // further check.
        if (i + 2 >= lines->size())
            damaged(begin, "key block cut short");
        KeyBlock k;
        k.keyId = Lower(Trim((*lines)[++i]));
        long declared = 0;
        if (!IsHex32(k.keyId))
            damaged(i, "bad key ID in key block");
        if (!ParseInt(Trim((*lines)[++i]), declared))
            damaged(i, "bad key length");
        // The lines are joined without breaks because Base64Decode rejects any character outside
        // its alphabet.
        std::string b64;
        bool ended = false;
        while (++i < lines->size()) {
            std::string l = Trim((*lines)[i]);
            if (l == "-----End Mix Key-----") {
                ended = true;
                break;
            }
            b64 += l;
        }
        if (!ended)
            damaged(begin, "key block without end line");
        Bytes raw;
        if (!Base64Decode(b64, raw))
            damaged(begin, "key block is not valid Base64");
        if (raw.size() != static_cast<std::size_t>(declared))
            damaged(begin, "key block length does not match");
        if (raw.size() < 2)
            damaged(begin, "key block too short");
        k.length = raw.size();
        // The bit count is little-endian: bytes 00 04 give 1024. The size test above makes both
        // bytes readable.
        k.bits = raw[0] | (raw[1] << 8);
        // The expected size is 2 bytes of bit count plus 128 each for modulus and exponent. Other
        // blocks are still stored, so that Best can explain why they are unusable, but their ID is
        // not checked against the key.
        k.typeII = raw.size() == 258 && k.bits == 1024;
        if (!pending)
            damaged(begin, "key block without attribute line");
        if (pending->keyId != k.keyId)
            damaged(begin, "key IDs of attribute line and key block differ");
        if (k.typeII) {
            k.n.assign(raw.begin() + 2, raw.begin() + 130);
            k.e.assign(raw.begin() + 130, raw.end());
            // The key ID is the MD5 of modulus and exponent together, without the bit count. Hex
            // writes lower case, which is why the ID was lower-cased when read.
            Digest id = Md5(raw.data() + 2, 256);
            if (Hex(id.data(), id.size()) != k.keyId)
                damaged(begin, "key ID does not match the key");
        }
        Cleanse(raw.data(), raw.size());
        entries_.push_back(*pending);
        pending.reset();
        // A repeated key ID replaces the earlier block, while both attribute lines stay in
        // entries_.
        keys_[k.keyId] = std::move(k);
    }
}

// The result points into entries_, so another Load, which may move the elements, would invalidate
// it. The address is lower-cased only for the comparison, as the entry keeps its original
// spelling.
std::vector<const RemailerEntry*> KeyRing::Matches(const std::string& element) const
{
    std::string want = Lower(element);
    std::vector<const RemailerEntry*> found;
    for (const RemailerEntry& e : entries_)
        if (e.name == want || Lower(e.address) == want)
            found.push_back(&e);
    return found;
}

// Filters the candidates by key, protocol and date, then keeps the newest. When none passes, why
// holds the reason of the last one refused; a null why skips the messages.
std::optional<Remailer> KeyRing::Best(const std::vector<const RemailerEntry*>& found, long today,
                                      std::string* why) const
{
    std::optional<Remailer> best;
    long bestDay = -1;
    for (const RemailerEntry* e : found) {
        auto k = keys_.find(e->keyId);
        if (k == keys_.end()) {
            if (why)
                *why = "no key for it in pubring.mix";
            continue;
        }
        if (!k->second.typeII) {
            if (why)
                *why = "its key is not a type II key (" + std::to_string(k->second.bits) + "-bit, " +
                    std::to_string(k->second.length) + "-byte block)";
            continue;
        }
        if (e->protocol != 2) {
            if (why)
                *why = "it speaks another protocol than type II (version " + e->version + ")";
            continue;
        }
        // The expiry day itself is excluded: with 2008-01-01 the last usable day is 2007-12-31. A
        // missing date sets no limit on that side.
        if ((e->validFrom && today < *e->validFrom) || (e->expires && today >= *e->expires)) {
            if (why)
                *why = "its key has expired or is not yet valid";
            continue;
        }
        // Entries with no start or creation date count as day 0 and lose to any entry dated after
        // 1970-01-01.
        long day = e->validFrom ? *e->validFrom : e->created ? *e->created : 0;
        // The newest key wins; ties go to the later entry.
        if (!best || day >= bestDay) {
            // The entry is copied, but the key is a pointer into keys_, so the result must not
            // outlive this keyring.
            best = Remailer{*e, &k->second};
            bestDay = day;
        }
    }
    return best;
}

Remailer KeyRing::Resolve(const std::string& element, long today) const
{
    auto found = Matches(element);
    if (found.empty())
        ClientError("unknown remailer: " + element);
    std::string why;
    auto best = Best(found, today, &why);
    if (!best)
        ClientError("no usable key for remailer " + element + ": " + why);
    return *best;
}

// Makes the same choice as Resolve without throwing, for callers that can do without this
// remailer: an unknown name and an unusable key both give nullopt.
std::optional<Remailer> KeyRing::Usable(const std::string& name, long today) const
{
    return Best(Matches(name), today, nullptr);
}

// A remailer with several keys has several entries, and the set lists its name once.
std::set<std::string> KeyRing::Names() const
{
    std::set<std::string> names;
    for (const auto& e : entries_)
        names.insert(e.name);
    return names;
}

void Statistics::Read(const std::vector<std::string>& lines, bool withRows)
{
    // Both flags carry over from line to line: inBroken says whether a pair in parentheses counts,
    // sawRow whether the table has begun.
    bool inBroken = false, sawRow = false;
    auto read = [&](const std::string& line) {
        if (line.empty())
            return;
        const std::string lower = Lower(line);
        // A line ending in a colon is a heading. It opens the list of broken chains only if it is
        // that exact heading, and otherwise closes it, so pairs under other headings are ignored.
        if (line.back() == ':') {
            inBroken = lower == "broken type-ii remailer chains:";
            return;
        }
        if (line.front() == '(' && line.back() == ')') {
            std::vector<std::string> f = SplitBlanks(line.substr(1, line.size() - 2));
            if (inBroken && f.size() == 2)
                broken_.insert({Lower(f[0]), Lower(f[1])});
            return;
        }
        // Other text ends the list too, whereas blank lines and pairs leave it open.
        inBroken = false;
        if (lower.rfind("last update:", 0) == 0) {
            // The first readable date wins, even across files; one that fails to parse leaves the
            // place free for a later line.
            if (!lastUpdate_)
                lastUpdate_ = ParseUpdateTime(line.substr(12));
            return;
        }
        // A fresh record for each line keeps what a refused line left behind out of the next row.
        RemailerStats st;
        if (!ParseRow(line, st))
            return;
        // Without withRows the row is not stored, but it still sets sawRow, so the end of the
        // table is recognized.
        if (withRows)
            rows_[lower.substr(0, lower.find_first_of(" \t"))] = st;
        sawRow = true;
    };
    for (const std::string& raw : lines) {
        std::string line = Trim(raw);
        // The tags may share a line with the text they enclose.
        if (Lower(line).rfind("<pre>", 0) == 0)
            line = Trim(line.substr(5));
        // Text before a closing tag on the same line is still read, so a last row sharing its line
        // with the tag is not lost.
        const std::size_t close = Lower(line).find("</pre");
        read(close == std::string::npos ? line : Trim(line.substr(0, close)));
        // A page may hold more than one <PRE> block; the one with the table ends the file.
        if (close != std::string::npos && sawRow)
            break;
    }
}

// Each file is optional. The first list is read first, so its update time takes precedence; the
// second adds only broken chains and, if still needed, the time.
void Statistics::Load(const std::string& mlistPath, const std::string& rlistPath, const std::string& starexPath)
{
    if (auto lines = ReadLines(mlistPath))
        Read(*lines, true);
    if (auto lines = ReadLines(rlistPath))
        Read(*lines, false);
    if (auto lines = ReadLines(starexPath))
        for (const std::string& l : *lines) {
            std::string name = Lower(Trim(l.substr(0, l.find('#'))));
            if (!name.empty())
                starex_.insert(name);
        }
}

// The name must already be in lower case. Null means no statistics are known, and the pointer
// refers to the stored row.
const RemailerStats* Statistics::Row(const std::string& name) const
{
    auto it = rows_.find(name);
    return it == rows_.end() ? nullptr : &it->second;
}

// A stored "*" stands for any remailer on its side: the pair (* b) makes every hop into b broken.
// Both arguments must be in lower case, as the stored pairs are.
bool Statistics::Broken(const std::string& from, const std::string& to) const
{
    return broken_.count({from, to}) || broken_.count({"*", to}) || broken_.count({from, "*"});
}

} // namespace outside::mix
