/*
 * Runs the update wizard, a five-page dialog that gets an update from an FTP site or a local
 * folder and hands it over to be installed. Next on the start or proxy page fills the connection
 * list conn_ and fetches the site's file list. Next on the list page downloads the chosen row with
 * that same conn_, so the list must have been fetched first. A download gets its final name only
 * after it matches a signed manifest. A plug-in archive is unpacked from here, while for a setup
 * program the caller gets the path to start once the dialog has closed.
 */
#include "workspace/setup/UPDateDlg.h"

#include "workspace/face/MainFace.h"
#include "workspace/setup/UPDFtpDlg.h"
#include "workspace/setup/UPDUnzipDlg.h"
#include "workspace/setup/UpdateVerify.h"
#include "workspace/setup/WizardFrame.h"
#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/Settings.h"
#include "core/TConsoleApp.h"
#include "core/Version.h"
#include "platform/ByteText.h"
#include "platform/Events.h"
#include "platform/ProgramPaths.h"
#include "platform/Secrets.h"
#include "platform/Names.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"
#include "platform/ProtectedPassword.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QUtf8StringView>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#ifndef LW_UPDATE_SITE
// A build may define its own site. The form is host, slash, path, because SiteHost takes what
// stands before the first slash as the host.
#define LW_UPDATE_SITE "ftp.example.invalid/pub/lanternwick"
#endif
#ifndef LW_FTP_ANONYMOUS_PASSWORD
#define LW_FTP_ANONYMOUS_PASSWORD "lanternwick@example.invalid"
#endif

namespace workspace {

namespace {

std::string Lower(const std::string& s) { return platform::FoldName(s); }

// Gives the extension with its dot, folded so that ".RUN" and ".run" compare equal. A dot before
// the last slash belongs to a folder: "/a.b/file" gives an empty string, "/a.b/LW5.RUN" gives
// ".run".
std::string Extension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string()
                                                                                   : Lower(path.substr(dot));
}

// The wizard's name=value lists are read with their names as written.
std::string Value(const platform::TStringList& list, std::string_view name)
{
    return list.Value(name, platform::TNameCase::Exact);
}

void SetValue(platform::TStringList& list, std::string_view name, const std::string& value)
{
    list.SetValue(name, value, platform::TNameCase::Exact);
}

// Relies on ProgramDir() ending in a slash. The result has none, so callers add "/" before a file
// name.
std::string UpdatesDir() { return core::ProgramDir() + "updates"; }

// A name as the server sent it, shown without loss: UTF-8 when it is, else
// the 8-bit table, which holds every byte.
QString NameText(const std::string& bytes)
{
    if (QUtf8StringView(bytes.data(), qsizetype(bytes.size())).isValidUtf8())
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    return platform::ToWidgetText(bytes);
}

// The row's bytes travel with its item; the text is only for the eye.
constexpr int kRowBytes = Qt::UserRole + 1;

// The longest name a file of ours may take beside the download's name.
constexpr size_t kLongestSuffix = sizeof(".manifest.part") - 1;

} // namespace

std::string DefaultUpdateSite() { return LW_UPDATE_SITE; }

std::string SiteHost(const std::string& site) { return platform::NthField(0, site, "/", ""); }

// The rest of the site after its host, leading slash included and cut at 256 bytes: "host/pub/x"
// gives "/pub/x". A site of a host alone gives an empty path, as does one without a host.
std::string SitePath(const std::string& site)
{
    const std::string host = SiteHost(site);
    const size_t at = site.find(host);
    if (host.empty() || at == std::string::npos)
        return {};
    return site.substr(at + host.size(), 256);
}

// ---------------------------------------------------------------- TUPDeditDlg

TUPDeditDlg::TUPDeditDlg(QWidget* owner) : QDialog(owner)
{
    setWindowTitle("Update Sites");
    auto* layout = new QVBoxLayout(this);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("Memo1");
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(memo_);
    auto* row = new QHBoxLayout;
    ok_ = new QPushButton("Ok", this);
    auto* cancel = new QPushButton("Cancel", this);
    row->addStretch();
    row->addWidget(ok_);
    row->addWidget(cancel);
    layout->addLayout(row);
    // EditBtnClick saves on 1 alone, so Cancel's 2 and the 0 that Escape gives both drop the
    // edits.
    connect(ok_, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    resize(360, 220);
}

// ---------------------------------------------------------------- TUPDateLwDlg

TUPDateLwDlg::TUPDateLwDlg(QWidget* mainWindow, TFtpPeer peer)
    : QDialog(mainWindow), main_(mainWindow), peer_(std::move(peer))
{
    setWindowTitle(" Update Wizard");
    auto* layout = new QVBoxLayout(this);
    AddWizardHeading(layout, "Lanternwick Update Express", this);
    // Pages are known by the order in which they are added below, 0 to 4. NextBtnClick,
    // BackBtnClick, ShowList and done compare or set these bare numbers, so a page put in between
    // shifts them all.
    notebook_ = AddWizardPages(layout, this);

    // 0 Start
    auto* start = new QWidget(notebook_);
    auto* startLayout = new QVBoxLayout(start);
    startLayout->addWidget(new QLabel("Choose an update site, or 'local file' for an update already on this "
                                      "computer, and press Next.",
                                      start));
    auto* siteRow = new QHBoxLayout;
    ftpSite_ = new QComboBox(start);
    ftpSite_->setObjectName("FtpSite");
    editBtn_ = new QPushButton("...", start);
    editBtn_->setObjectName("EditBtn");
    proxyBtn_ = new QPushButton("&Proxy Info", start);
    proxyBtn_->setObjectName("ProxyBtn");
    siteRow->addWidget(ftpSite_, 1);
    siteRow->addWidget(editBtn_);
    startLayout->addLayout(siteRow);
    startLayout->addWidget(proxyBtn_, 0, Qt::AlignLeft);
    startLayout->addStretch();
    notebook_->addWidget(start);

    // 1 GetUpdateList
    auto* list = new QWidget(notebook_);
    auto* listLayout = new QVBoxLayout(list);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* header = new QLabel("Name        Size", list);
    header->setFont(fixed);
    listBox_ = new QListWidget(list);
    listBox_->setObjectName("ListBox1");
    listBox_->setFont(fixed);
    // The list sorts by the shown text, so an item's position says nothing about its place in the
    // fetched rows. That is why the page 1 code takes the row from the item itself.
    listBox_->setSortingEnabled(true);
    listLayout->addWidget(header);
    listLayout->addWidget(listBox_);
    notebook_->addWidget(list);

    // 2 GetUpdate
    auto* got = new QWidget(notebook_);
    auto* gotLayout = new QVBoxLayout(got);
    gotLayout->addWidget(new QLabel("Ok! I got the file!", got));
    gotLabel_ = new QLabel(got);
    gotLabel_->setObjectName("Label6");
    gotLayout->addWidget(gotLabel_);
    gotLayout->addWidget(new QLabel("Just run the Lanternwick Setup program, and you're finished!", got));
    gotLayout->addStretch();
    notebook_->addWidget(got);

    // 3 GetLocal
    auto* local = new QWidget(notebook_);
    auto* localLayout = new QGridLayout(local);
    dirModel_ = new QFileSystemModel(this);
    dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    dirModel_->setRootPath("/");
    dirList_ = new QTreeView(local);
    dirList_->setObjectName("DirectoryListBox1");
    dirList_->setModel(dirModel_);
    for (int c = 1; c < dirModel_->columnCount(); ++c)
        dirList_->hideColumn(c);
    dirList_->setHeaderHidden(true);
    fileModel_ = new QFileSystemModel(this);
    fileModel_->setFilter(QDir::Files);
    // Files that do not match the mask are hidden; with the default setting they would stay in the
    // list greyed out.
    fileModel_->setNameFilterDisables(false);
    fileModel_->setOption(QFileSystemModel::DontWatchForChanges, false);
    // Each bracket pair takes one letter in either case, so "LW5.RUN" and "lw5.run" both match.
    fileModel_->setNameFilters({"[Ll][Ww]*.[Rr][Uu][Nn]", "[Ll][Ww]*.[Zz][Ii][Pp]"});
    fileList_ = new QListView(local);
    fileList_->setObjectName("FileListBox1");
    fileList_->setModel(fileModel_);
    fileList_->setContextMenuPolicy(Qt::CustomContextMenu);
    filter_ = new QComboBox(local);
    filter_->setObjectName("FilterComboBox1");
    filter_->addItems({"Lanternwick Updates  (LW*.run)", "LWplugin Updates (LW*.zip)"});
    // The chosen filter is the file list's mask.
    connect(filter_, &QComboBox::currentIndexChanged, this, [this](int index) {
        fileModel_->setNameFilters({index == 1 ? "[Ll][Ww]*.[Zz][Ii][Pp]" : "[Ll][Ww]*.[Rr][Uu][Nn]"});
        // A new mask can hide the file that was current, so the button is worked out again from
        // what is current now.
        next_->setEnabled(!SelectedLocalFile().empty());
    });
    localLayout->addWidget(dirList_, 0, 0);
    localLayout->addWidget(fileList_, 0, 1);
    localLayout->addWidget(filter_, 1, 1);
    notebook_->addWidget(local);

    // 4 GetProxy
    auto* proxy = new QWidget(notebook_);
    auto* proxyLayout = new QGridLayout(proxy);
    noProxy_ = new QRadioButton("&No Proxy", proxy);
    classProxy_ = new QRadioButton("&Classic", proxy);
    transProxy_ = new QRadioButton("&Transparent", proxy);
    userProxy_ = new QRadioButton("&User Defined", proxy);
    userProxy_->setObjectName("UserProxy");
    // The dialog watches this button for losing the focus; eventFilter then takes over the proxy
    // fields and stores them.
    userProxy_->installEventFilter(this);
    hostName_ = new QLineEdit(proxy);
    hostPort_ = new QLineEdit(proxy);
    userName_ = new QLineEdit(proxy);
    password_ = new QLineEdit(proxy);
    password_->setEchoMode(QLineEdit::Password);
    // Never shown, but not idle: it carries the site's path from SetFields to BuildProxyList,
    // which reads it like the visible fields.
    hostDir_ = new QLineEdit(proxy);
    hostDir_->hide();
    passiveBox_ = new QCheckBox("Passive &Mode", proxy);
    int r = 0;
    for (QRadioButton* b : {noProxy_, classProxy_, transProxy_, userProxy_})
        proxyLayout->addWidget(b, r++, 0);
    const char* names[] = {"Host", "Port", "User", "Password"};
    QLineEdit* fields[] = {hostName_, hostPort_, userName_, password_};
    for (int i = 0; i < 4; ++i) {
        proxyLayout->addWidget(new QLabel(names[i], proxy), i, 1);
        proxyLayout->addWidget(fields[i], i, 2);
    }
    proxyLayout->addWidget(passiveBox_, 4, 2);
    proxyLayout->addWidget(new QLabel("Behind a firewall, ask your administrator which proxy to use.", proxy), 5, 0, 1,
                           3);
    notebook_->addWidget(proxy);

    auto* buttons = new QHBoxLayout;
    back_ = new QPushButton("Back", this);
    back_->setObjectName("BackBtn");
    next_ = new QPushButton("Next", this);
    next_->setObjectName("NextBtn");
    next_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("CancelBtn");
    buttons->addStretch();
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);

    connect(next_, &QPushButton::clicked, this, &TUPDateLwDlg::NextBtnClick);
    connect(back_, &QPushButton::clicked, this, &TUPDateLwDlg::BackBtnClick);
    connect(cancel_, &QPushButton::clicked, this, [this] { done(2); });
    connect(editBtn_, &QPushButton::clicked, this, &TUPDateLwDlg::EditBtnClick);
    connect(proxyBtn_, &QPushButton::clicked, this, &TUPDateLwDlg::ProxyBtnClick);
    // The four modes listen to clicked and not to toggled. Their handlers call setChecked
    // themselves, which emits toggled but not clicked, so a handler does not set itself off again.
    connect(noProxy_, &QRadioButton::clicked, this, &TUPDateLwDlg::NoProxyClick);
    connect(classProxy_, &QRadioButton::clicked, this, &TUPDateLwDlg::ClassProxyClick);
    connect(transProxy_, &QRadioButton::clicked, this, &TUPDateLwDlg::TransProxyClick);
    connect(userProxy_, &QRadioButton::clicked, this, &TUPDateLwDlg::UserProxyClick);
    // Connected before FillSites runs further down, so the first site put into the box already
    // sets the state of the proxy button.
    connect(ftpSite_, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { proxyBtn_->setEnabled(text.toLower() != "local file"); });
    connect(listBox_, &QListWidget::itemSelectionChanged, this,
            [this] { next_->setEnabled(!listBox_->selectedItems().isEmpty()); });
    connect(dirList_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        fileList_->setRootIndex(fileModel_->setRootPath(dirModel_->filePath(index)));
        // A new folder has no chosen file yet, so Next goes off. The page test matters because the
        // constructor sets the current folder itself while page 0 is showing, where Next must stay
        // on.
        if (notebook_->currentIndex() == 3)
            next_->setEnabled(false);
    });
    connect(fileList_, &QListView::clicked, this, [this] { next_->setEnabled(!SelectedLocalFile().empty()); });
    connect(fileList_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        QAction* del = menu.addAction("Delete...");
        const std::string file = SelectedLocalFile();
        del->setEnabled(!file.empty());
        // A dismissed menu returns null, and a disabled entry cannot be chosen, so past this point
        // the file name is not empty.
        if (menu.exec(fileList_->viewport()->mapToGlobal(at)) != del)
            return;
        const std::string name = file.substr(file.rfind('/') + 1);
        if (platform::ShowMessageBox("Delete " + name + "\n\nAre you sure?", "Delete Update", platform::MB_OKCANCEL,
                                     this) == platform::IDOK)
            ::unlink(file.c_str());
    });

    // Construction as the wizard starts.
    platform::TStringList sites;
    core::ReadDbStrings(sites, core::kDbUpdateSites, core::MainDbFile());
    FillSites(sites);
    hostDir_->clear();
    // An updates folder that cannot be made private is not offered; the
    // download page says why when it needs the folder.
    QDir().mkpath(platform::PathText(UpdatesDir()));
    // MakePrivate is reached only when the folder exists; if either test fails, the page opens on
    // the program directory.
    const std::string localDir = QFileInfo(platform::PathText(UpdatesDir())).isDir() &&
            platform::MakePrivate(UpdatesDir())
        ? UpdatesDir()
        : core::ProgramDir();
    const QModelIndex start0 = dirModel_->index(platform::PathText(localDir));
    dirList_->setCurrentIndex(start0);
    fileList_->setRootIndex(fileModel_->setRootPath(platform::PathText(localDir)));

    platform::TStringList info;
    core::ReadDbStrings(info, core::kDbHttpInfo, core::MainDbFile());
    classicHost_ = Value(info, "ProxyHost");
    // 1 is Classic, 2 Transparent, 3 User Defined, and everything else means no proxy; the
    // destructor writes the same numbers. The handlers called below read the chosen site and
    // classicHost_, so both must be set before this point.
    const std::string mode = core::GetSetting(core::kDbFtpProxy, "0");
    // A stored mode fills the fields even when its button is disabled.
    if (mode == "1")
        ClassProxyClick();
    else if (mode == "2")
        TransProxyClick();
    else if (mode == "3")
        UserProxyClick();
    else
        NoProxyClick();
    classProxy_->setEnabled(!classicHost_.empty());
    transProxy_->setEnabled(!classicHost_.empty());
    back_->setEnabled(false);
    resize(520, 380);
    core::CenterOver(this, mainWindow);
}

TUPDateLwDlg::~TUPDateLwDlg()
{
    // From here on a focus change no longer reaches UserProxyExit, which would rebuild conn_ and
    // write the proxy settings while the dialog is being taken down.
    userProxy_->removeEventFilter(this);
    // The mode is stored whenever the wizard goes away, after a cancel too.
    const int mode = classProxy_->isChecked() ? 1 : transProxy_->isChecked() ? 2 : userProxy_->isChecked() ? 3 : 0;
    core::PutSetting(core::kDbFtpProxy, std::to_string(mode));
    // conn_ can hold the proxy password in clear, so its strings are overwritten before the memory
    // is given back, and the password field after them.
    for (int i = 0; i < conn_.Count(); ++i)
        platform::BurnString(conn_[i]);
    core::WipeLineEdit(password_);
}

// Leaving the "User Defined" button counts as finishing with it. The event is passed on in either
// case, so the button still handles its own loss of focus.
bool TUPDateLwDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == userProxy_ && event->type() == QEvent::FocusOut)
        UserProxyExit();
    return QDialog::eventFilter(watched, event);
}

void TUPDateLwDlg::UserProxyExit() { BuildProxyList(); }

// A peer value of 0 or more replaces the length of each pause in the wizard; a negative one keeps
// the caller's. With 0, Pause(300) waits 0 ms; with -1 it waits 300.
void TUPDateLwDlg::Pause(int ms) { platform::PauseRunningEvents(peer_.wizardPauseMs >= 0 ? peer_.wizardPauseMs : ms); }

// Puts the stored sites into the box without the empty lines. When nothing is left, it offers the
// built-in site and "local file", the entry that NextBtnClick takes as the way to the local page.
void TUPDateLwDlg::FillSites(const platform::TStringList& sites)
{
    ftpSite_->clear();
    for (int i = 0; i < sites.Count(); ++i)
        if (!sites[i].empty())
            ftpSite_->addItem(platform::PathText(sites[i]));
    if (ftpSite_->count() == 0) {
        ftpSite_->addItem(platform::PathText(DefaultUpdateSite()));
        ftpSite_->addItem("local file");
    }
    ftpSite_->setCurrentIndex(0);
}

std::string TUPDateLwDlg::Site() const { return platform::PathBytes(ftpSite_->currentText()); }

// Fields that are not editable are still filled, because BuildProxyList reads them whatever the
// mode. The passive box gets only its check mark here; whether it can be changed is up to each
// caller.
void TUPDateLwDlg::SetFields(const std::string& host, const std::string& dir, const std::string& port,
                             const std::string& user, const std::string& password, bool passive, bool editable)
{
    hostName_->setText(platform::PathText(host));
    hostDir_->setText(platform::PathText(dir));
    hostPort_->setText(platform::PathText(port));
    userName_->setText(platform::PathText(user));
    password_->setText(platform::PathText(password));
    passiveBox_->setChecked(passive);
    for (QLineEdit* e : {hostName_, hostPort_, userName_, password_})
        e->setReadOnly(!editable);
}

// Clearing the host is what turns the proxy off on page 4: Next there takes an empty host field as
// a direct connection.
void TUPDateLwDlg::NoProxyClick()
{
    noProxy_->setChecked(true);
    SetFields("", "", "", "", "", false, false);
    passiveBox_->setEnabled(false);
}

// Fills in the site's own host with the anonymous login, the same values BuildDirectList would use
// for that site, but shown read-only in the fields.
void TUPDateLwDlg::TransProxyClick()
{
    transProxy_->setChecked(true);
    SetFields(SiteHost(Site()), SitePath(Site()), "21", "anonymous", LW_FTP_ANONYMOUS_PASSWORD, false, false);
    passiveBox_->setEnabled(false);
}

// Connects to the proxy host and names the real server in the login. For site "host/pub" the
// fields become the proxy's name, user "anonymous@host" and directory "/pub", with passive mode
// on.
void TUPDateLwDlg::ClassProxyClick()
{
    classProxy_->setChecked(true);
    SetFields(classicHost_, SitePath(Site()), "21", "anonymous@" + SiteHost(Site()), LW_FTP_ANONYMOUS_PASSWORD, true,
              false);
    passiveBox_->setEnabled(false);
}

void TUPDateLwDlg::UserProxyClick()
{
    userProxy_->setChecked(true);
    LoadUserProxy();
}

// Loads the stored user-defined proxy into conn_ and from there into the fields, now open for
// editing. With nothing stored, it starts from the chosen site and the anonymous login. Afterwards
// conn_ holds the password in clear, as the FTP calls are given it.
void TUPDateLwDlg::LoadUserProxy()
{
    core::ReadDbStrings(conn_, core::kDbFtpProxy, core::MainDbFile());
    if (conn_.IsEmpty()) {
        conn_.Add("HostName=" + SiteHost(Site()));
        conn_.Add("HostDir=" + SitePath(Site()));
        conn_.Add("HostPort=21");
        conn_.Add("UserName=anonymous");
        conn_.Add(std::string("Password=") + LW_FTP_ANONYMOUS_PASSWORD);
        conn_.Add("Passive=0");
    } else {
        // A value that does not unprotect is the password itself, unless it
        // is one protected under a key file that is gone.
        const std::string stored = Value(conn_, "Password");
        std::optional<std::string> clear = platform::UnprotectPassword(stored);
        if (!clear && platform::ProtectedWithLostKey(stored)) {
            platform::ShowMessageBox("The key file for protected passwords is missing:\n" +
                                         platform::PasswordKeyFile() +
                                         "\n\nThe stored proxy password cannot be read. Please enter it again.",
                                     "Update Wizard", platform::MB_OK, this);
            clear = std::string();
        }
        // Three outcomes meet here: an unprotected password is used as read, one whose key file is
        // lost becomes empty, and a value that was never protected is used as it stands.
        SetValue(conn_, "Password", clear.value_or(stored));
    }
    SetFields(Value(conn_, "HostName"), Value(conn_, "HostDir"), Value(conn_, "HostPort"), Value(conn_, "UserName"),
              Value(conn_, "Password"), Value(conn_, "Passive") == "1", true);
    passiveBox_->setEnabled(true);
}

// Builds the connection from the chosen site alone and ignores the fields on the proxy page.
// Clearing first also drops the file names and size left by an earlier download.
void TUPDateLwDlg::BuildDirectList()
{
    conn_.Clear();
    conn_.Add("HostName=" + SiteHost(Site()));
    conn_.Add("HostDir=" + SitePath(Site()));
    conn_.Add("HostPort=21");
    conn_.Add("UserName=anonymous");
    conn_.Add(std::string("Password=") + LW_FTP_ANONYMOUS_PASSWORD);
    conn_.Add("Passive=0");
}

// Rebuilds conn_ from the proxy fields and, in User Defined mode, stores it as well. It runs on
// Next, on Back from the proxy page and when the "User Defined" button loses the focus, so its
// messages can appear at each of these. conn_ is complete before storing begins, so a failed store
// still leaves a usable connection for this session.
void TUPDateLwDlg::BuildProxyList()
{
    conn_.Clear();
    conn_.Add("HostName=" + platform::PathBytes(hostName_->text()));
    conn_.Add("HostDir=" + platform::PathBytes(hostDir_->text()));
    conn_.Add("HostPort=" + platform::PathBytes(hostPort_->text()));
    conn_.Add("UserName=" + platform::PathBytes(userName_->text()));
    const std::string password = platform::PathBytes(password_->text());
    conn_.Add("Password=" + password);
    conn_.Add(std::string("Passive=") + (passiveBox_->isChecked() ? "1" : "0"));
    // The other modes are worked out again from the site and the Classic host, so only their
    // number is kept, by the destructor.
    if (!userProxy_->isChecked())
        return;
    // Stored protected; the list keeps the clear value for the session.
    const std::optional<std::string> guarded = platform::ProtectPassword(password);
    if (!guarded) {
        // Never in clear, never an empty password in its place.
        platform::ShowMessageBox("The user-defined proxy (\"Ftp Proxy\") was not stored: the password could not "
                                 "be protected (the key file " +
                                     platform::PasswordKeyFile() + " cannot be used).",
                                 "Update Wizard", platform::MB_OK, this);
        return;
    }
    platform::TStringList stored = conn_;
    SetValue(stored, "Password", *guarded);
    // Zero means written; every other result is reported, and the wizard carries on with conn_.
    if (core::WriteDbSecretStrings(core::kDbFtpProxy, &stored, core::MainDbFile()) != 0)
        platform::ShowMessageBox("The user-defined proxy (\"Ftp Proxy\") was not stored in " + core::MainDbFile() + ".",
                                 "Update Wizard", platform::MB_OK, this);
}

void TUPDateLwDlg::ShowList()
{
    QCoreApplication::processEvents();
    Pause(300);
    cancel_->setEnabled(true);
    // The list has just been refilled and has no selection. Selecting a row turns Next on again.
    next_->setEnabled(false);
    back_->setEnabled(true);
    notebook_->setCurrentIndex(1);
    core::SoundBeep();
}

// The full path of the current entry in the file list, or empty when there is none or it is a
// folder. Callers use the empty string as the sign to keep Next or Delete off.
std::string TUPDateLwDlg::SelectedLocalFile() const
{
    const QModelIndex index = fileList_->currentIndex();
    if (!index.isValid() || fileModel_->isDir(index))
        return {};
    return platform::PathBytes(fileModel_->filePath(index));
}

// Fetches the manifest for a finished download, checks its signature and the file against it, and
// only then renames part to path. True means that path holds the verified file. On false the user
// has been told or has declined, and the download has been deleted.
bool TUPDateLwDlg::VerifyDownload(const std::string& part, const std::string& path, const std::string& hostFile)
{
    const std::string manifestFile = path + ".manifest.part";
    ::unlink(manifestFile.c_str());
    // A copy, so that conn_ keeps describing the update itself. The size is emptied because the
    // one from the list belongs to the update and not to its manifest.
    platform::TStringList conn = conn_;
    SetValue(conn, "LocalFileName", manifestFile);
    SetValue(conn, "HostFileName", hostFile + ".manifest");
    SetValue(conn, "FileSize", "");
    const std::string keyFile = UpdateKeyFile();
    std::string why, ftpError;
    TUpdateManifest manifest;
    bool ok = DownloadUpdate(this, conn, &ftpError, peer_);
    if (!ok)
        why = "No signed manifest could be fetched (" + hostFile + ".manifest)" +
            (ftpError.empty() ? std::string(".") : ": " + ftpError);
    // Each step runs only if the one before it succeeded, so the reason shown is that of the first
    // failure.
    ok = ok && ReadSignedManifest(manifestFile, keyFile, manifest, why) &&
        FileMatchesManifest(part, hostFile, manifest, why);
    ::unlink(manifestFile.c_str());
    if (!ok) {
        ::unlink(part.c_str());
        platform::ShowMessageBox("The update failed verification and was deleted:\n" + path +
                                     (why.empty() ? std::string() : "\n\n" + why),
                                 "Update Failed", platform::MB_OK, this);
        return false;
    }
    const std::string running(core::kVersionText);
    // An old release can carry a valid signature too, so the version is compared on its own. An
    // equal or newer version passes without a question; for an older one, every answer but Yes
    // deletes the download.
    if (CompareVersions(manifest.version, running) < 0 &&
        platform::ShowMessageBox("This update is version " + manifest.version + ", older than the running version " +
                                     running + ".\n\nInstall the older version anyway?",
                                 "Older Update", platform::MB_YESNO, this) != platform::IDYES) {
        ::unlink(part.c_str());
        return false;
    }
    // Only a verified file takes the name that the local-file page offers.
    if (::rename(part.c_str(), path.c_str()) != 0) {
        // Read before the unlink, which can itself fail and replace the last error.
        const std::string error = core::LastErrorText();
        ::unlink(part.c_str());
        platform::ShowMessageBox("The update could not be stored:\n" + path + "\n\n" + error, "Update Failed",
                                 platform::MB_OK, this);
        return false;
    }
    // The file already has its final name by now, so a failure has to remove path and not part;
    // otherwise the local page would offer it.
    if (!platform::MakePrivate(path, Extension(path) == ".run")) {
        const std::string error = core::LastErrorText();
        ::unlink(path.c_str());
        platform::ShowMessageBox("The update could not be stored:\n" + path + "\n\n" + error, "Update Failed",
                                 platform::MB_OK, this);
        return false;
    }
    return true;
}

// Acts by the page on show. Pages 0 and 4 fetch the list and go to page 1, or from 0 to the local
// page; page 1 downloads, verifies and goes to page 2; pages 2 and 3 hand the file over and close
// with result 1. A failed step returns early and leaves the current page up, so the user can try
// again.
void TUPDateLwDlg::NextBtnClick()
{
    const int page = notebook_->currentIndex();
    if (page == 0 || page == 4) {
        if (page == 0 && Lower(Site()) == "local file") {
            // The local page may already have a current file from an earlier visit, so Next
            // follows that and is not simply switched off.
            next_->setEnabled(!SelectedLocalFile().empty());
            next_->setText("Run Setup");
            back_->setEnabled(true);
            notebook_->setCurrentIndex(3);
            return;
        }
        // Page 0 honours a proxy mode only with a Classic proxy host set.
        const bool proxied = page == 4 ? !hostName_->text().isEmpty() : !classicHost_.empty() && !noProxy_->isChecked();
        if (proxied)
            BuildProxyList();
        else
            BuildDirectList();
        platform::TStringList rows;
        if (!FetchUpdateList(this, conn_, rows, peer_))
            return;
        listBox_->clear();
        for (int i = 0; i < rows.Count(); ++i) {
            auto* item = new QListWidgetItem(NameText(rows[i]));
            // QByteArray copies the bytes here, so the item stays valid after rows is gone. The
            // length is given, so the copy does not depend on a terminating zero.
            item->setData(kRowBytes, QByteArray(rows[i].data(), qsizetype(rows[i].size())));
            listBox_->addItem(item);
        }
        next_->setText("Next");
        ShowList();
        return;
    }
    if (page == 1) {
        const QList<QListWidgetItem*> selected = listBox_->selectedItems();
        if (selected.isEmpty())
            return;
        const QByteArray rowBytes = selected.front()->data(kRowBytes).toByteArray();
        const std::string row(rowBytes.constData(), size_t(rowBytes.size()));
        const std::string hostFile = platform::NthField(0, row, " ", "");
        const std::string folder = UpdatesDir();
        QDir().mkpath(platform::PathText(folder));
        // The result of mkpath is not used; this test decides, and it also catches a plain file
        // that has the folder's name.
        if (!QFileInfo(platform::PathText(folder)).isDir()) {
            platform::ShowMessageBox("Unable to create destination directory!\n(" + folder + "/)", "Create Directory",
                                     platform::MB_OK, this);
            return;
        }
        // Comes before the download, so no part file is written into a folder that could not be
        // made private.
        if (!platform::MakePrivate(folder)) {
            platform::ShowMessageBox("Unable to make the destination directory private!\n(" + folder + "/)\n\n" +
                                         core::LastErrorText(),
                                     "Create Directory", platform::MB_OK, this);
            return;
        }
        // The name's bytes as listed; one the file system cannot hold is refused.
        if (hostFile.empty() || hostFile.size() + kLongestSuffix > NAME_MAX) {
            // The longest added ending, ".manifest.part", has 14 bytes. With the Linux limit of
            // 255, a name of 241 bytes passes and one of 242 is refused before anything is
            // fetched.
            platform::ShowMessageBox("The update's name cannot be kept as a file name:\n" + hostFile, "Update Failed",
                                     platform::MB_OK, this);
            return;
        }
        const std::string path = folder + "/" + hostFile;
        // Downloaded under a temporary name: nothing unverified carries the
        // name that the local-file page offers.
        const std::string part = path + ".part";
        SetValue(conn_, "LocalFileName", part);
        SetValue(conn_, "HostFileName", hostFile);
        // The size is what follows the name in the row, at most 32 characters, trimmed: "LW5.zip
        // 1234" gives "1234". The min keeps the start within the row, since substr throws beyond
        // its end.
        SetValue(conn_, "FileSize", platform::TrimSpaces(row.substr(std::min(row.size(), hostFile.size()), 32)));
        ::unlink(path.c_str());
        ::unlink(part.c_str());
        // Earlier files under both names have been unlinked by now, so a failed download leaves
        // neither an old update under the final name nor a partial one.
        if (!DownloadUpdate(this, conn_, nullptr, peer_)) {
            ::unlink(part.c_str());
            return;
        }
        if (!VerifyDownload(part, path, hostFile))
            return;
        localPath_ = path;
        gotLabel_->setText(platform::PathText(folder + "/") + NameText(hostFile)); // Linux names keep their case
        QCoreApplication::processEvents();
        Pause(300);
        next_->setEnabled(true);
        next_->setText("Run Setup");
        // The download is finished and localPath_ is set, so the ways on from page 2 are to run
        // the file or to cancel.
        back_->setEnabled(false);
        notebook_->setCurrentIndex(2);
        core::SoundBeep();
        return;
    }
    // 2 and 3: hand the file over.
    if (page == 3) {
        // Page 2 needs no such step, because its localPath_ was set when the download was
        // verified.
        localPath_ = SelectedLocalFile();
        // The user's own pick: a setup program gets the user's run bit.
        if (Extension(localPath_) == ".run" && !platform::AddOwnerRunBit(localPath_)) {
            platform::ShowMessageBox("The setup program could not be made runnable:\n" + localPath_ + "\n\n" +
                                         core::LastErrorText(),
                                     "Update Failed", platform::MB_OK, this);
            return;
        }
    }
    if (main_)
        main_->hide();
    Pause(400);
    // Hiding a dialog ends the event loop of its exec, but exec cannot return before this slot
    // does. The result set by done at the end is therefore the one RunUpdateWizard gets.
    hide();
    Pause(400);
    // Only an archive is dealt with here, and the plug-in wizard sets restart. A setup program is
    // left untouched for RunUpdateWizard to return.
    if (Extension(localPath_) == ".zip")
        RunPluginWizard(main_, localPath_, restart);
    QDialog::done(1);
}

// Pages 3 and 4 are both entered from the start page, so they go back there and not to the page
// before them by number. Leaving the proxy page this way still takes over its fields, and stores
// them in User Defined mode.
void TUPDateLwDlg::BackBtnClick()
{
    const int page = notebook_->currentIndex();
    int to = page - 1;
    if (page == 3)
        to = 0;
    if (page == 4) {
        BuildProxyList();
        to = 0;
    }
    // The lower bound turns the -1 that page 0 would give into 0.
    notebook_->setCurrentIndex(std::max(to, 0));
    if (notebook_->currentIndex() == 0) {
        next_->setEnabled(true);
        next_->setText("Next");
        back_->setEnabled(false);
    } else if (notebook_->currentIndex() == 1) {
        next_->setText("Next");
        // The list is still filled when the user comes back, so Next follows the selection that is
        // already there.
        next_->setEnabled(!listBox_->selectedItems().isEmpty());
        back_->setEnabled(true);
    }
    cancel_->setEnabled(true);
}

// Edits the sites as text, one to a line. Unless the editor closes with Ok, neither the box nor
// the database changes.
void TUPDateLwDlg::EditBtnClick()
{
    TUPDeditDlg editor(this);
    QStringList lines;
    for (int i = 0; i < ftpSite_->count(); ++i)
        lines << ftpSite_->itemText(i);
    editor.SiteMemo()->setPlainText(lines.join('\n'));
    core::CenterOver(&editor, this);
    editor.move(editor.pos() - QPoint(0, 8));
    if (editor.exec() != 1)
        return;
    platform::TStringList sites(platform::PathBytes(editor.SiteMemo()->toPlainText()));
    ftpSite_->clear();
    for (int i = 0; i < sites.Count(); ++i)
        ftpSite_->addItem(platform::PathText(sites[i]));
    if (ftpSite_->count() > 0)
        ftpSite_->setCurrentIndex(0);
    // If no site is stored, FillSites offers the built-in site and "local file" again the next
    // time the wizard opens.
    core::WriteDbStrings(core::kDbUpdateSites, &sites, core::MainDbFile());
}

// Opens the proxy page. With no mode chosen it falls back to "No Proxy"; in the other modes the
// fields are left alone, so values typed earlier are still there.
void TUPDateLwDlg::ProxyBtnClick()
{
    if (noProxy_->isChecked() || (!classProxy_->isChecked() && !transProxy_->isChecked() && !userProxy_->isChecked()))
        NoProxyClick();
    next_->setText("Next");
    next_->setEnabled(true);
    back_->setEnabled(true);
    next_->setFocus();
    notebook_->setCurrentIndex(4);
}

// Escape and closing the window come through here as well, as QDialog's reject calls done. Beyond
// the start page the user must confirm, and returning without the base call keeps the dialog open.
// Results other than 1 become 2, so exec gives just these two.
void TUPDateLwDlg::done(int result)
{
    if (result != 1 && notebook_->currentIndex() != 0 &&
        platform::ShowMessageBox("Cancel Lanternwick update?", "Confirm", platform::MB_YESNO, this) != platform::IDYES)
        return;
    QDialog::done(result == 1 ? 1 : 2);
}

// Runs the wizard and returns the program the caller should start. That is the setup program for a
// ".run" file, or this program itself for a ".zip" when a restart was asked for. An empty result
// with cancelled false means the wizard finished and there is nothing to start; with cancelled
// true the user gave up.
std::string RunUpdateWizard(QWidget* owner, bool& cancelled, const TFtpPeer& peer)
{
    cancelled = false;
    TUPDateLwDlg wizard(owner, peer);
    if (wizard.exec() != 1) {
        cancelled = true;
        return {};
    }
    // The path and the restart flag are read here while the wizard still exists; it is destroyed
    // when this function returns.
    const std::string ext = Extension(wizard.LocalPath());
    // The running executable: with LW_HOME the program path names no file.
    if (ext == ".zip" && wizard.restart)
        return platform::RunningExecutablePath();
    if (ext == ".run")
        return wizard.LocalPath();
    return {};
}

} // namespace workspace
