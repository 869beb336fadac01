// Keyring files cut into key blocks, the key database over them, and where
// the keyrings are.
#include "pgpplugin/Pgp.h"
#include "pgpplugin/PgpInternal.h"

#include "core/Mixmaster.h"
#include "core/Version.h"
#include "platform/ByteText.h"
#include "platform/Secrets.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pgpplugin {

namespace {

void Box(const std::string& text, const char* caption) { platform::CoreMessageBox(text, caption, platform::MB_OK); }

} // namespace

using internal::Buffer;
using internal::Line;

// Fills bytes only when the library read returns 0. A return of 1 is passed on as 0 with bytes
// left empty; other codes go through unchanged. -3 means no library buffer could be made, -2 that
// the path is missing or not a regular file.
int ReadKeyringFile(const std::string& file, std::string& bytes)
{
    bytes.clear();
    Buffer b;
    if (b.b == nullptr)
        return -3;
    // A directory or a pipe under a keyring's name is no keyring.
    struct stat st {};
    // stat follows links, so a link to a regular keyring file is accepted.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -2;
    b.b->sensitive = 1; // secret rings pass through here
    const int r = core::BufReadFile(b.b, file, false);
    if (r == 0)
        bytes = core::BufText(b.b);
    return r == 1 ? 0 : r;
}

// The length test comes first, which keeps the two byte reads and the substr inside the data.
bool IsKeybox(std::string_view data)
{
    // The first blob of a keybox is its header: type 1, version 1, "KBXf".
    return data.size() >= 32 && data[4] == 1 && data[5] == 1 && data.substr(8, 4) == "KBXf";
}

// Sorts the file by content, not by name: kind 2 is a keybox, whose bytes are dropped, 0 is binary
// packets taken as they are, otherwise ArmorDecode sets the kind, with its 0 turned into -1 so
// that it cannot pass for binary. A read result of -1 is not an error here and goes on with empty
// bytes.
int KeyringOpen(const std::string& file, TKeyring& ring)
{
    ring = TKeyring{};
    ring.file = file;
    std::string bytes;
    const int r = ReadKeyringFile(file, bytes);
    if (r < -1)
        return r;
    if (IsKeybox(bytes)) {
        ring.kind = 2;
        platform::BurnString(bytes);
    } else if (IsBinaryPacket(bytes)) {
        ring.data = std::move(bytes);
        ring.kind = 0;
    } else {
        ring.kind = ArmorDecode(bytes, ring.data);
        if (ring.kind == 0)
            ring.kind = -1;
    }
    return 0;
}

// Collects packets until the next one with tag 5 or 6. For tags 6, 13, 2, 6, 13 the first call
// returns the first three and leaves ring.pos at the second 6; the next call returns the last two,
// and the one after that -1.
int KeyringNextKey(TKeyring& ring, std::string& block)
{
    block.clear();
    int packets = 0;
    bool second = false; // a packet after the key was read (appended or the next key)
    for (;;) {
        size_t pos = ring.pos;
        int tag = 0;
        uint32_t length = 0;
        if (ReadPacketHeader(ring.data, pos, tag, length) != 0)
            break;
        if (packets > 0) {
            second = true;
            if (tag == 5 || tag == 6)
                break; // the next key's packet stays for the next call
        }
        std::string body;
        if (!PacketBody(ring.data, pos, length, body)) {
            // Whole packets read before the cut one are still returned as a block; the position at
            // the end makes the next call return -1.
            ring.pos = ring.data.size(); // a cut packet ends the keyring
            break;
        }
        ring.pos = pos;
        // The header is written anew from the tag and the body size, so the block need not match
        // the file's own header bytes.
        block += WritePacketHeader(tag, body.size());
        block += body;
        ++packets;
    }
    if (packets == 0 || !second) {
        // A lone packet at the end is no key; anything unreadable ends it.
        ring.pos = ring.data.size();
        block.clear();
        return -1;
    }
    return 0;
}

// Burns the data before the reset, since a ring may hold secret keys.
void KeyringClose(TKeyring& ring)
{
    platform::BurnString(ring.data);
    ring = TKeyring{};
}

// Public files are read first, because a secret key can only be attached to a public key already
// listed. Names are separated by LF and empty ones skipped, so a caller may join in a keyring that
// was not found.
TPgpDb::TPgpDb(std::string_view publicFiles, std::string_view secretFiles)
{
    for (const bool secret : {false, true}) {
        const std::string_view files = secret ? secretFiles : publicFiles;
        size_t pos = 0;
        while (pos < files.size()) {
            const std::string name(Line(files, pos));
            if (!name.empty())
                AddFile(name, secret);
        }
    }
}

// Failures are shown to the user and skipped, never passed to the caller: a bad file adds nothing,
// a bad block does not stop the blocks after it.
void TPgpDb::AddFile(const std::string& file, bool secret)
{
    TKeyring ring;
    const int opened = KeyringOpen(file, ring);
    if (opened == -3)
        return; // without the library no keyring can be read
    if (opened != 0) {
        Box("Unable to open the keyring '" + file + "'!", "PGP key Error");
        return;
    }
    if (ring.kind == 2) {
        Box("The keyring '" + file +
                "' is a GnuPG keybox, which cannot be read here. Export the keys into a "
                "keyring file:\n\n" +
                (secret ? "gpg --export-secret-keys > secring.pgp" : "gpg --export > pubring.pgp"),
            "PGP key Error");
        KeyringClose(ring);
        return;
    }
    bool noId = false;
    std::string block;
    while (KeyringNextKey(ring, block) == 0) {
        auto key = std::make_unique<TPgpKey>(std::move(block), file);
        const int type = key->KeyType();
        if (type != 5 && type != 6) {
            // A block that starts with no key packet has no key ID either.
            Box("The pgp key '' is corrupted. It \nidentifies itseld as neither a public nor secret key!",
                "PGP key Error");
            continue;
        }
        // Only noted here and reported once after the loop, so a ring with many such keys does not
        // open a box for each.
        if (!key->ComputeKeyId()) {
            noId = true;
            continue;
        }
        const std::string& id = key->KeyIdText();
        TPgpKey* listed = FindKeyById(id);
        switch (type) {
        case 6:
            // The first copy of a key wins and later ones are dropped silently, so the order of
            // the files decides. byId_ and next_ hold plain pointers, which stay valid because
            // moving the unique_ptr into keys_ does not move the key itself.
            if (listed == nullptr) {
                if (!keys_.empty())
                    keys_.back()->next_ = key.get();
                byId_[id] = key.get();
                keys_.push_back(std::move(key));
            }
            break;
        case 5:
            if (listed == nullptr || listed->HasSecretKey())
                Box("Your pgp keyrings are out of sync. The secret \nkey, '" + id +
                        "', does not have a corresponding \npublic key!",
                    "PGP key Error");
            else
                listed->SetSecretKey(std::move(key));
            break;
        }
    }
    if (noId)
        Box("Some keys in the keyring '" + file + "' are of a kind that cannot be read and were left out.",
            "PGP key Error");
    KeyringClose(ring);
}

TPgpKey* TPgpDb::FindKeyById(std::string_view keyIdText) const
{
    const auto found = byId_.find(std::string(keyIdText));
    return found == byId_.end() ? nullptr : found->second;
}

TPgpKey* TPgpDb::FirstKey() const { return keys_.empty() ? nullptr : keys_.front().get(); }

TPgpKey* TPgpDb::NextKey(const TPgpKey* key) const { return key == nullptr ? nullptr : key->next_; }

// Writes only the blocks of the listed keys; secret keys attached to them are not included. O_EXCL
// makes it fail when the file already exists, so the caller has to clear the name first.
bool TPgpDb::DumpKeys(const std::string& file) const
{
    const int fd = platform::OpenPrivateFile(file, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0)
        return false;
    bool ok = true;
    for (const auto& k : keys_) {
        const std::string& b = k->Block();
        size_t done = 0;
        // write may take fewer bytes than asked: of 1000 bytes, 600 may go first and the other 400
        // on the next turn. After an error ok stays false and no further key is written.
        while (ok && done < b.size()) {
            const ssize_t n = ::write(fd, b.data() + done, b.size() - done);
            if (n <= 0)
                ok = false;
            else
                done += static_cast<size_t>(n);
        }
    }
    // A write error may only show up at close, so its result counts too.
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

// An unset or empty PGPPATH falls back to the program directory. The slash is added because
// callers append bare file names; an empty directory gets none, or the names would point to the
// root.
std::string PgpKeyDir()
{
    const char* env = std::getenv("PGPPATH");
    std::string dir = env != nullptr && *env != 0 ? std::string(env) : core::ProgramDir();
    if (!dir.empty() && dir.back() != '/')
        dir.push_back('/');
    return dir;
}

// The .pgp name wins when both exist. If neither does, the user is told and an empty name
// returned, which TPgpDb skips.
std::string FindPublicKeyring()
{
    const std::string dir = PgpKeyDir();
    for (const char* name : {"pubring.pgp", "pubring.pkr"})
        if (platform::FileExists(dir + name))
            return dir + name;
    Box("Unable to locate public keyring!", "PGP Error");
    return {};
}

std::string FindSecretKeyring()
{
    const std::string dir = PgpKeyDir();
    for (const char* name : {"secring.pgp", "secring.skr"})
        if (platform::FileExists(dir + name))
            return dir + name;
    Box("Unable to locate secret keyring!", "PGP Error");
    return {};
}

// Unlike the other two lookups this one shows no box: a missing remailer keyring simply gives an
// empty path.
std::string FindRemailerKeyring()
{
    const std::string dir = core::GetMixDir();
    if (dir.empty())
        return {};
    const std::string path = dir + "pubring.asc";
    return platform::FileExists(path) ? path : std::string();
}

} // namespace pgpplugin
