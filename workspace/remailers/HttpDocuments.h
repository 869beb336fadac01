// The five documents the HTTP tool fetches, and where each one's URL list is
// stored.
#pragma once

#include "core/DbPath.h"

#include <string>

namespace workspace {

struct THttpDocument {
    const char* file; // also the tab's name and the URL list's name
    const char* box;  // the check box's object name
    const char* caption;
    const char* infoName; // its line in "Http Info"
};

inline constexpr THttpDocument kHttpDocuments[5] = {
    {"mlist.txt", "MListBox", "&mlist.txt", "MListChkd"},     {"pubring.mix", "MRingBox", "&pubring.mix", "MRingChkd"},
    {"type2.list", "MTyp2Box", "type&2.list", "MTyp2Chkd"},   {"rlist.txt", "CListBox", "&rlist.txt", "CListChkd"},
    {"pubring.asc", "CRingBox", "pubring.&asc", "CRingChkd"},
};

// "StatsURLs" 0xFF the document's file name.
inline std::string UrlListKey(int document)
{
    return std::string("StatsURLs") + core::KeySeparator + kHttpDocuments[document].file;
}

} // namespace workspace
