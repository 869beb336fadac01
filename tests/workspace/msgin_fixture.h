// The incoming-message window's tests share this: a running main window
// over a temporary program directory, the stored messages they open and
// the dialogs they answer.
#pragma once

#include "compose_fixture.h"

#include "../core/dbtest.h"
#include "core/MixmastDlg.h"
#include "core/PGPpassEx.h"
#include "platform/Cp1252.h"
#include "platform/LockedFile.h"
#include "workspace/compose/ClipReply.h"
#include "workspace/mail/MBoxWin.h"
#include "workspace/mail/MsgInWin.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/pickers/PicBoxDlg.h"
#include "workspace/pickers/SaveDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

namespace msgin_test {

using namespace compose_test;
using mainwin_test::OnModal;
using workspace::TMessageInWin;

inline const std::string kNewEntry = Entry("10:00:00", true, 'N', "a@x.invalid", "hello");
inline const std::string kReadEntry = Entry("11:00:00", true, ' ', "b@x.invalid", "read one");
inline const char* const kMessage =
    "Received: from relay\r\n  by host\r\nFrom: a@x.invalid\r\nReply-To: r@x.invalid\r\n"
    "Subject: hello\r\nMessage-ID: <1@x>\r\n\r\nline one\r\nline two";

inline TMessageInWin* Open(const std::string& box, const std::string& entry)
{
    if (!workspace::OpenIncomingMessage(box, entry))
        return nullptr;
    return qobject_cast<TMessageInWin*>(workspace::MainForm()->ActiveChild());
}

// An entry's bytes as the independent decoder reads them from the file.
inline std::string Decoded(const std::string& key)
{
    std::vector<std::string> args{"get", core::MainDbFile()};
    for (const std::string& name : core::SplitKey(key))
        args.push_back(name);
    return dbtest::Decode(args).out;
}

inline std::string Text(const TMessageInWin* w) { return w->Editor()->Lines().Text(); }

inline TStringList Names(const std::string& box) { return Stored(Key({"Mailboxes", box})); }

inline void PickMailbox(const QString& name)
{
    OnModal<workspace::TPickBoxForm>([name](workspace::TPickBoxForm* pick) {
        const auto found = pick->ListBox()->findItems(name, Qt::MatchExactly);
        if (!found.isEmpty())
            pick->ListBox()->setCurrentItem(found.front());
        pick->OkBtn()->click();
    });
}

inline void ChooseDefaultTemplate()
{
    OnModal<workspace::TMergeForm>([](workspace::TMergeForm* form) { form->OkBtn->click(); });
}

inline void TypePhrase(const QString& phrase)
{
    OnModal<core::TPgpPassForm>([phrase](core::TPgpPassForm* dialog) {
        dialog->Phrase->setText(phrase);
        dialog->OkBtn->click();
    });
}

inline workspace::TMessageWin* ActiveCompose()
{
    return workspace::AsComposeWindow(workspace::MainForm()->ActiveChild());
}

// The Mixmaster dialog starts its job at once.
inline void StartCase() { core::SetMixFormDelays(10, 0); }

// The main window, with the real Mixmaster library in its folder when mix is set.
inline void StartWithMix(TWorkspace& ws, bool mix = true)
{
    if (mix) {
        mainwin_test::WriteAll(ws.dir.registry, ws.dir.MixRegistry());
        ws.dir.InstallMixlib();
    }
    ws.Start();
}

// Every box answered, the failure hooks reset, and the windows closed without asking.
inline void EndTest(std::unique_ptr<TWorkspace>& ws)
{
    testutil::ExpectModalsAnswered();
    platform::FailNthWrite(0);
    qunsetenv("MIXBIND_PGP_RESULT");
    if (ws && ws->form)
        for (QMdiSubWindow* child : ws->form->MdiArea()->subWindowList())
            if (auto* text = workspace::AsTextWin(child))
                text->SetModified(false);
    ws.reset();
}

} // namespace msgin_test
