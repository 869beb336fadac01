// The outgoing road through the real main window, shared by its tests:
// composing, running one send session, reading back what was stored, and
// the main window with the real Mixmaster library.
#pragma once

#include "compose_fixture.h"
#include "tests/common/TestRows.h"
#include "tests/outside/internet/SmtpServer.h"

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "platform/Cp1252.h"
#include "platform/LockedFile.h"
#include "core/PGPpassEx.h"
#include "core/PlugIns.h"
#include "core/Settings.h"
#include "workspace/compose/DelGrpsDlg.h"
#include "workspace/main/MainMessages.h"
#include "workspace/main/MainPeers.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/compose/QueueDlg.h"
#include "workspace/compose/SendRoad.h"
#include "workspace/send/SmtpDlg.h"
#include "workspace/text/TextWin.h"
#include "platform/LockedFile.h"
#include "transport/MsgPrep.h"
#include "transport/TMimeMan.h"
#include "transport/TMixMessage.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace sendroad_test {

using namespace mainwin_test;
using compose_test::Key;
using compose_test::Put;
using compose_test::Stored;
using platform::TStringList;
using testutil::AddRow;
using workspace::TMessageWin;

inline TMessageWin* Compose(const std::string& text)
{
    auto* window = new TMessageWin(TStringList(text), workspace::MainForm(), {}, {});
    workspace::ShowTextChild(window);
    return window;
}

inline std::string Transcript(workspace::TSmtpForm* f)
{
    std::string out;
    platform::FromWidgetText(f->Display->toPlainText(), out);
    return out;
}

// The send button's caption when the last session ended.
inline QString gLastCaption;

// Runs one send session; during (when given) runs once the window shows,
// and the window is closed once its summary is there. The transcript.
inline std::string RunSession(std::function<void(workspace::TSmtpForm*)> during = {}, bool fromTheMenu = false)
{
    std::string transcript;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    auto started = std::make_shared<bool>(false);
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    QObject::connect(timer, &QTimer::timeout, [timer, during, started, elapsed, &transcript] {
        workspace::TSmtpForm* f = workspace::SendWindow();
        if (!f || !f->isVisible())
            return;
        if (!*started) {
            *started = true;
            if (during)
                during(f);
        }
        const std::string text = Transcript(f);
        if (text.find("Session finished") != std::string::npos || elapsed->elapsed() > 30000) {
            timer->stop();
            timer->deleteLater();
            transcript = text;
            gLastCaption = f->CancelBtn->text();
            f->CancelBtn->click();
        }
    });
    timer->start();
    if (fromTheMenu) {
        // "Send Queued Messages" of the main window's File menu, its state
        // brought up to date as when no text window is active.
        workspace::SendToMain(core::UM_EDITSTATE, 0);
        auto* main = static_cast<QWidget*>(workspace::MainForm());
        if (auto* menu = main->findChild<QMenu*>("FileMenu"))
            QMetaObject::invokeMethod(menu, "aboutToShow");
        auto* send = main->findChild<QAction*>("FileSendMessageItem");
        if (!send || !send->isEnabled())
            qWarning("no Send Mail Now item to trigger");
        else
            send->trigger();
    } else {
        workspace::SendQueuedMail(workspace::MainForm()->Peers().smtp);
    }
    return transcript;
}

inline TStringList Names(std::string_view folder)
{
    TStringList names;
    core::ReadDbStrings(names, folder, core::MainDbFile());
    return names;
}

inline const QString kHostile = QStringLiteral(LW_SMTP_HOSTILE);

// Body lines of about n MB.
inline std::string LargeBody(int megabytes)
{
    std::string body;
    for (int i = 0; body.size() < size_t(megabytes) * 1024 * 1024; ++i)
        body += "line " + std::to_string(i) + " " + std::string(70, char('a' + i % 26)) + "\r\n";
    return body;
}

// The banner of a "Problems Queue" entry read back as the lines it was made of.
inline std::string BannerText(const TStringList& entry)
{
    std::string text;
    for (int i = 0; i < entry.Count() && !entry[i].empty() && entry[i][0] == '#'; ++i)
        text += entry[i].size() > 3 ? entry[i].substr(3) : std::string();
    return text;
}

inline const char* const kPlain =
    "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: Me <me@home.org>\r\nTo: a@b.org\r\n"
    "Bcc: c@d.org\r\nBcc: e@f.org\r\nFcc: sent\r\nSubject: hello\r\n\r\nfirst\r\n.\r\n..\r\n.x\r\n";

// The main window with the real Mixmaster library, "mix" and the fixture
// remailers in its Mix directory.
struct TMixWorkspace {
    explicit TMixWorkspace(bool withPgp = false)
    {
        if (withPgp)
            QFile::copy(PGPTEST_PLUGIN, QString::fromStdString(dir.dir + "LWpgp.so"));
        WriteAll(dir.registry, dir.MixRegistry());
        dir.InstallMixlib();
        QFile::copy(LW_BINARY_DIR "/mixmaster/mix", QString::fromStdString(dir.mixDir + "mix"));
        QFile::setPermissions(QString::fromStdString(dir.mixDir + "mix"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (const char* f : {"pubring.mix", "type2.list"})
            QFile::copy(QString(LW_SOURCE_DIR "/tests/outside/mix/fixtures/") + f,
                        QString::fromStdString(dir.mixDir + f));
        WriteAll(dir.mixDir + "mix.cfg",
                 "###### Client Config ######\r\nSENDMAIL outfile\r\nERRLOG errlog\r\nREMAIL n");
        form = new compose_test::TCountingForm;
        if (form->Started() != workspace::TMainForm::StartResult::Run) {
            delete form;
            form = nullptr;
            return;
        }
        form->show();
    }
    ~TMixWorkspace()
    {
        delete form;
        workspace::ReleaseModules();
    }
    mainwin_test::TProgramDir dir{true};
    platform::BoxResponder boxes;
    compose_test::TCountingForm* form = nullptr;
};

// Sessions go to server's port on 127.0.0.1.
inline void UseServer(const smtp_test::TSmtpServer& server)
{
    setenv("LW_SMTP_PORT", std::to_string(server.Port()).c_str(), 1);
}

// The "Mail Queue" entry that the session tests send: outgoing, to a@b.org.
inline const std::string kQueuedName = "2026-03-14 09:26:59 ->\xA9S\xAD"
                                       "a@b.org\xAD"
                                       "hello\xAD"
                                       "99";

// Each test's running main window, started in init and closed in cleanup.
inline void StartRoad(std::unique_ptr<compose_test::TWorkspace>& ws)
{
    ws = std::make_unique<compose_test::TWorkspace>();
    ws->Start();
}

inline void EndRoad(std::unique_ptr<compose_test::TWorkspace>& ws)
{
    testutil::ExpectModalsAnswered();
    ws.reset();
    unsetenv("LW_SMTP_PORT");
}

} // namespace sendroad_test
