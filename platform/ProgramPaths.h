// Where the program lives: its path and directory, from which every data
// file is named. Set once by an explicit call at the start of main and of the
// plug-in's initialisation.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace platform {

struct ProgramLocation {
    std::string programPath; // the program file, case kept
    std::string programDir;  // its directory with a trailing '/'
};

// From an executable path and the LW_HOME override (null or empty: none).
// With LW_HOME the program is "LW" in that directory.
ProgramLocation LocateProgram(std::string_view executablePath, const char* lwHome);

// The file name's extension replaced (or appended when it has none); a dot in
// a directory name is never an extension.
std::string ReplaceExtension(std::string_view path, std::string_view extension);

// The last component of a path.
std::string BaseName(const std::string& path);

// File names as the system spells them (its local 8-bit encoding), for
// widgets and back.
QString PathText(std::string_view path);
std::string PathBytes(const QString& text);

// The running executable, as /proc/self/exe names it.
std::string RunningExecutablePath();

// Computes the location from the running executable and LW_HOME.
void InitProgramPaths();
// Computes it from a given executable path (LW_HOME does not apply).
void InitProgramPaths(std::string_view executablePath);
// The location computed by the last init call (empty before any).
const ProgramLocation& Program();

// The path with '/' appended unless it is empty or ends with one.
std::string AddBackslash(std::string_view path);
// The path without a final '/'.
std::string RemoveBackslash(std::string_view path);

} // namespace platform
