/*
 * Turns a message with "Attachment: " lines into a multipart/mixed one, in place.
 * MimeEncodeMessage sets up a TMimeMan and runs BuildMultipart, which collects the files, writes
 * the MIME header and the labels of the text part, and appends a base64 part per file. Status
 * carries the outcome through these steps: 0 is success, -1 a file that is absent or cannot be
 * opened, -2 a cancel. The closing delimiter is written only at 0, and the edits made before a
 * failure are not taken back.
 */
#include "transport/TMimeMan.h"

#include "core/TConsoleApp.h"
#include "core/THeaderManager.h"
#include "platform/Events.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"
#include "transport/MimeLabels.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace transport {

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

std::string LastComponent(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The comma fields of a value, trimmed, empty ones skipped.
TStringList CommaFields(std::string_view value)
{
    TStringList out;
    size_t start = 0;
    // The bound includes size() itself, so a trailing comma yields one last empty field, which is
    // skipped; the end then sets start to size() + 1 and stops the loop.
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string_view::npos)
            comma = value.size();
        std::string field = core::TrimText(value.substr(start, comma - start));
        if (!field.empty())
            out.Add(field);
        start = comma + 1;
    }
    return out;
}

// A byte a quoted string cannot carry as it is: 8-bit or a control.
bool NeedsExtendedValue(unsigned char c) { return c >= 0x80 || c < 0x20 || c == 0x7F; }

// RFC 2045 §5.1, RFC 822 §3.3: a parameter value as a quoted string; a
// double quote or a backslash gets a backslash before it, and a byte a
// quoted string cannot carry becomes "_".
std::string QuotedParameter(std::string_view value)
{
    std::string out = "\"";
    for (const char c : value) {
        if (NeedsExtendedValue(static_cast<unsigned char>(c))) {
            out += '_';
            continue;
        }
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// RFC 2231 §4: attribute-char is any CHAR but space, controls, "*", "'", "%"
// and the tspecials of RFC 2045 §5.1.
bool IsAttributeChar(unsigned char c)
{
    if (c <= 0x20 || c >= 0x7F)
        return false;
    return std::string_view("*'%()<>@,;:\\\"/[]?=").find(char(c)) == std::string_view::npos;
}

// RFC 2231 §4: charset''value, every other byte as %XX.
std::string ExtendedParameter(std::string_view value)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "windows-1252''";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsAttributeChar(byte)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

bool HoldsByteForExtendedValue(std::string_view value)
{
    for (const char c : value)
        if (NeedsExtendedValue(static_cast<unsigned char>(c)))
            return true;
    return false;
}

struct FileCloser {
    // unique_ptr calls this only for a non-null pointer, so a failed fopen does not reach fclose.
    void operator()(FILE* f) const { std::fclose(f); }
};

} // namespace

// Transcript and progress may be null and are tested before use; msgLines is used without a test
// and must outlive the object.
TMimeMan::TMimeMan(TStringList* msgLines, TStringList* transcript, core::TProgress* progress)
    : MsgLines(msgLines), Transcript(transcript), Progress(progress)
{
    if (Progress)
        Progress->SetPosition(0);
}

void TMimeMan::Show(const std::string& line)
{
    if (!Transcript)
        return;
    Transcript->Add(line);
    if (TranscriptChanged)
        TranscriptChanged();
}

int TMimeMan::CollectAttachments()
{
    core::THeaderManager headers(MsgLines);
    const int before = Files.Count();
    std::string value = headers.HeaderValue("Attachment: ");
    while (!value.empty()) {
        // The line is removed before the next one is read; otherwise HeaderValue would find the
        // same value again and the loop would not end.
        headers.RemoveHeader("Attachment: ");
        const TStringList fields = CommaFields(value);
        for (int i = 0; i < fields.Count(); ++i) {
            std::string field = fields[i];
            if (!field.empty() && field[0] == '"')
                field = field.size() >= 2 ? field.substr(1, field.size() - 2) : std::string();
            if (!platform::FileExists(field)) {
                const int answer = platform::ShowMessageBox(
                    "The file attachment \"" + field + "\" does not exist!\n\n Continue without?", "Attachment Error",
                    platform::MB_YESNO | platform::MB_ICONQUESTION, platform::DefaultBoxOwner());
                if (answer != platform::IDYES) {
                    // The break leaves only the fields of this line. Further Attachment lines are
                    // still read and removed, and BuildMultipart stops on Status afterwards.
                    Status = -1;
                    break;
                }
                continue;
            }
            Files.Add(field);
        }
        value = headers.HeaderValue("Attachment: ");
    }
    // Counts only what this call added, as Files may already hold entries.
    return Files.Count() - before;
}

// Finds the blank line that ends the header, so a line inserted at the result becomes the last
// header line. An insertion moves that blank line down by one, which is why BuildMultipart asks
// again before the next.
int TMimeMan::MimeHeaderEnd()
{
    int index = MsgLines->Count() - 1;
    for (int i = 0; i < MsgLines->Count(); ++i) {
        if (core::TrimText((*MsgLines)[i]).empty()) {
            index = i;
            break;
        }
    }
    if (index < 0)
        index = 0;
    // A blank line that is also the last gets an empty line behind it, so there is a body position
    // to insert at. An empty list ends with one empty line and index 0.
    if (index >= MsgLines->Count() - 1)
        MsgLines->Add("");
    return index;
}

void TMimeMan::BuildMultipart()
{
    // With no file to attach the message gets no multipart frame, though its Attachment lines are
    // already gone.
    if (CollectAttachments() == 0 || Status == -1)
        return;
    Boundary = MimeBoundary(Clock ? Clock() : core::LocalNow());
    core::THeaderManager headers(MsgLines);
    headers.RemoveHeader("MIME-Version: ");
    headers.RemoveHeader("Content-Type: ");
    // RFC 2045 §4: a MIME message says "MIME-Version: 1.0".
    MsgLines->Insert(MimeHeaderEnd(), "MIME-Version: 1.0");
    MsgLines->Insert(MimeHeaderEnd(), "Content-Type: multipart/mixed;");
    // RFC 2046 §5.1.1: a boundary with blanks in it travels quoted.
    MsgLines->Insert(MimeHeaderEnd(), "\tboundary=\"" + Boundary + "\"");
    // a is the blank line after the header, and the old body starts at a + 1. It is searched for
    // 8-bit bytes before the six insertions at a + 1 to a + 6, which push the text to a + 7.
    const int a = MimeHeaderEnd();
    // RFC 2045 §6.2, RFC 2046 §4.1.2: the labels say what the bytes are.
    const bool eightBit = HasEightBit(*MsgLines, a + 1);
    // RFC 2046 §5.1.1: the preamble before the first delimiter is for readers without MIME.
    MsgLines->Insert(a + 1, "This is a multipart MIME message.");
    MsgLines->Insert(a + 2, "");
    // RFC 2046 §5.1.1: a delimiter line is "--" and the boundary.
    MsgLines->Insert(a + 3, "--" + Boundary);
    MsgLines->Insert(a + 4,
                     eightBit ? std::string("Content-Type: text/plain; charset=") + kEightBitCharset
                              : std::string("Content-Type: text/plain; charset=\"iso-8859-1\""));
    MsgLines->Insert(a + 5, eightBit ? "Content-Transfer-Encoding: 8bit" : "Content-Transfer-Encoding: 7bit");
    MsgLines->Insert(a + 6, "");
    for (int i = 0; i < Files.Count(); ++i) {
        AddFilePart(Files[i]);
        if (Status == -1) {
            Show("\r\n Error: " + Files[i] + " does not exist!");
            break;
        }
        // Also catches a cancel that arrives after the last bytes of a file, when Base64EncodeFile
        // returns without setting Status.
        if (Cancel) {
            Status = -2;
            break;
        }
    }
    if (Status == 0) {
        MsgLines->Add("");
        // RFC 2046 §5.1.1: the close delimiter has "--" after the boundary too.
        MsgLines->Add("--" + Boundary + "--");
    }
}

void TMimeMan::AddFilePart(const std::string& path)
{
    // Leaves exactly one blank line before the delimiter. With an empty text this loop also takes
    // the blank line that ends the text part's labels, and the Add below puts it back.
    while (MsgLines->Count() > 0 && (*MsgLines)[MsgLines->Count() - 1].empty())
        MsgLines->Delete(MsgLines->Count() - 1);
    // Only the name that travels is lower-cased: the file is opened as named.
    const std::string name = Lower(LastComponent(path));
    MsgLines->Add("");
    MsgLines->Add("--" + Boundary);
    MsgLines->Add("Content-Type: " + ContentTypeOf(name) + "; name=" + QuotedParameter(name));
    MsgLines->Add("Content-Transfer-Encoding: base64");
    AddDisposition(name);
    MsgLines->Add("");
    Base64EncodeFile(path);
}

void TMimeMan::AddDisposition(const std::string& name)
{
    // For r\xE9sum\xE9.txt the quoted form is "r_sum_.txt" and the extended one
    // windows-1252''r%E9sum%E9.txt.
    const std::string quoted = "Content-Disposition: attachment; filename=" + QuotedParameter(name);
    if (!HoldsByteForExtendedValue(name)) {
        MsgLines->Add(quoted);
        return;
    }
    // RFC 2231 §4: the exact name beside the quoted fallback for older readers.
    MsgLines->Add(quoted + ";");
    MsgLines->Add("\tfilename*=" + ExtendedParameter(name));
}

void TMimeMan::Base64EncodeFile(const std::string& path)
{
    Show(" Mime encoding file: \"" + path + "\"");
    if (Progress)
        Progress->SetPosition(0);
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        Status = -1;
        return;
    }
    struct stat st {};
    const long long size = ::fstat(fileno(file.get()), &st) == 0 ? (long long)st.st_size : 0;
    long long position = 0;
    int shown = -1;
    // RFC 2045 §6.8: 45 bytes make 60 characters, inside the 76 a base64 line may hold.
    unsigned char in[45];
    unsigned char out[61];
    for (unsigned long lineNo = 0;; ++lineNo) {
        // fread returns fewer than 45 bytes only at the end or on an error, so a short block is
        // the last. As 45 is a multiple of 3, "=" padding can appear only there.
        const size_t n = std::fread(in, 1, sizeof in, file.get());
        position += (long long)n;
        if (n > 0) {
            // Writes 60 characters and a NUL for a full block, hence out[61]; the returned length
            // leaves the NUL out.
            const int written = EVP_EncodeBlock(out, in, int(n));
            MsgLines->Add(std::string_view(reinterpret_cast<const char*>(out), size_t(written)));
        }
        if (size > 0 && Progress) {
            // Adding half the size rounds to the nearest percent: 90 of 135 bytes give (9000 + 67)
            // / 135 = 67. The test for size > 0 keeps an empty file from dividing by zero.
            const int percent = int((position * 100 + size / 2) / size);
            if (percent != shown) {
                Progress->SetPosition(percent);
                shown = percent;
            }
        }
        // Events now and then keep the window alive and let a Cancel in.
        if (lineNo % 64 == 0 || n < sizeof in)
            platform::ProcessPendingEvents();
        if (n > 0 && Cancel) {
            Status = -2;
            return;
        }
        if (n < sizeof in)
            return;
    }
}

std::string ContentTypeOf(std::string_view name)
{
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of("/\\");
    // A dot before the last slash belongs to a directory, so such a name has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    const std::string ext = Upper(std::string(name.substr(dot)));
    struct Row {
        const char* ext;
        const char* type;
    };
    static const Row table[] = {{".HTM", "text/html"},   {".HTML", "text/html"}, {".AU", "audio/basic"},
                                {".SND", "audio/basic"}, {".AIF", "audio/aiff"}, {".GIF", "image/gif"},
                                {".JPG", "image/jpeg"},  {".AVI", "video/avi"},  {".RTF", "text/rtf"},
                                {".TXT", "text/plain"}};
    for (const Row& row : table)
        if (ext == row.ext)
            return row.type;
    return "application/octet-stream";
}

std::string MimeBoundary(const core::LocalTime& t)
{
    char stamp[16];
    // The remainders by 100 keep non-negative values at two digits, so ten digits and the NUL fit
    // in the 16 bytes.
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d", t.month % 100, t.day % 100, t.year % 100, t.hour % 100,
                  t.minute % 100);
    return std::string("= Multipart Boundary ") + stamp;
}

// Holds the running job, or null when there is none, so that code run by ProcessPendingEvents can
// reach it. Returned by reference because MimeEncodeMessage assigns through it.
TMimeMan*& MimeJob()
{
    static TMimeMan* job = nullptr;
    return job;
}

bool MimeEncodeMessage(TStringList* msgLines, TStringList* transcript, core::TProgress* progress,
                       const core::LocalClock& clock, std::function<void()> transcriptChanged)
{
    TMimeMan job(msgLines, transcript, progress);
    job.Clock = clock;
    job.TranscriptChanged = std::move(transcriptChanged);
    MimeJob() = &job;
    // Declared after job and so destroyed before it: the pointer is null again before the job
    // goes, also when BuildMultipart throws.
    struct Clear {
        ~Clear() { MimeJob() = nullptr; }
    } clear;
    job.BuildMultipart();
    return job.Status == 0;
}

} // namespace transport
