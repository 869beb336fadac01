#include "workspace/main/RtfView.h"

#include "platform/Cp1252.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace workspace {

namespace {

// Deeper nesting than this is read as one skipped group: no document of
// ours comes near it, and the state stack stays small on hostile input.
constexpr size_t kMaxDepth = 128;
constexpr size_t kMaxWordLength = 32;
constexpr int kMaxDigits = 10;

struct CharState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 24;
    bool skip = false;   // inside a destination we do not show
    int unicodeSkip = 1; // \ucN: characters standing in after each \u
};

// Destinations whose text is never shown.
constexpr std::array<std::string_view, 30> kSkippedDestinations = {
    "fonttbl",    "colortbl",
    "stylesheet", "info",
    "pict",       "object",
    "header",     "headerl",
    "headerr",    "headerf",
    "footer",     "footerl",
    "footerr",    "footerf",
    "footnote",   "fldinst",
    "themedata",  "colorschememapping",
    "datastore",  "latentstyles",
    "listtable",  "listoverridetable",
    "rsidtbl",    "generator",
    "xmlnstbl",   "filetbl",
    "revtbl",     "pgdsctbl",
    "nonshppict", "annotation",
};

bool IsSkippedDestination(std::string_view word)
{
    return std::find(kSkippedDestinations.begin(), kSkippedDestinations.end(), word) != kSkippedDestinations.end();
}

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Unpaired surrogates from \u words become U+FFFD, so the text is valid UTF-16.
void RepairSurrogates(std::u16string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
                ++i;
            else
                text[i] = 0xFFFD;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            text[i] = 0xFFFD;
        }
    }
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : in_(bytes) {}

    RtfDocument Read()
    {
        doc_.isRtf = true;
        while (pos_ < in_.size())
            Step();
        EndParagraph(false);
        for (RtfParagraph& paragraph : doc_.paragraphs)
            for (RtfRun& run : paragraph.runs)
                RepairSurrogates(run.text);
        return std::move(doc_);
    }

private:
    void Step()
    {
        const unsigned char c = static_cast<unsigned char>(in_[pos_++]);
        switch (c) {
        case '{': OpenGroup(); break;
        case '}': CloseGroup(); break;
        case '\\': ControlSequence(); break;
        case '\r':
        case '\n': break; // line ends in the file carry no meaning
        case '\t': Character(u'\t'); break;
        default:
            if (c >= 0x20)
                Character(platform::Cp1252ToUnicode(c));
            break;
        }
    }

    void OpenGroup()
    {
        if (overflowDepth_ > 0 || stack_.size() >= kMaxDepth) {
            ++overflowDepth_;
            return;
        }
        stack_.push_back(state_);
        destinationStart_ = true;
    }

    void CloseGroup()
    {
        destinationStart_ = false;
        if (overflowDepth_ > 0) {
            --overflowDepth_;
            return;
        }
        if (stack_.empty())
            return; // a stray brace: ignore it
        state_ = stack_.back();
        stack_.pop_back();
    }

    bool Skipping() const { return state_.skip || overflowDepth_ > 0; }

    void ControlSequence()
    {
        if (pos_ >= in_.size())
            return;
        const unsigned char c = static_cast<unsigned char>(in_[pos_]);
        if (!IsLetter(c)) {
            ++pos_;
            ControlSymbol(c);
            destinationStart_ = false;
            return;
        }
        std::string word;
        while (pos_ < in_.size() && IsLetter(static_cast<unsigned char>(in_[pos_]))) {
            if (word.size() < kMaxWordLength)
                word.push_back(in_[pos_]);
            ++pos_;
        }
        bool hasParam = false;
        bool negative = false;
        int64_t value = 0;
        if (pos_ < in_.size() && in_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        int digits = 0;
        while (pos_ < in_.size() && IsDigit(static_cast<unsigned char>(in_[pos_]))) {
            if (digits < kMaxDigits)
                value = value * 10 + (in_[pos_] - '0');
            ++digits;
            hasParam = true;
            ++pos_;
        }
        if (pos_ < in_.size() && in_[pos_] == ' ')
            ++pos_; // the delimiter belongs to the word
        value = std::clamp<int64_t>(negative ? -value : value, INT32_MIN, INT32_MAX);
        const bool atStart = destinationStart_;
        destinationStart_ = false;
        ControlWord(word, hasParam, static_cast<int>(value), atStart);
    }

    void ControlSymbol(unsigned char c)
    {
        switch (c) {
        case '\\':
        case '{':
        case '}': Character(c); break;
        case '~': Character(0x00A0); break;
        case '_': Character(0x2011); break;
        case '-': break; // optional hyphen
        case '*':
            if (destinationStart_)
                state_.skip = true;
            break;
        case '\'': HexCharacter(); break;
        case '\r':
        case '\n': Paragraph(); break;
        default: break;
        }
    }

    void HexCharacter()
    {
        int value = 0;
        for (int i = 0; i < 2; ++i) {
            const int h = pos_ < in_.size() ? HexValue(static_cast<unsigned char>(in_[pos_])) : -1;
            if (h < 0)
                return; // a damaged escape stands for nothing
            value = value * 16 + h;
            ++pos_;
        }
        Character(platform::Cp1252ToUnicode(static_cast<unsigned char>(value)));
    }

    void ControlWord(const std::string& word, bool hasParam, int value, bool atGroupStart)
    {
        if (atGroupStart && IsSkippedDestination(word)) {
            state_.skip = true;
            return;
        }
        if (word == "bin") {
            // Binary data of the given length follows; never shown.
            const size_t n = hasParam && value > 0 ? static_cast<size_t>(value) : 0;
            pos_ += std::min(n, in_.size() - pos_);
            return;
        }
        if (word == "u") {
            if (hasParam) {
                Character(static_cast<char16_t>(value < 0 ? value + 65536 : value));
                SkipFallback(state_.unicodeSkip);
            }
            return;
        }
        if (word == "uc") {
            state_.unicodeSkip = std::clamp(hasParam ? value : 1, 0, 16);
            return;
        }
        const bool on = !hasParam || value != 0;
        if (word == "par" || word == "sect" || word == "page")
            Paragraph();
        else if (word == "line")
            Character(0x2028);
        else if (word == "tab")
            Character(u'\t');
        else if (word == "pard")
            align_ = RtfAlign::Left;
        else if (word == "ql")
            align_ = RtfAlign::Left;
        else if (word == "qc")
            align_ = RtfAlign::Center;
        else if (word == "qr")
            align_ = RtfAlign::Right;
        else if (word == "qj")
            align_ = RtfAlign::Justify;
        else if (word == "plain")
            PlainCharacters();
        else if (word == "b")
            state_.bold = on;
        else if (word == "i")
            state_.italic = on;
        else if (word == "ul")
            state_.underline = on;
        else if (word == "ulnone")
            state_.underline = false;
        else if (word == "fs")
            state_.halfPoints = std::clamp(hasParam ? value : 24, 2, 800);
        else if (word == "emdash")
            Character(0x2014);
        else if (word == "endash")
            Character(0x2013);
        else if (word == "bullet")
            Character(0x2022);
        else if (word == "lquote")
            Character(0x2018);
        else if (word == "rquote")
            Character(0x2019);
        else if (word == "ldblquote")
            Character(0x201C);
        else if (word == "rdblquote")
            Character(0x201D);
        // Every other word changes nothing we show.
    }

    void PlainCharacters()
    {
        state_.bold = false;
        state_.italic = false;
        state_.underline = false;
        state_.halfPoints = 24;
    }

    // After \uN the reader skips N stand-in characters for older readers.
    void SkipFallback(int count)
    {
        while (count > 0 && pos_ < in_.size()) {
            const char c = in_[pos_];
            if (c == '{' || c == '}')
                return;
            if (c == '\\') {
                if (pos_ + 1 < in_.size() && in_[pos_ + 1] == '\'') {
                    pos_ = std::min(in_.size(), pos_ + 4);
                } else {
                    // Any other control sequence counts as one character.
                    ++pos_;
                    if (pos_ < in_.size() && IsLetter(static_cast<unsigned char>(in_[pos_]))) {
                        while (pos_ < in_.size() && IsLetter(static_cast<unsigned char>(in_[pos_])))
                            ++pos_;
                        if (pos_ < in_.size() && in_[pos_] == '-')
                            ++pos_;
                        while (pos_ < in_.size() && IsDigit(static_cast<unsigned char>(in_[pos_])))
                            ++pos_;
                        if (pos_ < in_.size() && in_[pos_] == ' ')
                            ++pos_;
                    } else if (pos_ < in_.size()) {
                        ++pos_;
                    }
                }
            } else if (c == '\r' || c == '\n') {
                ++pos_;
                continue; // line ends are not characters
            } else {
                ++pos_;
            }
            --count;
        }
    }

    void Character(char16_t ch)
    {
        destinationStart_ = false;
        if (Skipping())
            return;
        std::vector<RtfRun>& runs = current_.runs;
        if (runs.empty() || !SameFormat(runs.back())) {
            RtfRun run;
            run.bold = state_.bold;
            run.italic = state_.italic;
            run.underline = state_.underline;
            run.halfPoints = state_.halfPoints;
            runs.push_back(std::move(run));
        }
        runs.back().text.push_back(ch);
    }

    bool SameFormat(const RtfRun& run) const
    {
        return run.bold == state_.bold && run.italic == state_.italic && run.underline == state_.underline &&
            run.halfPoints == state_.halfPoints;
    }

    void Paragraph()
    {
        if (Skipping())
            return;
        EndParagraph(true);
    }

    // An explicit end keeps an empty paragraph; the end of input drops it.
    void EndParagraph(bool explicitEnd)
    {
        if (!explicitEnd && current_.runs.empty())
            return;
        current_.align = align_;
        doc_.paragraphs.push_back(std::move(current_));
        current_ = RtfParagraph{};
    }

    std::string_view in_;
    size_t pos_ = 0;
    CharState state_;
    std::vector<CharState> stack_;
    size_t overflowDepth_ = 0;
    bool destinationStart_ = false;
    RtfAlign align_ = RtfAlign::Left;
    RtfParagraph current_;
    RtfDocument doc_;
};

RtfDocument PlainDocument(std::string_view bytes)
{
    RtfDocument doc;
    RtfParagraph paragraph;
    auto finish = [&]() {
        doc.paragraphs.push_back(std::move(paragraph));
        paragraph = RtfParagraph{};
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            finish();
            continue;
        }
        if (c == 0)
            continue;
        if (paragraph.runs.empty())
            paragraph.runs.emplace_back();
        paragraph.runs.back().text.push_back(platform::Cp1252ToUnicode(c));
    }
    if (!paragraph.runs.empty())
        finish();
    return doc;
}

} // namespace

RtfDocument ParseRtf(std::string_view bytes)
{
    if (bytes.substr(0, 5) != "{\\rtf")
        return PlainDocument(bytes);
    return Reader(bytes).Read();
}

std::u16string PlainText(const RtfDocument& document)
{
    std::u16string text;
    for (size_t i = 0; i < document.paragraphs.size(); ++i) {
        if (i > 0)
            text.push_back(u'\n');
        for (const RtfRun& run : document.paragraphs[i].runs)
            text += run.text;
    }
    return text;
}

} // namespace workspace
