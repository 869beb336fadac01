/*
 * Turns a template's lines into a bug report by rewriting its address and subject lines and
 * inserting questions and version details at the top of the body.
 */
#include "workspace/compose/BugReport.h"

#include "core/PlugIns.h"
#include "core/Version.h"
#include "platform/ByteText.h"
#include "platform/Names.h"

namespace workspace {

platform::TStringList BugReportLines(platform::TStringList lines)
{
    for (int i = 0; i < lines.Count(); ++i)
        if (platform::BeginsWith(platform::FoldName(lines[i]), "to:"))
            lines.SetString(i, "To: " + std::string(core::kBugReportRecipients));
    for (int i = 0; i < lines.Count(); ++i)
        if (platform::BeginsWith(platform::FoldName(lines[i]), "subject:"))
            lines.SetString(i, "Subject: Bug Report");
    // These make sure the search below finds an empty line even in a template without one. With
    // three header lines and nothing else, the search stops at index 3 and the block goes in at 4,
    // between the two added lines.
    lines.Add("");
    lines.Add("");
    int at = 0;
    while (at < lines.Count() && !lines[at].empty())
        ++at;
    ++at; // right after the first empty line
    std::vector<std::string> block = {"It happened when I...",
                                      "",
                                      "I got an error message that said...",
                                      "",
                                      "Version Info------------",
                                      std::string(core::kProductName) + " " + std::string(core::kVersionText)};
    if (core::Pop3PluginLoaded()) {
        const std::string version = core::CallGetPop3Version().value_or("");
        // A loaded plug-in that reports no version is listed as .9b1.
        block.push_back("LWpop3      " + (version.empty() ? std::string(".9b1") : version));
    }
    if (core::PgpPluginLoaded())
        block.push_back("LWpgp       " + core::CallGetPgpLibVersion());
    block.push_back("");
    for (const std::string& line : block)
        lines.Insert(at++, line);
    return lines;
}

} // namespace workspace
