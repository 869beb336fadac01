#include "core/THeaderManager.h"

#include "platform/ByteText.h"
#include "platform/Names.h"

#include <cstdio>
#include <memory>
#include <unordered_set>

namespace core {

namespace {

// Bounds what HeaderValue and AddressDomain return. WholeValue has no cap, and the recipient
// methods use it so that long lists stay complete.
constexpr size_t kValueCap = 1024;
constexpr size_t kDestinationCap = 255;

// RFC 5322 §2.2.3: a line that begins with a blank or a tab continues a folded field.
bool IsContinuation(const std::string& line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

bool IsAddressDelimiter(char c)
{
    return c == ' ' || c == ',' || c == '<' || c == '>' || c == '=' || c == '\n' || c == '\r';
}

std::string RemoveChars(std::string_view s, std::string_view chars)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (chars.find(c) == std::string_view::npos)
            out += c;
    return out;
}

// The search goes on behind each match, so inserted text is not searched again. from must not be
// empty, or the position would not move forward.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    for (size_t p = s.find(from); p != std::string_view::npos; p = s.find(from, i)) {
        out.append(s.substr(i, p - i));
        out.append(to);
        i = p + from.size();
    }
    out.append(s.substr(i));
    return out;
}

// The blank of every " " + c removed until none is left, in one pass.
std::string RemoveBlanksBefore(std::string_view s, char c)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] != ' ') {
            out += s[i++];
            continue;
        }
        size_t j = i;
        while (j < s.size() && s[j] == ' ')
            ++j;
        // A run of blanks is dropped only when c follows it directly: for ',' the text "a  ,b"
        // becomes "a,b", while "a  b" and blanks at the end stay.
        if (j == s.size() || s[j] != c)
            out.append(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// The blank of every c + " " removed until none is left, in one pass.
std::string RemoveBlanksAfter(std::string_view s, char c)
{
    std::string out;
    out.reserve(s.size());
    for (char ch : s)
        if (!(ch == ' ' && !out.empty() && out.back() == c))
            out += ch;
    return out;
}

// Blanks beside commas go, so "a , b" reads "a,b".
std::string TightenCommas(std::string_view s) { return RemoveBlanksAfter(RemoveBlanksBefore(s, ','), ','); }

// The address around the "@" at `at`, not reaching before `floor`, trimmed.
std::string AddressAround(std::string_view text, size_t at, size_t floor)
{
    // Widens from the "@" to both sides until a delimiter: in "Al <a@b>" it stops at '<' and '>'
    // and gives "a@b". floor keeps the backward scan out of text the caller has already passed.
    size_t start = at;
    while (start > floor && !IsAddressDelimiter(text[start - 1]))
        --start;
    size_t end = at;
    while (end < text.size() && !IsAddressDelimiter(text[end]))
        ++end;
    return TrimText(text.substr(start, end - start));
}

// Outside text must not bring the key separator, the field separator or
// line ends into a stored name.
std::string CleanNameField(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        switch (static_cast<unsigned char>(c)) {
        case 0xFF:
        case 0x00:
        case '\r':
        case '\n': c = '_'; break;
        case static_cast<unsigned char>(kEntryFieldSep): c = '-'; break;
        default: break;
        }
    }
    return out;
}

// Lines each followed by CR LF, split at LF.
std::string AsCrLfLines(std::string_view text) { return TStringList(text).Text(); }

// Lets Line return a reference even when there is no list.
const std::string kEmpty;

std::unique_ptr<THeaderManager> gShared;

} // namespace

THeaderManager::THeaderManager(TStringList* lines, LocalClock clock)
    : lines_(lines), clock_(clock ? std::move(clock) : LocalClock(LocalNow))
{
}

// Null means the list already in use, which lets public methods call each other without passing it
// on.
void THeaderManager::Use(TStringList* lines)
{
    if (lines)
        lines_ = lines;
}

int THeaderManager::LineCount() const { return lines_ ? lines_->Count() : 0; }

const std::string& THeaderManager::Line(int i) const { return lines_ ? (*lines_)[i] : kEmpty; }

int THeaderManager::FindIn(std::string_view name) const
{
    for (int i = 0; i < LineCount(); ++i) {
        const std::string& line = Line(i);
        if (line.empty())
            break;
        if (platform::BeginsWithName(line, name))
            return i;
    }
    return -1;
}

// The field as it stands, with its name and its continuation lines joined by CR LF; their leading
// blanks are kept. index must be that of an existing line.
std::string THeaderManager::FieldAt(int index) const
{
    std::string field = Line(index);
    // RFC 5322 §2.2.3: the folded lines belong to the field; their CRLFs stay until it is unfolded.
    for (int i = index + 1; i < LineCount() && IsContinuation(Line(i)); ++i) {
        field += "\r\n";
        field += Line(i);
    }
    return field;
}

std::string THeaderManager::WholeValue(std::string_view name) const
{
    int i = FindIn(name);
    if (i < 0)
        return {};
    // FindIn has matched the whole of name, so the field is at least that long and substr cannot
    // throw.
    return FieldAt(i).substr(name.size());
}

int THeaderManager::FindHeader(std::string_view name, TStringList* lines)
{
    Use(lines);
    return FindIn(name);
}

bool THeaderManager::HasHeader(std::string_view name, TStringList* lines) { return FindHeader(name, lines) >= 0; }

std::string THeaderManager::HeaderField(std::string_view name, TStringList* lines)
{
    Use(lines);
    int i = FindIn(name);
    return i < 0 ? std::string() : FieldAt(i);
}

std::string THeaderManager::HeaderValue(std::string_view name, TStringList* lines)
{
    Use(lines);
    return WholeValue(name).substr(0, kValueCap);
}

int THeaderManager::RemoveHeader(std::string_view name, TStringList* lines)
{
    Use(lines);
    int i = FindIn(name);
    if (i < 0)
        return -1;
    lines_->Delete(i);
    // RFC 5322 §2.2.3: a field goes with its folded lines.
    while (i < lines_->Count() && IsContinuation((*lines_)[i]))
        lines_->Delete(i);
    return i;
}

int THeaderManager::HeaderBlockEnd()
{
    for (int i = 0; i < LineCount(); ++i)
        if (Line(i).empty())
            return i;
    return LineCount();
}

// Takes the first field off the list, so repeated calls walk through the header until an empty
// line or the end of the list gives an empty result. Continuation lines with no field above them
// are discarded first. The parts are joined by LF alone, unlike in FieldAt.
std::string THeaderManager::PopHeader()
{
    if (!lines_ || lines_->IsEmpty() || (*lines_)[0].empty())
        return {};
    while (!lines_->IsEmpty() && ((*lines_)[0].empty() || IsContinuation((*lines_)[0])))
        lines_->Delete(0);
    if (lines_->IsEmpty())
        return {};
    std::string field = (*lines_)[0];
    lines_->Delete(0);
    // RFC 5322 §2.2.3: the folded lines join the field they continue.
    while (!lines_->IsEmpty() && IsContinuation((*lines_)[0])) {
        field += '\n';
        field += (*lines_)[0];
        lines_->Delete(0);
    }
    return field;
}

int THeaderManager::CollectAttachmentLines(TStringList& out, TStringList* lines)
{
    Use(lines);
    for (int i = 0; i < LineCount() && !Line(i).empty(); ++i)
        if (platform::BeginsWith(Line(i), "Attachment: "))
            out.Add(Line(i));
    return out.Count();
}

std::string THeaderManager::ExtractAddress(std::string_view text, TStringList* lines)
{
    Use(lines);
    size_t at = text.find('@');
    if (at == std::string_view::npos)
        return {};
    return AddressAround(text, at, 0);
}

std::string THeaderManager::AddressDomain(std::string_view text, TStringList* lines)
{
    Use(lines);
    size_t at = text.find('@');
    if (at == std::string_view::npos)
        return {};
    return std::string(text.substr(at + 1, kValueCap));
}

int THeaderManager::AddAddresses(TStringList& out, std::string_view text, TStringList* lines)
{
    Use(lines);
    // Recipients see the whole text: a cap here would drop the people named
    // past it while the message still counts as sent.
    std::unordered_set<std::string> present;
    // Addresses already in out count as present, so nothing is added twice across several calls.
    // The folded form serves for comparison only; the list keeps the spelling met first.
    for (int i = 0; i < out.Count(); ++i)
        present.insert(platform::FoldName(out[i]));
    // Each pass reads from just after the last comma. The address it finds
    // lies around the first "@" from there on; the backward scan stops at
    // that comma anyway, so the text need not be cut for it.
    size_t start = 0;
    size_t at = text.find('@');
    for (;;) {
        // An "@" beyond the new start is still the next one, so it is searched for again only when
        // start has passed it.
        if (at != std::string_view::npos && at < start)
            at = text.find('@', start);
        if (at == std::string_view::npos)
            break; // no later pass can find an address either
        std::string candidate = TrimText(AddressAround(text, at, start));
        // The same "@" can be found in two passes. In "Al, a@b" the first pass already reaches
        // a@b, and the pass after the comma finds it again; the failed insert drops it.
        if (!candidate.empty() && present.insert(platform::FoldName(candidate)).second)
            out.Add(candidate);
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return out.Count();
}

int THeaderManager::CollectRecipients(TStringList& out, TStringList* lines)
{
    Use(lines);
    out.Clear();
    // Emptying out once before the three fields keeps a person named in more than one of them from
    // being listed twice.
    for (std::string_view name : {"To: ", "Cc: ", "Bcc: "})
        AddAddresses(out, WholeValue(name));
    return out.Count();
}

int THeaderManager::SplitHeaderList(std::string_view name, TStringList& out, TStringList* lines)
{
    Use(lines);
    out.Clear();
    // Its one use splits "To: " into encryption recipients: the whole value.
    std::string value = WholeValue(name);
    if (!value.empty() && value.back() == ',')
        value.pop_back();
    // Line ends must go first, or they would stand between a comma and the blank of a continuation
    // line: "a,\r\n b" becomes "a, b" and then "a,b".
    value = TightenCommas(RemoveChars(value, "\r\n"));
    size_t start = 0;
    for (;;) {
        size_t comma = value.find(',', start);
        std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Two commas in a row give an empty item, which is skipped.
        if (!item.empty())
            out.Add(item);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out.Count();
}

std::string THeaderManager::FirstDestination(TStringList* lines)
{
    Use(lines);
    static constexpr std::string_view kPrefixes[] = {
        "Request-Remailing-To: ", "Anon-Post-To: ", "Anon-To: ", "Post-To: ", "To: "};
    for (int i = 0; i < LineCount(); ++i) {
        std::string line = TrimText(Line(i));
        for (std::string_view prefix : kPrefixes) {
            if (platform::BeginsWith(line, prefix)) {
                std::string candidate = line.substr(prefix.size(), kDestinationCap);
                if (!candidate.empty())
                    return candidate;
                break;
            }
        }
    }
    return {};
}

std::string THeaderManager::EntryName(std::string_view address, bool sent)
{
    LocalTime t = clock_();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);

    std::string subject = RemoveChars(HeaderValue("Subject: "), "\r\n");
    if (subject.empty())
        subject = "Re:";

    size_t length = 0;
    for (int i = 0; i < LineCount(); ++i)
        length += Line(i).size() + 2;

    std::string name = stamp;
    name += sent ? "->" : "<-";
    name += sent ? kEntrySentMark : kEntryReceivedMark;
    name += sent ? 'S' : 'N';
    name += kEntryFieldSep;
    name += CleanNameField(address);
    name += kEntryFieldSep;
    name += CleanNameField(subject);
    name += kEntryFieldSep;
    name += std::to_string(length);
    return name;
}

std::string THeaderManager::SentEntryName(TStringList* lines)
{
    Use(lines);
    // The address is empty when no destination line holds an "@"; the name is still built, with an
    // empty field in its place.
    return EntryName(ExtractAddress(FirstDestination()), true);
}

std::string THeaderManager::ReceivedEntryName(TStringList* lines)
{
    Use(lines);
    return EntryName(ExtractAddress(HeaderValue("From: ")), false);
}

std::string THeaderManager::ReplyHeaderLine(std::string_view templateName)
{
    std::string name = TrimText(templateName);
    if (name == "References:") {
        TStringList refs(ReferencesChain(false));
        if (!refs.IsEmpty())
            refs.SetString(0, " " + refs[0]);
        refs.Add(" " + HeaderValue("Message-ID: "));
        refs.SetString(0, "References:" + refs[0]);
        return refs.Text();
    }
    if (name == "Newsgroups:")
        return AsCrLfLines("Newsgroups: " + ReplaceAll(FollowupGroups(), ",", ",\n "));
    if (name == "To:") {
        std::string value = HeaderValue("Reply-To: ");
        if (value.empty())
            value = HeaderValue("From: ");
        if (ExtractAddress(value) == kAuthorAddressPlaceholder) {
            value = HeaderValue("Author-Address: ") + " ";
            size_t at = value.find(" <AT> ");
            if (at != std::string::npos)
                value.replace(at, 6, "@");
            value = ReplaceAll(value, " <DOT> ", ".");
        }
        return value.empty() ? std::string() : "To: " + value + "\r\n";
    }
    if (name == "Subject:") {
        std::string value = HeaderValue("Subject: ");
        if (!platform::BeginsWithName(value, "re: "))
            value = "Re: " + value;
        return "Subject: " + value + "\r\n";
    }
    return {};
}

std::string THeaderManager::ReferencesChain(bool chainFlag)
{
    std::string value = TrimText(HeaderValue("References: "));
    if (value.empty())
        return {};
    // RFC 5322 §2.2.3: unfolding takes out the line ends that folded the value.
    value = RemoveChars(value, "\t\r\n");
    // With the blanks between ids gone, each boundary reads "><" and can be split: "<a>  <b>"
    // becomes "<a><b>" and then "<a>", LF, " <b>".
    value = RemoveBlanksAfter(RemoveBlanksBefore(value, '<'), '>');
    value = ReplaceAll(value, "><", ">\n <");
    // An LF is present only when there are at least two ids; a single reference gets no closing
    // "<>".
    if (chainFlag && HasHeader("Chain: ") && value.find('\n') != std::string::npos)
        value += "\n <>";
    return value;
}

std::string THeaderManager::FollowupGroups()
{
    std::string value = TrimText(HeaderValue("Followup-To: "));
    // Followup-To takes precedence, and Newsgroups serves when it is missing or blank.
    if (value.empty())
        value = TrimText(HeaderValue("Newsgroups: "));
    // RFC 5322 §2.2.3: unfolding takes out the line ends that folded the value.
    return TightenCommas(RemoveChars(value, "\t\r\n"));
}

THeaderManager* SharedHeaderManager() { return gShared.get(); }

void CreateSharedHeaderManager(LocalClock clock)
{
    gShared = std::make_unique<THeaderManager>(nullptr, std::move(clock));
}

void FreeSharedHeaderManager() { gShared.reset(); }

} // namespace core
