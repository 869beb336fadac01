// A small reader for the rich-text subset of the getting-started documents:
// paragraphs with alignment, bold, italic, underline and font size. Groups it
// does not know are skipped; damaged input gives whatever could be read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace workspace {

struct RtfRun {
    std::u16string text; // U+2028 stands for a line break inside the paragraph
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 24; // font size in half points, as the format counts it
};

enum class RtfAlign { Left, Center, Right, Justify };

struct RtfParagraph {
    std::vector<RtfRun> runs;
    RtfAlign align = RtfAlign::Left;
};

struct RtfDocument {
    // False when the bytes do not begin with "{\rtf"; they are then read as
    // plain Windows-1252 text, one paragraph per line.
    bool isRtf = false;
    std::vector<RtfParagraph> paragraphs;
};

// Never throws on any input.
RtfDocument ParseRtf(std::string_view bytes);

// The paragraphs' text joined by '\n' (for tests and plain views).
std::u16string PlainText(const RtfDocument& document);

} // namespace workspace
