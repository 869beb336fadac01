// A running main window over a temporary program directory, for the tests
// of the compose window, the mailboxes and the database dialogs: boxes are
// answered by the responder, beeps counted, the main window's messages
// counted as it dispatches them, and the entry-name clock pinned.
#pragma once

#include "mainwin_fixture.h"

#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/THeaderManager.h"
#include "workspace/main/MainMDI.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>

#include <map>

namespace compose_test {

using platform::TStringList;

// The main window with its dispatch counted.
class TCountingForm : public workspace::TMainForm {
public:
    void Dispatch(workspace::TMessage& message) override
    {
        ++counts[int(message.Msg)];
        workspace::TMainForm::Dispatch(message);
    }
    std::map<int, int> counts;
};

inline core::LocalTime PinnedTime()
{
    return {.year = 2026, .month = 3, .day = 14, .hour = 9, .minute = 26, .second = 59};
}

inline std::string Key(std::initializer_list<std::string> names) { return core::JoinKey(names); }

inline void Put(const std::string& key, const std::string& text)
{
    TStringList lines(text);
    QCOMPARE(core::WriteDbStrings(key, &lines, core::MainDbFile()), 0);
}

inline TStringList Stored(const std::string& key)
{
    TStringList lines;
    core::ReadDbStrings(lines, key, core::MainDbFile());
    return lines;
}

// An entry name: date and time, arrow, mark, status, then address, subject
// and length separated by 0xAD.
inline std::string Entry(const std::string& time, bool received, char status, const std::string& address,
                         const std::string& subject, const std::string& length = "12")
{
    return "2026-03-14 " + time + (received ? " <-\xA8" : " ->\xA9") + std::string(1, status) + "\xAD" + address +
        "\xAD" + subject + "\xAD" + length;
}

inline void PutMessage(const std::string& box, const std::string& entry, const std::string& text = "To: x\r\n\r\nhi")
{
    Put(Key({"Mailboxes", box, entry}), text);
}

struct TWorkspace {
    TWorkspace() : dir(true, "[Software/Lanternwick]\n") {}
    ~TWorkspace()
    {
        delete form;
        workspace::ReleaseModules();
    }
    void Start()
    {
        form = new TCountingForm;
        QCOMPARE(form->Started(), workspace::TMainForm::StartResult::Run);
        // The start made the shared header manager; again, on a pinned clock.
        core::CreateSharedHeaderManager(PinnedTime);
        form->show();
        boxes.Clear();
        form->counts.clear();
    }
    int Children() const { return int(form->MdiArea()->subWindowList().size()); }

    mainwin_test::TProgramDir dir;
    platform::BoxResponder boxes;
    TCountingForm* form = nullptr;
    core::BeepCounter beeps;
};

} // namespace compose_test
