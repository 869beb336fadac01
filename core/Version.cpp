/*
 * Keeps one set of file names for the whole program. InitVersion() fills it from the program's
 * location, and the accessors return references into it, so a second call changes what references
 * handed out earlier show.
 */
#include "core/Version.h"

#include "platform/ProgramPaths.h"

#ifndef LW_BUG_RECIPIENTS
#define LW_BUG_RECIPIENTS "bugs@lanternwick.invalid,dev@lanternwick.invalid"
#endif

namespace core {

const std::string_view kBugReportRecipients = LW_BUG_RECIPIENTS;

namespace {

struct DerivedNames {
    std::string programPath, programDir, mainDb, poolDb, installDb, secure, secureBackup, secureTemp;
};

// Built on first use, so static objects in other source files can call the accessors whatever the
// order of initialisation.
DerivedNames& Derived()
{
    static DerivedNames names;
    return names;
}

} // namespace

void InitVersion()
{
    const platform::ProgramLocation& program = platform::Program();
    DerivedNames& d = Derived();
    d.programPath = program.programPath;
    d.programDir = program.programDir;
    d.mainDb = platform::ReplaceExtension(d.programPath, kMainDbExt);
    d.poolDb = platform::ReplaceExtension(d.programPath, kPoolDbExt);
    d.installDb = platform::ReplaceExtension(d.programPath, kInstallDbExt);
    d.secure = platform::ReplaceExtension(d.programPath, kSecureExt);
    // The suffix is appended, not swapped in like the extensions above: x.pgp gives x.pgp.bak and
    // x.pgp.tmp. The secure name must therefore be set first.
    d.secureBackup = d.secure + std::string(kBackupSuffix);
    d.secureTemp = d.secure + std::string(kTempSuffix);
}

const std::string& ProgramPath() { return Derived().programPath; }
const std::string& ProgramDir() { return Derived().programDir; }
const std::string& MainDbFile() { return Derived().mainDb; }
const std::string& PoolDbFile() { return Derived().poolDb; }
const std::string& InstallDbFile() { return Derived().installDb; }
const std::string& SecureFile() { return Derived().secure; }
const std::string& SecureBackupFile() { return Derived().secureBackup; }
const std::string& SecureTempFile() { return Derived().secureTemp; }

} // namespace core
