// The name lookup of a folder the cache shares: the names folded as the one
// name comparison folds them, in a hash table built at the second lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace core {

struct TFolderData;

// The bytes equal without regard to case, as platform::SameName compares.
bool SameFoldedBytes(const unsigned char* a, const unsigned char* b, size_t n);

// The lines of a text whose every line ends in CR LF, and into starts, when
// given, each line's start and the text's end; false when some line ends
// otherwise (starts then holds only the lines before).
bool ScanLines(const std::string& text, std::vector<uint32_t>* starts, size_t& lines);

// The first index of the name among count names of text, each followed by
// CR LF, that start at starts (the text's end behind them), or -1.
int FindInLines(const unsigned char* text, const uint32_t* starts, int count, const unsigned char* wanted,
                size_t length);

// The same for a text of size bytes whose every line ends in CR LF, without
// the line starts: the index is the count of line ends before the name;
// where its line starts goes into start, when given.
int FindInText(const unsigned char* text, size_t size, const unsigned char* wanted, size_t length,
               size_t* start = nullptr);

// The first index of the name in the shared folder, or -1; builds the
// folder's slots when it has none yet.
int FindInSlots(const TFolderData& folder, const unsigned char* wanted, size_t length);

} // namespace core
