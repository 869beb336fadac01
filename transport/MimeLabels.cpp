/*
 * Rewrites header fields that hold bytes above 0x7F as RFC 2047 Q-encoded words, and adds MIME
 * labels when a body holds such bytes. EncodeHeaderWords gathers a field with its continuation
 * lines, unfolds it and passes it to EncodeField. There Words cuts the value at blanks, Runs
 * decides what is encoded and joins neighbours, and a TFolder builds the folded lines that replace
 * the old ones. No state survives a call; the caller's header list is edited in place.
 */
#include "transport/MimeLabels.h"

#include <initializer_list>
#include <vector>

namespace transport {

namespace {

constexpr size_t kMaxLine = 76; // RFC 2047 §2
constexpr size_t kMaxWord = 75; // RFC 2047 §2
const std::string kWordStart = std::string("=?") + kEightBitCharset + "?Q?";
constexpr std::string_view kWordEnd = "?=";

// The parameter is unsigned because a signed char would hold 0xE9 as a negative number, which is
// never above 0x7F.
bool IsEight(unsigned char c) { return c > 0x7F; }

bool HasEightBitText(std::string_view s)
{
    for (unsigned char c : s)
        if (IsEight(c))
            return true;
    return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Fold(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool SameAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

bool NameIn(std::string_view name, std::initializer_list<std::string_view> names)
{
    for (std::string_view n : names)
        if (SameAscii(name, n))
            return true;
    return false;
}

// The Cypherpunk remailers' steering lines: a remailer reads them as written.
bool IsRemailerHeader(std::string_view name)
{
    return NameIn(name,
                  {"Anon-To", "Anon-Post-To", "Anon-Send-To", "Request-Remailing-To", "Remail-To", "Remix-To",
                   "Post-To", "Encrypted", "Encrypt-Key", "Encrypt-Subject", "Latent-Time", "Cutmarks", "Test-To",
                   "Null"});
}

// Fields of addresses: encoded words only in display names (RFC 2047 §5(3)).
bool IsAddressHeader(std::string_view name)
{
    return NameIn(name,
                  {"From", "To", "Cc", "Bcc", "Reply-To", "Sender", "Resent-From", "Resent-To", "Resent-Cc",
                   "Resent-Bcc", "Resent-Sender", "Mail-Followup-To", "Mail-Reply-To", "Errors-To", "Return-Receipt-To",
                   "Disposition-Notification-To"});
}

// Fields whose syntax has no place for encoded words (RFC 2047 §5).
bool IsStructuredHeader(std::string_view name)
{
    return NameIn(name,
                  {"Message-ID", "References", "In-Reply-To", "Date", "Resent-Date", "Resent-Message-ID", "Newsgroups",
                   "Followup-To", "Distribution", "Path", "Received", "Return-Path", "MIME-Version", "Content-Type",
                   "Content-Transfer-Encoding", "Content-Disposition", "Content-ID"});
}

// RFC 2047 §5(3): the characters a phrase's encoded word may hold as they are.
bool PlainInWord(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '*' ||
        c == '+' || c == '-' || c == '/';
}

// Must agree with AppendEncoded: TFolder::Encoded asks for this size to learn whether the next
// byte still fits in the word.
size_t EncodedSize(unsigned char c) { return (PlainInWord(c) || c == ' ') ? 1 : 3; }

// 0xE9 splits into 14 and 9 and gives "=E9". A real underscore is not in PlainInWord, so it
// becomes "=5F" and cannot be taken for a blank, which is written as "_".
void AppendEncoded(std::string& out, unsigned char c)
{
    static const char hex[] = "0123456789ABCDEF";
    if (c == ' ') {
        out += '_';
    } else if (PlainInWord(c)) {
        out += char(c);
    } else {
        out += '=';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
}

// One piece of a value: the blanks before it, its text, and whether it
// becomes encoded words (text then holds the bytes to encode).
struct TPiece {
    std::string blanks;
    std::string text;
    bool encode = false;
};

bool HasSpecial(std::string_view word) { return word.find_first_of("<>@,;:\"()[]\\") != std::string_view::npos; }

// The words of a value with the blanks before each; a quoted string is one
// word, blanks and all.
std::vector<TPiece> Words(std::string_view value, bool quotedWords)
{
    std::vector<TPiece> out;
    size_t i = 0;
    while (i < value.size()) {
        TPiece piece;
        while (i < value.size() && IsBlank(value[i]))
            piece.blanks += value[i++];
        if (i >= value.size())
            break;
        bool quoted = false;
        while (i < value.size() && (quoted || !IsBlank(value[i]))) {
            const char c = value[i];
            piece.text += c;
            ++i;
            // Inside quotes a backslash takes the next character along, so an escaped quote does
            // not end the string. Without quotedWords, as for a Subject, quotes are ordinary text.
            if (quotedWords && c == '\\' && quoted && i < value.size())
                piece.text += value[i++];
            else if (quotedWords && c == '"')
                quoted = !quoted;
        }
        out.push_back(std::move(piece));
    }
    return out;
}

// The inner text of a quoted string, its escapes undone.
std::string Unquoted(std::string_view word)
{
    std::string out;
    for (size_t i = 1; i + 1 < word.size(); ++i) {
        if (word[i] == '\\' && i + 2 < word.size())
            ++i;
        out += word[i];
    }
    return out;
}

// Marks the words to encode and joins neighbours into one run each, so that
// the blanks between them travel inside the encoded words.
std::vector<TPiece> Runs(std::string_view value, bool address)
{
    std::vector<TPiece> words = Words(value, address);
    std::vector<TPiece> marked;
    for (TPiece& w : words) {
        if (!HasEightBitText(w.text)) {
            marked.push_back(std::move(w));
            continue;
        }
        if (!address) {
            w.encode = true;
            marked.push_back(std::move(w));
            continue;
        }
        // A whole quoted name loses its quotes here, because readers do not recognise an encoded
        // word inside a quoted string.
        if (w.text.size() >= 2 && w.text.front() == '"' && w.text.back() == '"') {
            w.text = Unquoted(w.text);
            w.encode = true;
            marked.push_back(std::move(w));
            continue;
        }
        // A display name written against its address: the name alone.
        const size_t angle = w.text.find('<');
        // Müller<box> becomes the name, to be encoded, and "<box>" behind a new blank, since an
        // encoded word must stand apart from what follows it.
        if (angle != std::string::npos && angle > 0 && !HasSpecial(std::string_view(w.text).substr(0, angle))) {
            TPiece name{w.blanks, w.text.substr(0, angle), true};
            TPiece rest{" ", w.text.substr(angle), false};
            marked.push_back(std::move(name));
            marked.push_back(std::move(rest));
            continue;
        }
        // Other words that hold address characters pass through as they are; encoding them would
        // hide the address syntax.
        w.encode = !HasSpecial(w.text);
        marked.push_back(std::move(w));
    }
    std::vector<TPiece> runs;
    for (TPiece& p : marked) {
        // Readers drop the blanks between two adjacent encoded words, so "Zoë Müller" becomes one
        // run and its blank is encoded as "_".
        if (p.encode && !runs.empty() && runs.back().encode) {
            runs.back().text += p.blanks.empty() ? std::string(" ") : p.blanks;
            runs.back().text += p.text;
            continue;
        }
        runs.push_back(std::move(p));
    }
    return runs;
}

// Builds one header field as folded lines. done_ holds the finished lines and line_ the one still
// growing; Plain and Encoded append in value order and call Break when the next item would run
// past kMaxLine.
class TFolder {
public:
    // start_ is initialised from line_, so line_ must stay declared before it.
    explicit TFolder(std::string start) : line_(std::move(start)), start_(line_.size()) {}

    void Plain(const std::string& blanks, const std::string& text)
    {
        // A fold needs a blank to open the next line, and line_ must already hold more than its
        // start, so the field name is not left alone. With 70 characters written and one blank, a
        // 5-character word makes 76 and stays; a 6-character word moves down.
        if (!blanks.empty() && line_.size() > start_ && line_.size() + blanks.size() + text.size() > kMaxLine)
            Break();
        line_ += blanks;
        line_ += text;
    }

    void Encoded(std::string blanks, std::string_view bytes)
    {
        size_t i = 0;
        while (i < bytes.size()) {
            const size_t overhead = kWordStart.size() + kWordEnd.size();
            if (!blanks.empty() && line_.size() > start_ && line_.size() + blanks.size() + overhead + 3 > kMaxLine)
                Break();
            const size_t used = line_.size() + blanks.size();
            // After "Subject:" and a blank, 9 characters are used, so the word may take 67; less
            // the 19 of its frame, that leaves 48 encoded characters. The comparison keeps the
            // unsigned subtraction from wrapping.
            const size_t room = std::min(kMaxWord, used < kMaxLine ? kMaxLine - used : 0);
            std::string word = kWordStart;
            // At least one byte per word, however little room is left.
            do {
                // A word may end after any byte because windows-1252 has one byte per character.
                AppendEncoded(word, static_cast<unsigned char>(bytes[i]));
                ++i;
            } while (i < bytes.size() &&
                     word.size() + EncodedSize(static_cast<unsigned char>(bytes[i])) + kWordEnd.size() <= room);
            word += kWordEnd;
            line_ += blanks;
            line_ += word;
            blanks.assign(1, ' ');
        }
    }

    TStringList Lines()
    {
        TStringList out = done_;
        out.Add(line_);
        return out;
    }

private:
    // RFC 5322 §2.2.3: the fold comes before blanks, which open the next line.
    void Break()
    {
        done_.Add(line_);
        line_.clear();
        start_ = 0;
    }

    TStringList done_;
    std::string line_;
    // Length of line_ before any part of the value: the name and colon at first, 0 after a fold.
    size_t start_;
};

TStringList EncodeField(std::string_view name, std::string_view value)
{
    TFolder folder(std::string(name) + ":");
    for (const TPiece& p : Runs(value, IsAddressHeader(name))) {
        if (p.encode)
            folder.Encoded(p.blanks.empty() ? std::string(" ") : p.blanks, p.text);
        else
            folder.Plain(p.blanks, p.text);
    }
    return folder.Lines();
}

} // namespace

bool HasEightBit(const TStringList& lines, int from, int to)
{
    // A negative end means up to the last line; both bounds are clamped, so a range outside the
    // list is shorter or empty.
    const int end = to < 0 ? lines.Count() : std::min(to, lines.Count());
    for (int i = std::max(from, 0); i < end; ++i)
        if (HasEightBitText(lines[i]))
            return true;
    return false;
}

void EncodeHeaderWords(TStringList& header)
{
    int i = 0;
    while (i < header.Count()) {
        int end = i + 1;
        while (end < header.Count() && !header[end].empty() && IsBlank(header[end][0]))
            ++end;
        const std::string& first = header[i];
        const size_t colon = first.find(':');
        // The name is a view into the list's own line, so EncodeField has to finish before the
        // deletions below.
        const std::string_view name = std::string_view(first).substr(0, colon == std::string::npos ? 0 : colon);
        // A line without a name, such as a stray continuation at the top, is skipped, and a wholly
        // 7-bit field is not even refolded.
        if (colon == std::string::npos || name.empty() || IsBlank(first[0]) || !HasEightBit(header, i, end) ||
            IsRemailerHeader(name) || IsStructuredHeader(name)) {
            i = end;
            continue;
        }
        // RFC 5322 §2.2.3: unfolding takes the line ends out, blanks stay.
        std::string value = first.substr(colon + 1);
        for (int k = i + 1; k < end; ++k)
            value += header[k];
        const TStringList field = EncodeField(std::string(name), value);
        // Deleting at i brings the next old line to the same place, so the index stays put. The
        // new lines go in there and i then jumps over them.
        for (int k = i; k < end; ++k)
            header.Delete(i);
        for (int k = 0; k < field.Count(); ++k)
            header.Insert(i + k, field[k]);
        i += field.Count();
    }
}

void LabelEightBitBody(TStringList& header, const TStringList& body)
{
    if (!HasEightBit(body))
        return;
    auto has = [&header](std::string_view name) {
        for (int i = 0; i < header.Count(); ++i) {
            const std::string& line = header[i];
            if (line.size() > name.size() && line[name.size()] == ':' &&
                SameAscii(std::string_view(line).substr(0, name.size()), name))
                return true;
        }
        return false;
    };
    // A type the writer chose stays the writer's.
    if (has("Content-Type"))
        return;
    // RFC 2045 §4, §5, §6; RFC 2046 §4.1.2.
    if (!has("MIME-Version"))
        header.Add("MIME-Version: 1.0");
    header.Add(std::string("Content-Type: text/plain; charset=") + kEightBitCharset);
    if (!has("Content-Transfer-Encoding"))
        header.Add("Content-Transfer-Encoding: 8bit");
}

} // namespace transport
