/*
 * Turns one message file into Mixmaster packets and leaves them as mails in the pool directory.
 * RunClient calls Run, which reads the settings and the command line, settles the chain and the
 * final hop, encodes the message, cuts it into chunks and builds one packet for each chunk and
 * copy. An Environment carries settings, keys and statistics through these steps. Mails gather in
 * a PoolWriter under temporary names and get their pool names together at the end, so a failure on
 * the way leaves no part of a message to be sent. Errors travel as exceptions up to RunClient,
 * which prints and logs them and picks the exit code.
 */
#include "MixClient.h"

#include "MixCrypto.h"
#include "MixError.h"
#include "MixFiles.h"
#include "MixPacket.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace outside::mix {

namespace {

// An empty optional means the option was not given, so Run can fall back to the message's Chain:
// line or to mix.cfg.
struct Options {
    std::optional<int> copies;
    std::optional<std::string> chain;
    std::string file;
};

// The caller passes the exit code because the same text may come from the command line or from a
// Chain: value.
int ParseCopies(const std::string& text, ExitCode code)
{
    // At most three digits reach stoi, so it can neither overflow nor meet a sign: "1000" and "-1"
    // stop here, while "11" and "0" fail the range test below.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        throw MixError(code, "bad number of copies: " + text);
    int n = std::stoi(text);
    if (n < 1 || n > 10)
        throw MixError(code, "the number of copies must lie between 1 and 10: " + text);
    return n;
}

// Accepts "-c3" as well as "-c 3", and the last of a repeated option wins. The first element is
// already an argument, not the program name.
Options ParseOptions(const std::vector<std::string>& args)
{
    Options o;
    bool haveFile = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("-c", 0) == 0 || a.rfind("-l", 0) == 0) {
            std::string value = a.size() > 2 ? a.substr(2) : "";
            if (a.size() == 2) {
                if (i + 1 >= args.size())
                    CommandLineError("option " + a + " needs a value");
                // The next argument is taken as the value whatever it looks like, and the ++ keeps
                // the loop from reading it again as a file name.
                value = args[++i];
            }
            if (a[1] == 'c')
                o.copies = ParseCopies(value, ExitCommandLine);
            else
                o.chain = value;
        } else if (a.size() > 1 && a[0] == '-') {
            CommandLineError("unknown option: " + a);
        } else if (haveFile) {
            CommandLineError("more than one message file: " + a);
        } else {
            o.file = a;
            haveFile = true;
        }
    }
    if (!haveFile)
        CommandLineError("usage: mix [-c copies] [-l chain] file");
    return o;
}

// Chain elements in travel order; "*" is a random hop.
std::vector<std::string> SplitChain(const std::string& chain, ExitCode code)
{
    // The unsigned type matters: with a signed char, bytes above 127 would be negative and count
    // as control characters.
    for (unsigned char c : chain)
        if (c == '"' || c < 32 || c == 127)
            throw MixError(code, "the chain holds a double quote or a control character");
    std::vector<std::string> hops;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = chain.find(',', start);
        // The piece up to the comma, or the rest when there is none: "a, b" gives "a" and "b". An
        // empty chain, a doubled comma and a trailing comma all yield an empty name and are
        // refused.
        std::string hop = Trim(chain.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (hop.empty())
            throw MixError(code, "empty remailer name in chain: " + chain);
        hops.push_back(hop);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (hops.size() > kMaxHops)
        throw MixError(code, "a chain has at most 20 remailers");
    return hops;
}

// "a,b; copies=3" -> chain and copies, as a Chain: header or CHAIN gives them.
std::pair<std::string, std::optional<int>> SplitChainValue(const std::string& value)
{
    std::size_t semi = value.find(';');
    std::string chain = Trim(value.substr(0, semi));
    std::optional<int> copies;
    if (semi != std::string::npos) {
        std::string rest = Trim(value.substr(semi + 1));
        std::size_t eq = rest.find('=');
        // Any other text after the semicolon is ignored without a message; a "copies" value that
        // is no valid number still stops the run.
        if (eq != std::string::npos && Lower(Trim(rest.substr(0, eq))) == "copies")
            copies = ParseCopies(Trim(rest.substr(eq + 1)), ExitClient);
    }
    return {chain, copies};
}

// Filled step by step by Run, but owned by RunClient, so the directory and the error log's name
// are still at hand after Run has thrown.
struct Environment {
    std::string dir;
    MixConfig config;
    KeyRing keys;
    Statistics stats;
    bool statsLoaded = false;
    long today = 0;
    std::time_t now = 0;
};

// An absolute name is kept as it is; "mlist.txt" in "/home/mix" becomes "/home/mix/mlist.txt".
std::string PathIn(const std::string& dir, const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return name;
    return dir + "/" + name;
}

// Reads the statistics at first need, so a chain of named remailers without dummies never touches
// these files. env.now must be set before, as the age is measured against it.
void LoadStatistics(Environment& env, std::ostream& out)
{
    if (env.statsLoaded)
        return;
    env.stats.Load(PathIn(env.dir, "mlist.txt"), PathIn(env.dir, "rlist.txt"), PathIn(env.dir, "starex.txt"));
    env.statsLoaded = true;
    if (auto t = env.stats.LastUpdate()) {
        if (env.now - *t > 86400)
            out << "Warning: the remailer statistics (mlist.txt) are more than a day old\n";
        // An hour of difference between clocks is let pass without a warning.
        if (*t > env.now + 3600)
            out << "Warning: the remailer statistics (mlist.txt) are dated in the future\n";
    }
}

// A random remailer for position pos; the set positions of hops are fixed.
std::optional<Remailer> PickRandom(const Environment& env, const std::vector<std::optional<Remailer>>& hops,
                                   std::size_t pos, bool usenet)
{
    // The final hop has its own reliability limit and must meet the flag tests further down.
    const bool final = pos + 1 == hops.size();
    std::vector<Remailer> candidates;
    for (const std::string& name : env.keys.Names()) {
        const RemailerStats* row = env.stats.Row(name);
        if (!row || env.stats.Excluded(name))
            continue;
        if (row->uptime < (final ? env.config.relFinal : env.config.minRel))
            continue;
        if (row->latency < env.config.minLat || row->latency > env.config.maxLat)
            continue;
        bool tooNear = false;
        for (std::size_t q = 0; q < hops.size(); ++q) {
            std::size_t d = q > pos ? q - pos : pos - q;
            // With distance 2, a remailer at position 0 may not return at positions 1 or 2, but
            // may at 3. Positions still empty do not count, so the result depends on the order in
            // which the hops are filled.
            if (q != pos && d <= static_cast<std::size_t>(env.config.distance) && hops[q] &&
                hops[q]->entry.name == name)
                tooNear = true;
        }
        if (tooNear)
            continue;
        // Broken is asked in travel order, sender first, for the link into this position and then
        // for the link out of it.
        if (pos > 0 && hops[pos - 1] && env.stats.Broken(hops[pos - 1]->entry.name, name))
            continue;
        if (!final && hops[pos + 1] && env.stats.Broken(name, hops[pos + 1]->entry.name))
            continue;
        auto r = env.keys.Usable(name, env.today);
        if (!r)
            continue;
        if (final && r->entry.Has("M"))
            continue;
        // Either flag is enough; Run applies the same test to a final hop named by the user.
        if (final && usenet && !r->entry.Has("Nm") && !r->entry.Has("Np"))
            continue;
        candidates.push_back(*r);
    }
    // No candidate is an ordinary result, and it must be caught before a draw from zero choices.
    if (candidates.empty())
        return std::nullopt;
    return candidates[RandomBelow(static_cast<std::uint32_t>(candidates.size()))];
}

// For a chain of four, position 0 gives "hop 1" and position 3 gives "the final hop".
std::string Ordinal(std::size_t pos, std::size_t count)
{
    return pos + 1 == count ? "the final hop" : "hop " + std::to_string(pos + 1);
}

// Fills every "*" but the final one (already set); fails with the position when none is left.
std::vector<Remailer> CompleteChain(const Environment& env, std::vector<std::optional<Remailer>> hops, bool strict)
{
    // Works from the end backwards, so the hop after p is known when p is drawn and the link to it
    // can be tested. Since hops is a copy, each call draws anew from the same pattern and packets
    // of one message can take different routes.
    for (std::size_t p = hops.size(); p-- > 0;) {
        if (hops[p])
            continue;
        auto r = PickRandom(env, hops, p, false);
        if (!r) {
            // Dummies ask without strict and give up quietly; a real message must not be dropped
            // that way.
            if (!strict)
                return {};
            ClientError("no eligible remailer for the random " + Ordinal(p, hops.size()) + " (\"*\")");
        }
        hops[p] = *r;
    }
    std::vector<Remailer> out;
    for (auto& h : hops)
        out.push_back(*h);
    return out;
}

// Eight random bytes become 16 digits, high half first: the byte 63 gives "3f".
std::string HexName()
{
    unsigned char b[8];
    RandomFill(b, sizeof b);
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Finished mails, written under temporary names until every one is complete.
class PoolWriter {
public:
    explicit PoolWriter(std::string poolDir) : pool_(std::move(poolDir)) {}
    // Temporary files go in any case; the final names go only if Commit did not finish. An
    // exception thrown in Run therefore takes back all mails of the run, also those Commit had
    // already named.
    ~PoolWriter()
    {
        for (const std::string& t : temps_)
            unlink(t.c_str());
        if (!committed_)
            for (const std::string& f : finals_)
                unlink(f.c_str());
    }

    void Add(const std::string& mail)
    {
        if (temps_.empty()) {
            // A directory that already exists is the normal case, not an error.
            if (mkdir(pool_.c_str(), 0700) != 0 && errno != EEXIST)
                Fail("cannot create the pool directory");
        }
        for (int attempt = 0;; ++attempt) {
            // mix_send picks up names that begin with "m", so a mail under a "t" name is not sent
            // while it is being written.
            std::string name = pool_ + "/t" + HexName();
            int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                // O_EXCL refuses a name in use; a new one is drawn up to ten times before giving
                // up.
                if (errno == EEXIST && attempt < 10)
                    continue;
                Fail("cannot create a pool file");
            }
            // Noted before the first write, so the destructor also removes a half-written file.
            temps_.push_back(name);
            std::size_t done = 0;
            // write may take less than asked: of 1000 bytes it may store 600, and the next round
            // sends the other 400.
            while (done < mail.size()) {
                ssize_t n = write(fd, mail.data() + done, mail.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    close(fd);
                    Fail("cannot write a pool file");
                }
                done += static_cast<std::size_t>(n);
            }
            // Some file systems report a failed write only at close, so the mail counts as stored
            // only after this.
            if (close(fd) != 0)
                Fail("cannot write a pool file");
            return;
        }
    }

    // Gives every mail its pool name "m..."; link() never replaces an existing file.
    void Commit()
    {
        for (std::size_t i = 0; i < temps_.size(); ++i) {
            for (int attempt = 0;; ++attempt) {
                std::string name = pool_ + "/m" + HexName();
                if (link(temps_[i].c_str(), name.c_str()) == 0) {
                    // Noted at once, so that a failure at a later mail also takes this name back.
                    finals_.push_back(name);
                    break;
                }
                if (errno != EEXIST || attempt >= 10)
                    Fail("cannot name a pool file");
            }
        }
        // The link has given each file a second name, so removing the "t" name leaves the mail in
        // place under "m".
        for (const std::string& t : temps_)
            unlink(t.c_str());
        temps_.clear();
        committed_ = true;
    }

    std::size_t Count() const { return temps_.size() + finals_.size(); }

private:
    // Throws with the text of errno; as the exception leaves Run, the destructor clears the files.
    [[noreturn]] void Fail(const std::string& what)
    {
        ClientError(what + " in " + pool_ + ": " + std::strerror(errno));
    }
    std::string pool_;
    std::vector<std::string> temps_, finals_;
    bool committed_ = false;
};

std::string Mail(const Environment& env, const std::string& firstHop, const Bytes& packet)
{
    // Line 0 is disposable: the caller puts its own sender and host lines in its place.
    std::string mail = env.config.address.empty() ? "From:\n" : "From: " + env.config.address + "\n";
    mail += "To: " + firstHop + "\n\n";
    mail += Armour(packet);
    return mail;
}

std::string ReadMessageFile(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        CommandLineError("cannot read the message file " + path + ": " + std::strerror(errno));
    // Refusing a pipe or device here also keeps the open below from waiting for a writer.
    if (!S_ISREG(st.st_mode))
        CommandLineError("the message file " + path + " is not a regular file");
    // Headers may add to the payload limit, but not without bound.
    if (st.st_size > static_cast<off_t>(kMaxPayload + 65536))
        ClientError("message too large: " + std::to_string(st.st_size) + " bytes");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        CommandLineError("cannot read the message file " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Dummy messages, each to "null:" through four random hops; while a draw is below percent, one more.
void AddDummies(Environment& env, PoolWriter& pool, std::ostream& out, int percent)
{
    int count = 0;
    // With percent 10, one dummy or more comes in 1 run of 10, and two or more in 1 of 100. Zero
    // gives none, and 100 runs to the limit of 20.
    while (count < 20 && static_cast<int>(RandomBelow(100)) < percent)
        ++count;
    for (int i = 0; i < count; ++i) {
        LoadStatistics(env, out);
        std::vector<std::optional<Remailer>> hops(4);
        hops[3] = PickRandom(env, hops, 3, false);
        // Having no remailer for a dummy is no reason to fail the real message, so the rest are
        // left out.
        if (!hops[3])
            return;
        std::vector<Remailer> chain = CompleteChain(env, hops, false);
        if (chain.empty())
            return;
        // One destination, filled with zeros to the fixed field size, then a count of zero header
        // lines, then up to 2047 random bytes as the body.
        Bytes payload{1};
        const std::string null = "null:";
        payload.insert(payload.end(), null.begin(), null.end());
        payload.insert(payload.end(), kFieldSize - null.size(), 0);
        payload.push_back(0);
        Bytes junk = RandomBytes(RandomBelow(2048));
        payload.insert(payload.end(), junk.begin(), junk.end());
        FinalPart final;
        RandomFill(final.packetId.data(), 16);
        RandomFill(final.messageId.data(), 16);
        Bytes packet = BuildPacket(chain, PlainBody(payload.data(), payload.size()), final, env.today);
        pool.Add(Mail(env, chain.front().entry.address, packet));
    }
}

// Runs while another error is being reported, so its own failures stay silent.
void AppendErrorLog(const Environment& env, const std::string& text)
{
    if (env.dir.empty() || env.config.errlog.empty())
        return;
    std::string path = PathIn(env.dir, env.config.errlog);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string line = std::string(stamp) + " Error: " + text + "\n";
    // The line goes out in a single appending write, so that lines of other processes do not land
    // inside it.
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

int Run(const std::vector<std::string>& args, Environment& env, std::ostream& out)
{
    env.dir = MixDirectory();
    // Loaded before the arguments are parsed, so that command line errors also reach the
    // configured error log.
    env.config = MixConfig::Load(PathIn(env.dir, "mix.cfg"));
    Options opt = ParseOptions(args);
    if (env.config.remail != "n" && env.config.remail != "no")
        ClientError("this client does not run as a remailer: set REMAIL n in mix.cfg");
    env.now = std::time(nullptr);
    env.today = static_cast<long>(env.now / 86400);

    ParsedMessage message = ParseMessage(ReadMessageFile(opt.file));
    for (const std::string& w : message.warnings)
        out << w << "\n";

    // The command line first, then a Chain: line of the message, then mix.cfg.
    std::string chainText;
    std::optional<int> copies = opt.copies;
    ExitCode chainCode = ExitCommandLine;
    if (opt.chain && !Trim(*opt.chain).empty()) {
        chainText = *opt.chain;
    } else {
        // A Chain: line replaces the CHAIN setting as a whole. "; copies=2" names no hops, so it
        // means four random hops and two copies, unless -c gave another number.
        auto [chain, c] = SplitChainValue(message.chain ? *message.chain : env.config.chain);
        chainText = chain.empty() ? "*,*,*,*" : chain;
        if (!copies)
            copies = c;
        chainCode = ExitClient;
    }
    std::vector<std::string> elements = SplitChain(chainText, chainCode);
    int numCopies = copies ? *copies : env.config.numCopies;

    env.keys.Load(PathIn(env.dir, "pubring.mix"));
    // Named hops are set here and stay; random ones stay empty and are drawn later, so this vector
    // is the pattern for all packets.
    std::vector<std::optional<Remailer>> fixed(elements.size());
    bool anyRandom = false;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i] == "*")
            anyRandom = true;
        else
            fixed[i] = env.keys.Resolve(elements[i], env.today);
    }
    if (anyRandom) {
        LoadStatistics(env, out);
        if (!env.stats.HaveRows())
            ClientError("no reliable remailers: a random hop (\"*\") needs the statistics in mlist.txt");
    }

    // The final hop is shared by every packet and copy of the message.
    const bool usenet = message.newsgroups.has_value();
    std::string gateway;
    if (!fixed.back()) {
        // Drawn before the payload is built, because both the gateway and the encoding depend on
        // the final hop.
        fixed.back() = PickRandom(env, fixed, fixed.size() - 1, usenet);
        if (!fixed.back())
            ClientError(std::string("no eligible remailer for the random final hop (\"*\")") +
                        (usenet ? " that posts to Usenet" : ""));
    } else if (usenet && !fixed.back()->entry.Has("Nm") && !fixed.back()->entry.Has("Np")) {
        if (env.config.mailToNews.empty())
            ClientError("remailer " + fixed.back()->entry.name + " does not post to Usenet and MAILtoNEWS is not set");
        gateway = env.config.mailToNews;
    }

    Bytes payload = EncodePayload(message, gateway, fixed.back()->entry.Has("C"));
    // The plain text is wiped as soon as it is encoded; the encoded payload and each body follow
    // when they are no longer needed.
    Cleanse(message.body.data(), message.body.size());
    // Rounds up: kChunkData bytes fill one chunk, and one byte more makes two. An empty payload
    // still gives one packet.
    const std::size_t chunks = payload.empty() ? 1 : (payload.size() + kChunkData - 1) / kChunkData;

    PoolWriter pool(PathIn(env.dir, "pool"));
    FinalPart final;
    // One message ID for all chunks ties them together, while the packet ID changes with each
    // chunk.
    RandomFill(final.messageId.data(), 16);
    final.chunks = static_cast<int>(chunks);
    for (std::size_t c = 0; c < chunks; ++c) {
        // Copies of one chunk share the final packet ID, so the exit's replay check keeps one.
        RandomFill(final.packetId.data(), 16);
        final.chunk = static_cast<int>(c + 1);
        // The last chunk takes what is left, so len never runs past the payload.
        std::size_t off = c * kChunkData, len = std::min(kChunkData, payload.size() - off);
        Bytes body = PlainBody(payload.data() + off, len);
        for (int k = 0; k < numCopies; ++k) {
            // Each copy gets newly drawn middle hops but ends at the same final hop.
            std::vector<Remailer> chain = CompleteChain(env, fixed, true);
            Bytes packet = BuildPacket(chain, body, final, env.today);
            pool.Add(Mail(env, chain.front().entry.address, packet));
        }
        Cleanse(body.data(), body.size());
    }
    Cleanse(payload.data(), payload.size());
    // Counted before the dummies join: two chunks in three copies make 6 mails.
    std::size_t mails = pool.Count();
    AddDummies(env, pool, out, env.config.inDummyP);
    // The client's pool is sent right after every run, so the send's dummies join it here.
    AddDummies(env, pool, out, env.config.outDummyP);
    std::size_t dummies = pool.Count() - mails;
    // Comes after the last Add, so the message and its dummies appear in the pool together or not
    // at all.
    pool.Commit();

    // Shows the chain as it was asked for, with "*" kept, not the remailers that were drawn.
    out << "Chain: " << chainText << "\n";
    out << "Message in " << chunks << (chunks == 1 ? " packet" : " packets") << ", " << numCopies
        << (numCopies == 1 ? " copy" : " copies") << ": " << mails << (mails == 1 ? " mail" : " mails")
        << " added to the pool";
    if (dummies)
        out << " with " << dummies << (dummies == 1 ? " dummy" : " dummies");
    out << ".\n";
    return ExitOk;
}

} // namespace

// MIXPATH wins if it is not empty; otherwise the directory of the running program is used, and "."
// if that cannot be found.
std::string MixDirectory()
{
    const char* env = std::getenv("MIXPATH");
    std::string dir;
    if (env && *env) {
        dir = env;
    } else {
        char buf[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) {
            // readlink adds no end mark, so the length it returned must be used.
            dir.assign(buf, static_cast<std::size_t>(n));
            dir = dir.substr(0, dir.rfind('/'));
        }
        if (dir.empty())
            dir = ".";
    }
    // "/mix//" becomes "/mix", but a lone "/" is kept.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

int RunClient(const std::vector<std::string>& args, std::ostream& out)
{
    Environment env;
    try {
        return Run(args, env, out);
    } catch (const MixError& e) {
        // A MixError brings its own exit code; other exceptions, such as running out of memory,
        // end as ExitClient below.
        out << "Error: " << e.what() << "\n";
        AppendErrorLog(env, e.what());
        return e.Code();
    } catch (const std::exception& e) {
        out << "Error: " << e.what() << "\n";
        AppendErrorLog(env, e.what());
        return ExitClient;
    }
}

} // namespace outside::mix
