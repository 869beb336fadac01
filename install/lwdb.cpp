// lwdb: a database file from the command line, for the build and for people
// who maintain the program. Names are separate arguments, never parsed from
// one string.
//   lwdb create FILE
//   lwdb list FILE [FOLDER...]
//   lwdb read FILE NAME...
//   lwdb write FILE [--from PATH | --lines PATH] NAME...   (standard input by default)
//   lwdb delete FILE NAME...
//   lwdb rename FILE NAME... --to NEWNAME
//   lwdb check FILE                 (every record and free block; exit 1 on a fault)
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "platform/PrivateFile.h"
#include "core/FileManCheck.h"

namespace {

using core::TDataBuf;
using core::TFileManager;
using core::TFMindex;

// Returns the exit code 2, so that a caller can end with return Usage(); Fail() does the same with
// 1.
int Usage()
{
    std::fprintf(stderr,
                 "usage: lwdb create FILE\n"
                 "       lwdb list FILE [FOLDER...]\n"
                 "       lwdb read FILE NAME...\n"
                 "       lwdb write FILE [--from PATH | --lines PATH] NAME...\n"
                 "       lwdb delete FILE NAME...\n"
                 "       lwdb rename FILE NAME... --to NEWNAME\n"
                 "       lwdb check FILE\n"
                 "Each name of the key is one argument; write reads standard input unless\n"
                 "--from (bytes) or --lines (a text file stored as CR LF lines) is given.\n");
    return 2;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "lwdb: %s\n", message.c_str());
    return 1;
}

// Joins names for messages: Notes and a give "Notes" / "a". An empty path reads as the top folder,
// which Locate() and List() need when the first folder itself can't be read.
std::string Shown(const std::vector<std::string>& names)
{
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "\"" : " / \"") + n + "\"";
    return s.empty() ? "the top folder" : s;
}

const char* CodeText(int code)
{
    switch (code) {
    case core::DbWriteError: return "write error";
    case core::DbReadError: return "read error (the file may be damaged)";
    case core::DbSeekError: return "seek error";
    case core::DbNameTaken: return "the folder already holds that name";
    default: return "error";
    }
}

int CodeFailure(const std::string& what, int code)
{
    return Fail(what + ": " + CodeText(code) + " (code " + std::to_string(code) + ")");
}

// What a key leads to: the last name's record type, or why it leads nowhere.
struct Found {
    // Nonzero when a database error stopped the search. A name that is merely absent leaves it 0
    // and fills problem instead.
    int code = 0;
    int type = -1;      // 1 folder, 2 entry, -1 no record
    bool named = false; // the last name is in its folder
    std::string problem;
};

// Walks down from the top folder one name at a time. For the key Notes, a the first round finds
// Notes in the top folder and opens it; the second looks up a there and reports its record type.
// The last name is looked up but not opened, so it may be a folder or an entry.
Found Locate(const std::string& file, const std::vector<std::string>& names)
{
    Found found;
    TFileManager manager(file);
    TFileManager::TOperation operation(manager);
    // Each index is given a pointer to its parent, so all of them stay alive until the walk ends.
    // Holding them by unique_ptr keeps their addresses fixed when the vector grows.
    std::vector<std::unique_ptr<TFMindex>> folders;
    folders.push_back(std::make_unique<TFMindex>(manager, nullptr, ""));
    for (size_t i = 0; i < names.size(); ++i) {
        TFMindex& folder = *folders.back();
        if (!folder.Loaded() || manager.ErrorCode() != 0) {
            // An index that did not load but left no error code must still yield a nonzero code,
            // since LocateNamed() tests the code first.
            found.code = manager.ErrorCode() ? manager.ErrorCode() : core::DbReadError;
            // names[i] is left out because the unreadable folder is the one that the names before
            // it lead to. With i at 0 that is the top folder.
            std::vector<std::string> path(names.begin(), names.begin() + long(i));
            found.problem = Shown(path) + " is not a readable folder";
            return found;
        }
        if (folder.IndexOf(names[i]) < 0) {
            found.problem = "no " + Shown(std::vector<std::string>(names.begin(), names.begin() + long(i) + 1));
            return found;
        }
        if (i + 1 == names.size()) {
            found.named = true;
            found.type = folder.RecordType(names[i]);
            // Taken after RecordType(), so that an error during that lookup is reported too.
            found.code = manager.ErrorCode();
            return found;
        }
        folders.push_back(std::make_unique<TFMindex>(manager, &folder, names[i]));
    }
    found.type = core::RecordFolder; // no names: the top folder
    found.named = true;
    return found;
}

// Takes the bytes as they come, zero bytes included. fread returns 0 both at the end and on an
// error, and ferror tells the two apart. After a failure, out may hold the part read so far.
bool ReadAll(FILE* in, std::string& out)
{
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        out.append(buf, n);
    return !std::ferror(in);
}

// The constructors do the work: opening the top folder of a new file sets it up, and the error
// code is the result to look at. A path already in use is refused before they run.
int Create(const std::string& file)
{
    if (platform::PathTaken(file))
        return Fail(file + " already exists");
    TFileManager manager(file);
    TFMindex top(manager, nullptr, "");
    if (manager.ErrorCode() != 0)
        return CodeFailure("cannot initialise " + file, manager.ErrorCode());
    return 0;
}

// Opens every name as a folder, the last one too, unlike Locate(). In round i, folders.back() is
// the folder that the first i names lead to, so two names take three rounds, and without names the
// first round prints the top folder.
int List(const std::string& file, const std::vector<std::string>& names)
{
    if (!platform::PathTaken(file))
        return Fail(file + " does not exist");
    TFileManager manager(file);
    TFileManager::TOperation operation(manager);
    std::vector<std::unique_ptr<TFMindex>> folders;
    folders.push_back(std::make_unique<TFMindex>(manager, nullptr, ""));
    for (size_t i = 0;; ++i) {
        TFMindex& folder = *folders.back();
        if (!folder.Loaded() || manager.ErrorCode() != 0)
            return CodeFailure(Shown(std::vector<std::string>(names.begin(), names.begin() + long(i))) +
                                   " cannot be read as a folder",
                               manager.ErrorCode() ? manager.ErrorCode() : core::DbReadError);
        // Tested after the folder check above, so an unreadable folder gives an error and not an
        // empty list. It also keeps names[i] below in range.
        if (i == names.size()) {
            for (int k = 0; k < folder.Count(); ++k)
                std::printf("%s\n", folder.Name(k).c_str());
            return 0;
        }
        if (folder.IndexOf(names[i]) < 0)
            return Fail("no " + Shown(std::vector<std::string>(names.begin(), names.begin() + long(i) + 1)));
        folders.push_back(std::make_unique<TFMindex>(manager, &folder, names[i]));
    }
}

// The named item of an existing file in found; the exit code of a failure.
int LocateNamed(const std::string& file, const std::vector<std::string>& names, Found& found)
{
    // Create() makes a new file with the same constructors that Locate() uses, so a mistyped path
    // has to be stopped before they run.
    if (!platform::PathTaken(file))
        return Fail(file + " does not exist");
    found = Locate(file, names);
    // The code is tested first because an unreadable folder also leaves named false. The problem
    // text is empty when the error came from looking up the last name, and the key is shown
    // instead.
    if (found.code != 0)
        return CodeFailure(found.problem.empty() ? Shown(names) : found.problem, found.code);
    if (!found.named)
        return Fail(found.problem);
    return 0;
}

int Read(const std::string& file, const std::vector<std::string>& names)
{
    Found found;
    if (const int failed = LocateNamed(file, names, found); failed != 0)
        return failed;
    if (found.type != core::RecordEntry)
        return Fail(Shown(names) + (found.type == core::RecordFolder ? " is a folder" : " has no data"));
    TDataBuf buf;
    const int code = core::ReadDbEntry(core::JoinKey(names), buf, file);
    if (code != 0)
        return CodeFailure("cannot read " + Shown(names), code);
    const std::string bytes = buf.Bytes();
    // The flush belongs to the test: bytes still in the buffer could otherwise fail to reach a
    // full disk after the exit code was settled.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
        return Fail(std::string("cannot write to standard output: ") + std::strerror(errno));
    return 0;
}

// The input is read to its end before the database is touched, so a failed read leaves the
// database as it was. LocateNamed() is not called, since the entry need not exist beforehand.
int Write(const std::string& file, const std::vector<std::string>& names, const std::string& from, bool lines)
{
    std::string data;
    if (from.empty()) {
        if (!ReadAll(stdin, data))
            return Fail("cannot read standard input");
    } else {
        FILE* in = std::fopen(from.c_str(), "rb");
        if (!in)
            return Fail("cannot open " + from + ": " + std::strerror(errno));
        const bool ok = ReadAll(in, data);
        std::fclose(in);
        if (!ok)
            return Fail("cannot read " + from);
    }
    // The limit is 2,147,483,392, which is 255 below the largest int32_t, so the cast further down
    // can't turn the size negative.
    if (data.size() > 0x7FFFFF00u)
        return Fail("the data is too large for a database entry");
    int code;
    if (lines) {
        platform::TStringList list(data);
        code = core::WriteDbStrings(core::JoinKey(names), &list, file);
    } else {
        TDataBuf buf(data.data(), static_cast<int32_t>(data.size()));
        code = core::WriteDbEntry(core::JoinKey(names), &buf, file);
    }
    if (code != 0)
        return CodeFailure("cannot write " + Shown(names) + " in " + file, code);
    return 0;
}

// A null newName means delete, which is done by writing null data to the key. LocateNamed() goes
// first, so a missing item is reported by the name that could not be found.
int DeleteOrRename(const std::string& file, const std::vector<std::string>& names, const std::string* newName)
{
    Found found;
    if (const int failed = LocateNamed(file, names, found); failed != 0)
        return failed;
    const int code = newName ? core::RenameDbEntry(core::JoinKey(names), *newName, file)
                             : core::WriteDbEntry(core::JoinKey(names), nullptr, file);
    if (code != 0)
        return CodeFailure(std::string(newName ? "cannot rename " : "cannot delete ") + Shown(names), code);
    return 0;
}

// Walks the whole tree; prints "ok" or one fault a line.
int Check(const std::string& file)
{
    if (!platform::PathTaken(file))
        return Fail(file + " does not exist");
    TFileManager manager(file);
    const std::vector<std::string> faults = core::CheckDatabase(manager);
    // The faults are the command's result, so they go to standard output and not through Fail(),
    // though the exit code is the same 1.
    for (const std::string& fault : faults)
        std::printf("%s\n", fault.c_str());
    if (faults.empty())
        std::printf("ok\n");
    std::fflush(stdout);
    return faults.empty() ? 0 : 1;
}

bool UsableName(const std::string& name)
{
    if (name.empty() || !core::IsStorableName(name)) {
        Fail("a name must not be empty nor hold NUL, CR, LF or the byte 0xFF: \"" + name + "\"");
        return false;
    }
    return true;
}

int Run(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    const std::string file = argv[2];
    std::string from, newName;
    bool lines = false, haveNewName = false, optionsDone = false;
    std::vector<std::string> names;
    // An option counts only with its own command and with a value after it: --to in a read, or
    // --from as the last argument, falls through to the prefix test and ends in Usage(). After a
    // bare -- everything is a name, so read FILE -- --old reads the entry --old.
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && (arg == "--from" || arg == "--lines") && command == "write" && i + 1 < argc) {
            // Stepping i here keeps the value from being taken as a name. arg is a copy and still
            // holds the option for the next line.
            from = argv[++i];
            lines = arg == "--lines";
        } else if (!optionsDone && arg == "--to" && command == "rename" && i + 1 < argc) {
            newName = argv[++i];
            haveNewName = true;
        } else if (!optionsDone && arg.rfind("--", 0) == 0) {
            return Usage();
        } else {
            if (!UsableName(arg))
                return 2;
            names.push_back(arg);
        }
    }
    if (names.size() > core::MaxKeyNames)
        return Fail("a key holds at most 16 names");
    if (command == "create")
        return names.empty() ? Create(file) : Usage();
    if (command == "list")
        return List(file, names);
    if (command == "check")
        return names.empty() ? Check(file) : Usage();
    // The commands below act on one named item, so the top folder can't be their target.
    if (names.empty())
        return Usage();
    if (command == "read")
        return Read(file, names);
    if (command == "write")
        return Write(file, names, from, lines);
    if (command == "delete")
        return DeleteOrRename(file, names, nullptr);
    if (command == "rename") {
        if (!haveNewName)
            return Usage();
        if (!core::IsStorableName(newName))
            return Fail("the new name must not hold NUL, CR, LF or the byte 0xFF");
        return DeleteOrRename(file, names, &newName);
    }
    return Usage();
}

} // namespace

int main(int argc, char** argv)
{
    // An exception ends in the same one-line message and exit code 1 as a returned failure.
    try {
        return Run(argc, argv);
    } catch (const platform::DbFileError& e) {
        return Fail(e.what());
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
