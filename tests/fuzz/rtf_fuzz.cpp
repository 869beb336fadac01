// libFuzzer target over the rich-text reader of the getting-started window:
// arbitrary bytes, read as given and behind the "{\rtf" mark, must give a
// document with sane runs and valid UTF-16 text.
#include "FuzzSupport.h"
#include "workspace/main/RtfView.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using fuzzsupport::Require;

void Check(const workspace::RtfDocument& doc, size_t inputSize)
{
    size_t characters = 0;
    for (const workspace::RtfParagraph& paragraph : doc.paragraphs) {
        for (const workspace::RtfRun& run : paragraph.runs) {
            Require(run.halfPoints >= 2 && run.halfPoints <= 800);
            characters += run.text.size();
            for (size_t i = 0; i < run.text.size(); ++i) {
                const char16_t c = run.text[i];
                if (c >= 0xD800 && c <= 0xDBFF) {
                    Require(i + 1 < run.text.size() && run.text[i + 1] >= 0xDC00 && run.text[i + 1] <= 0xDFFF);
                    ++i;
                } else {
                    Require(c < 0xDC00 || c > 0xDFFF);
                }
            }
        }
    }
    // Every character the reader shows stands for at least one input byte.
    Require(characters <= inputSize);
    Require(doc.paragraphs.size() <= inputSize + 1);
    workspace::PlainText(doc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Check(workspace::ParseRtf(bytes), size);
    std::string marked = "{\\rtf1 ";
    marked.append(bytes);
    Check(workspace::ParseRtf(marked), marked.size());
    return 0;
}
