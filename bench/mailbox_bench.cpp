// The mailbox window over 10,000 messages: opening it until the list has
// painted once, reloading the list, and the folder's listing through the
// path interface, which both must do. Prints the medians and their ratios to
// the listing; both sides are warmed first and then timed in turn. Never
// fails on the figures.
//   lw_bench_mailbox [messages]
#include "core/DataBuf.h"
#include "core/FMindex.h"
#include "core/FileMan.h"
#include "core/DbPath.h"
#include "core/Version.h"
#include "platform/MessageBox.h"
#include "platform/ProgramPaths.h"
#include "workspace/mail/MBoxWin.h"
#include "workspace/main/Application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string EntryName(int i)
{
    static const char* who[] = {"alice@example.invalid", "Bob Smith <bob@example.invalid>", "carol@remailer.invalid"};
    char time[32];
    std::snprintf(time, sizeof time, "2026-%02d-%02d %02d:%02d:%02d", 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                  (i / 60) % 60);
    return std::string(time) + " <-\xA8" + (i % 7 == 0 ? "N" : " ") + "\xAD" + who[i % 3] + "\xAD" +
        "Re: weekly notes about remailer chains, part " + std::to_string(i) + "\xAD" + std::to_string(900 + i % 4000);
}

// Fills the mailbox in one operation, as a long-used inbox would be.
void FillMailbox(const std::string& file, int count)
{
    core::TFileManager manager(file);
    core::TFileManager::TOperation operation(manager);
    // Each index is given the address of its parent, so root and boxes must outlive box. Declaring
    // them in this order ensures it, as destruction runs in reverse.
    core::TFMindex root(manager, nullptr, {});
    core::TFMindex boxes(manager, &root, core::kDbMailboxes);
    core::TFMindex box(manager, &boxes, "inbox");
    const std::string text = "From: alice@example.invalid\r\nSubject: notes\r\n\r\n" + std::string(1500, 'x') + "\r\n";
    for (int i = 0; i < count; ++i) {
        core::TDataBuf buffer(text.data(), int32_t(text.size()));
        box.WriteFolderEntry(EntryName(i), &buffer, false);
    }
    // The writes pass false and the folder is saved once here, after the last entry, instead of
    // once per message. Without this call the loop's new names would lack their final save.
    box.SaveFolder();
}

double MedianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // Sorting puts the median in the middle: nine runs give ms[4]. runs must be at least 1, or
    // there is no element to return.
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    workspace::SetProgramLook(); // as the program's own application does
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    platform::InitProgramPaths(dir.path().toStdString() + "/LW");
    core::InitVersion();
    platform::BoxResponder boxes;
    FillMailbox(core::MainDbFile(), count);
    const std::string key = std::string(core::kDbMailboxes) + core::KeySeparator + "inbox";

    platform::TStringList listed;
    auto list = [&] { core::ReadDbList(key, &listed, core::MainDbFile()); };
    workspace::TMailboxWin* opened = nullptr;
    auto openAndPaint = [&] {
        opened = workspace::OpenMailboxWindow("inbox");
        opened->show();
        (void)opened->Grid()->viewport()->grab();
    };
    // Both sides warm (heap, fonts, the folder read once), then in turn;
    // closing the window is not part of opening it.
    list();
    openAndPaint();
    delete opened;
    std::vector<double> lists, opens;
    for (int run = 0; run < 9; ++run) {
        lists.push_back(MedianMs(1, list));
        opens.push_back(MedianMs(1, openAndPaint));
        delete opened;
    }
    std::sort(lists.begin(), lists.end());
    std::sort(opens.begin(), opens.end());
    const double listing = lists[lists.size() / 2];
    const double open = opens[opens.size() / 2];
    workspace::TMailboxWin* window = workspace::OpenMailboxWindow("inbox");
    window->show();
    (void)window->Grid()->viewport()->grab();
    const double reload = MedianMs(9, [&] { window->Grid()->ReloadMailGrid(); });
    const double paint = MedianMs(9, [&] { (void)window->Grid()->viewport()->grab(); });
    delete window;

    std::printf("mailbox of %d messages (%d names listed), medians of 9 runs, both warm and in turn\n", count,
                listed.Count());
    std::printf("  listing (ReadDbList)          %9.2f ms\n", listing);
    std::printf("  OpenMailboxWindow + 1st paint %9.2f ms  %6.2fx the listing (target <= 1.5)\n", open, open / listing);
    std::printf("  ReloadMailGrid                %9.2f ms  %6.2fx the listing\n", reload, reload / listing);
    std::printf("  one paint of the visible rows %9.2f ms  %6.2fx the listing\n", paint, paint / listing);
    return 0;
}
