// libFuzzer target over the PGP plug-in's keyring reader: an arbitrary file
// read as a public and as a secret keyring (binary or armoured), every key's
// fields read, and the merged keyring written. Any input must end in keys or
// boxes, never in a crash.
#include "FuzzSupport.h"

#include "core/Mixmaster.h"
#include "pgpplugin/Pgp.h"
#include "platform/MessageBox.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

using fuzzsupport::Require;

const std::string& Dir() { return fuzzsupport::ScratchDirectory("lw-fuzz-keyring"); }

void Write(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    void* mix = dlopen(LW_MIXLIB_SO, RTLD_NOW | RTLD_LOCAL);
    Require(mix != nullptr);
    core::SetMixModule(mix);
    platform::SetBoxShower([](const platform::BoxRequest&) { return platform::IDOK; });
    fuzzsupport::PrepareSeeds([](const std::string& seeds) {
        for (const char* name : {"pubring.pgp", "secring.pgp", "pubring.asc", "secring.asc"}) {
            std::ifstream in(std::string(LW_MIXLIB_FIXTURES) + "/" + name, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            Write(seeds + "/" + name, bytes.data(), bytes.size());
        }
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string ring = Dir() + "/ring";
    const std::string merged = Dir() + "/merged";
    Write(ring, data, size);
    unlink(merged.c_str());
    const pgpplugin::TPgpDb db(ring, ring);
    for (const pgpplugin::TPgpKey* k = db.FirstKey(); k != nullptr; k = db.NextKey(k)) {
        Require(k->KeyIdText().size() == 8 && k->FullKeyId().size() == 16);
        Require(k->KeyType() == 6);
        (void)k->KeyAlgorithm();
        (void)k->KeyBits();
        for (const std::string& uid : k->CollectUserIds())
            Require(uid.find('\0') == std::string::npos);
        Require(db.FindKeyById(k->KeyIdText()) == k);
    }
    Require(db.DumpKeys(merged));
    // What was written reads back (a last key with nothing after it is no key).
    const pgpplugin::TPgpDb again(merged, "");
    Require(again.Count() == db.Count() || again.Count() == db.Count() - 1);
    return 0;
}
