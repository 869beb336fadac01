/*
 * Works out where the program lives and keeps the answer in one process-wide object, beside some
 * stateless helpers for path strings. An init call computes the location and overwrites that
 * object, and Program() hands out a reference to it. Nothing locks it, so init must finish before
 * other threads read it.
 */
#include "platform/ProgramPaths.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace platform {

namespace {

ProgramLocation& Location()
{
    static ProgramLocation location;
    return location;
}

// Keeps the slash: "/usr/bin/LW" gives "/usr/bin/". A path without a slash, the empty one
// included, gives "./".
std::string DirectoryOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return "./";
    return std::string(path.substr(0, slash + 1));
}

} // namespace

ProgramLocation LocateProgram(std::string_view executablePath, const char* lwHome)
{
    ProgramLocation location;
    if (lwHome != nullptr && *lwHome != '\0') {
        std::string dir(lwHome);
        // "/opt/lw//" is cut to "/opt/lw" and gets one slash back below. The size test keeps the
        // root "/" from becoming empty.
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        if (dir != "/")
            dir += '/';
        location.programDir = dir;
        location.programPath = dir + "LW";
        return location;
    }
    location.programPath = std::string(executablePath);
    location.programDir = DirectoryOf(executablePath);
    return location;
}

std::string ReplaceExtension(std::string_view path, std::string_view extension)
{
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    // The last dot counts only after the first character of the name: "/a.b/file" and ".profile"
    // get the extension appended. The extension must bring its own dot.
    const size_t dot = path.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot != std::string_view::npos && dot > nameStart)
        return std::string(path.substr(0, dot)) + std::string(extension);
    return std::string(path) + std::string(extension);
}

std::string RunningExecutablePath()
{
    char buffer[PATH_MAX];
    // readlink() adds no terminating zero, so the string is built from the returned length. A
    // failure gives an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

void InitProgramPaths() { Location() = LocateProgram(RunningExecutablePath(), std::getenv("LW_HOME")); }

void InitProgramPaths(std::string_view executablePath) { Location() = LocateProgram(executablePath, nullptr); }

const ProgramLocation& Program() { return Location(); }

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

QString PathText(std::string_view path) { return QString::fromLocal8Bit(path.data(), qsizetype(path.size())); }

std::string PathBytes(const QString& text) { return text.toLocal8Bit().toStdString(); }

std::string AddBackslash(std::string_view path)
{
    std::string out(path);
    // An empty path stays empty, since a slash would turn it into the root.
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out;
}

std::string RemoveBackslash(std::string_view path)
{
    std::string out(path);
    // Drops one slash at most: "a//" becomes "a/", and "/" becomes empty.
    if (!out.empty() && out.back() == '/')
        out.pop_back();
    return out;
}

} // namespace platform
