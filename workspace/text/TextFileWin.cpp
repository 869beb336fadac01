/*
 * Shows a disk file in a text window and writes it back in place. The bytes are read whole, split
 * into lines and loaded into the editor; saving joins the lines again with the line end noted
 * while splitting. FileName decides where a save goes, not the database key that LoadText also
 * sets. Both constructors therefore run Setup before anything else, as the error texts need that
 * path too.
 */
#include "workspace/text/TextFileWin.h"

#include "platform/ProgramPaths.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"

#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace workspace {

namespace {

// The file's bytes, or the reason it could not be read.
std::string ReadWholeFile(const std::string& path, std::string& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    char buffer[65536];
    ssize_t n = 0;
    // A read may return fewer bytes than asked for, so only 0 means the end; a call interrupted by
    // a signal is repeated.
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Taken before close, which may change errno.
            const std::string reason = std::strerror(errno);
            ::close(fd);
            return reason;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return {};
}

// Empty, or the reason the file could not be written. The old file stays
// whole until the new one is complete.
std::string WriteWholeFile(const std::string& path, const std::string& bytes)
{
    return platform::WritePrivateFile(path, bytes) ? std::string() : std::strerror(errno);
}

using platform::BaseName;

} // namespace

TStringList SplitFileLines(const std::string& bytes, bool* crlf)
{
    TStringList lines;
    bool sawCrlf = false;
    bool first = true;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n')
            continue;
        size_t end = i;
        // The test against start keeps the look back inside this line, so a bare LF on an empty
        // line is not paired with an earlier byte.
        if (end > start && bytes[end - 1] == '\r') {
            --end;
            // The first line end decides for the whole file: "a\r\nb\n" reports CR LF, and Save
            // then ends both lines that way.
            if (first)
                sawCrlf = true;
        }
        first = false;
        lines.Add(std::string_view(bytes).substr(start, end - start));
        start = i + 1;
    }
    // Text after the last line end is a line too: "a\nb" and "a\nb\n" both give two lines.
    if (start < bytes.size())
        lines.Add(std::string_view(bytes).substr(start));
    if (crlf)
        *crlf = sawCrlf;
    return lines;
}

TTextFileWin::TTextFileWin(QWidget* owner, const std::string& path) : TTextWin(owner)
{
    Setup(path);
    if (!QFileInfo(platform::PathText(path)).isFile())
        return;
    std::string bytes;
    const std::string failure = ReadWholeFile(path, bytes);
    // An empty "New File" in its place would overwrite the file at the next Save.
    if (!failure.empty())
        throw std::runtime_error("Unable to read the file " + DisplayName() + "!\n\n" + failure);
    LoadText(".../" + BaseName(path), SplitFileLines(bytes, &crlf_));
}

TTextFileWin::TTextFileWin(QWidget* owner, const TStringList& lines, const std::string& path) : TTextWin(owner)
{
    Setup(path);
    if (QFileInfo(platform::PathText(path)).isFile()) {
        LoadText(".../" + BaseName(path), lines);
        return;
    }
    Editor()->SetLines(lines);
    SetModified(false);
}

void TTextFileWin::Setup(const std::string& path)
{
    setObjectName("TextFileWin");
    FileName = path;
    // Replaces the wrapping the base constructor took from the settings; the stored setting is not
    // touched.
    ApplyWordWrap(false);
    SetCaption("New File");
}

std::string TTextFileWin::DisplayName() const
{
    // The name as the user reads it, upper-cased; the file is opened by FileName.
    const QString upper = platform::PathText(BaseName(FileName)).toUpper();
    std::string out;
    // Upper-casing can lead out of the 8-bit table: the micro sign becomes a Greek capital letter
    // that has no byte there. The name is then shown unchanged.
    if (platform::FromWidgetText(upper, out))
        return out;
    return BaseName(FileName);
}

bool TTextFileWin::Save()
{
    std::string bytes;
    const TStringList lines = CopyLinesForStore();
    const char* eol = crlf_ ? "\r\n" : "\n";
    // The last line gets a line end as well, and an empty editor writes an empty file.
    for (int i = 0; i < lines.Count(); ++i)
        bytes += lines[i] + eol;
    const std::string failure = WriteWholeFile(FileName, bytes);
    if (!failure.empty()) {
        platform::ShowMessageBox("Unable to write the file " + DisplayName() + "!\n\n" + failure, "Save File",
                                 platform::MB_OK | platform::MB_ICONERROR, this);
        // Keeps the question of QuerySave alive after a failed write.
        SetModified(true);
        return false;
    }
    SetModified(false);
    return true;
}

bool TTextFileWin::SaveAs() { return false; }

bool TTextFileWin::QuerySave()
{
    if (!Modified())
        return true;
    const std::string text = DisplayName() + " has been modified. Changes will be lost!\n\nSave it now?";
    const int answer = platform::ShowMessageBox(text, "Save File", platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION,
                                                this);
    if (answer == platform::IDCANCEL)
        return false;
    if (answer == platform::IDYES)
        return Save(); // a failed write keeps the window open
    return true;
}

} // namespace workspace
