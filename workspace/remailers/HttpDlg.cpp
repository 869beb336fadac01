/*
 * Downloads up to five remailer documents in turn, shows them in editable tabs and writes them to
 * the Mix directory. GetBtnClick picks the next checked box; RequestDocument sends a HEAD for the
 * length, and HttpCli1RequestDone follows with a GET, stores the text, disables the box and calls
 * GetBtnClick again. The tabs own the texts and the memo shows one of them, so StoreMemo must run
 * before the memo changes or the tabs are saved. Events run during pauses, and run_ tells a
 * waiting step that Cancel came. Closing goes through done, which also stores the settings.
 */
#include "workspace/remailers/HttpDlg.h"

#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/Mixmaster.h"
#include "core/Settings.h"
#include "core/Version.h"
#include "outside/internet/HttpCli.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "platform/Events.h"
#include "platform/PrivateFile.h"
#include "platform/ProtectedPassword.h"
#include "workspace/pickers/NNameDlg.h"
#include "workspace/text/TextWin.h"
#include "workspace/remailers/UrlsDlg.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

namespace workspace {

using platform::TStringList;

namespace {

// Why a request cannot even start: the client takes http and https URLs
// with a host only.
std::string UnstartableUrlReason(const std::string& url)
{
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != "http" && scheme != "https"))
        return "not an http URL: " + url;
    if (parsed.host().isEmpty())
        return "the URL names no host: " + url;
    // The URL passed both checks, so there is nothing more precise to tell.
    return "the request could not start";
}

constexpr std::string_view kHttpInfo = "Http Info";
constexpr std::string_view kErrorTab = "Error";

// Other windows keep working meanwhile; the caller checks afterwards whether
// Cancel came.
void ToolPause(const std::function<void(int)>& pause, int ms)
{
    // A pause handed in with the peer replaces the wait entirely, so no events run here unless
    // that function runs them.
    if (pause) {
        pause(ms);
        return;
    }
    platform::PauseRunningEvents(ms);
}

// A document worth a file: something besides blanks.
bool HasText(const TStringList& lines)
{
    for (int i = 0; i < lines.Count(); ++i)
        if (!MarkerOf(lines[i]).empty())
            return true;
    return false;
}

QString Widget(const std::string& bytes) { return platform::ToWidgetText(bytes); }

} // namespace

// peer_ is declared before httpCli1_ in the class and is therefore filled first. With the two
// fields swapped, the factory would be called before it exists.
THttpForm::THttpForm(QWidget* owner, THttpPeer peer) : QDialog(owner), peer_(std::move(peer)), httpCli1_(peer_.client())
{
    setObjectName("HttpForm");
    setWindowTitle("HTTP Document Tool");
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl1");
    layout->addWidget(pages_);

    // Documents
    auto* docs = new QWidget(pages_);
    docs->setObjectName("DocsPage");
    auto* docsLayout = new QVBoxLayout(docs);
    auto* groups = new QHBoxLayout;
    auto* mix = new QGroupBox("&Mixmaster", docs);
    mix->setObjectName("MixGroup");
    auto* cpunk = new QGroupBox("&Cyberpunk", docs);
    cpunk->setObjectName("CpunkGroup");
    auto* mixLayout = new QVBoxLayout(mix);
    auto* cpunkLayout = new QVBoxLayout(cpunk);
    // The index ties everything together: box i, urls_[i] and kHttpDocuments[i] are the same
    // document. Indexes 0 to 2 go to the Mixmaster group and start checked, 3 and 4 go to
    // Cyberpunk and start unchecked.
    for (int i = 0; i < 5; ++i) {
        auto* box = new QCheckBox(kHttpDocuments[i].caption, i < 3 ? mix : cpunk);
        box->setObjectName(kHttpDocuments[i].box);
        box->setChecked(i < 3);
        (i < 3 ? mixLayout : cpunkLayout)->addWidget(box);
        boxes_[i] = box;
    }
    mixLayout->addStretch();
    cpunkLayout->addStretch();
    groups->addWidget(mix);
    groups->addWidget(cpunk);
    docsLayout->addLayout(groups);
    urlsBtn_ = new QPushButton("&URL Manager", docs);
    urlsBtn_->setObjectName("UrlsBtn");
    auto* urlsRow = new QHBoxLayout;
    urlsRow->addWidget(urlsBtn_);
    urlsRow->addStretch();
    docsLayout->addLayout(urlsRow);
    instructions_ = new QLabel("Check the documents you want, then click \"Get Docs\". A document without a URL "
                               "cannot be checked: give it one with the URL Manager.",
                               docs);
    instructions_->setObjectName("InfoLabel");
    instructions_->setWordWrap(true);
    docsLayout->addWidget(instructions_);
    docsLayout->addStretch();
    pages_->addTab(docs, "Documents");

    // Proxy Info
    auto* proxy = new QWidget(pages_);
    proxy->setObjectName("ProxyPage");
    auto* form = new QFormLayout(proxy);
    proxyHost_ = new QLineEdit(proxy);
    proxyHost_->setObjectName("ProxyHostEdit");
    proxyPort_ = new QLineEdit(proxy);
    proxyPort_->setObjectName("ProxyPortEdit");
    proxyPswd_ = new QLineEdit(proxy);
    proxyPswd_->setObjectName("ProxyPswdEdit");
    hideTyping_ = new QCheckBox("&Hide Typing", proxy);
    hideTyping_->setObjectName("ProxyPswdBox");
    hideTyping_->setChecked(true);
    proxyUser_ = new QLineEdit(proxy);
    proxyUser_->setObjectName("ProxyUserEdit");
    form->addRow("Proxy &host:", proxyHost_);
    form->addRow("Proxy p&ort:", proxyPort_);
    auto* pswdRow = new QHBoxLayout;
    pswdRow->addWidget(proxyPswd_);
    pswdRow->addWidget(hideTyping_);
    // A label of a row that is a layout has no buddy, so its "&" would show.
    auto* pswdLabel = new QLabel("Pass&word:", proxy);
    pswdLabel->setObjectName("ProxyPswdLabel");
    pswdLabel->setBuddy(proxyPswd_);
    form->addRow(pswdLabel, pswdRow);
    form->addRow("User &name:", proxyUser_);
    auto* note = new QLabel("Leave the host empty to fetch the documents directly. The password is stored "
                            "protected.",
                            proxy);
    note->setObjectName("ProxyNote");
    note->setWordWrap(true);
    form->addRow(note);
    pages_->addTab(proxy, "Proxy Info");

    // Results
    auto* results = new QWidget(pages_);
    results->setObjectName("ResultsPage");
    auto* resultsLayout = new QVBoxLayout(results);
    docMemo_ = new TTextEditor(results);
    docMemo_->setObjectName("DocMemo");
    docMemo_->SetWrapping(false);
    QFont font(QString::fromStdString(core::GetSetting("FontName", "Courier New")));
    font.setStyleHint(QFont::TypeWriter);
    bool sizeOk = false;
    // A setting that is no number, or is zero or negative, falls back to 10 points.
    const int size = QString::fromStdString(core::GetSetting("FontSize", "10")).toInt(&sizeOk);
    font.setPointSize(sizeOk && size > 0 ? size : 10);
    docMemo_->setFont(font);
    tabSet_ = new QTabBar(results);
    tabSet_->setObjectName("TabSet");
    tabSet_->setShape(QTabBar::RoundedSouth);
    resultsLayout->addWidget(docMemo_);
    resultsLayout->addWidget(tabSet_);
    pages_->addTab(results, "Results");

    urlLabel_ = new QLabel(this);
    urlLabel_->setObjectName("Label1");
    layout->addWidget(urlLabel_);
    auto* bottom = new QHBoxLayout;
    progress_ = new QProgressBar(this);
    progress_->setObjectName("ProgressBar1");
    progress_->setRange(0, 100);
    progress_->setVisible(false);
    getBtn_ = new QPushButton("Get Docs", this);
    getBtn_->setObjectName("GetBtn");
    okBtn_ = new QPushButton("Ok", this);
    okBtn_->setObjectName("OkBtn");
    cancelBtn_ = new QPushButton("Cancel", this);
    cancelBtn_->setObjectName("CancelBtn");
    bottom->addWidget(progress_, 1);
    bottom->addStretch();
    bottom->addWidget(getBtn_);
    bottom->addWidget(okBtn_);
    bottom->addWidget(cancelBtn_);
    layout->addLayout(bottom);
    resize(460, 360);

    blinkTimer_ = new QTimer(this);
    blinkTimer_->setObjectName("Timer1");
    blinkTimer_->setInterval(500);
    getTimer_ = new QTimer(this);
    getTimer_->setObjectName("Timer2");
    getTimer_->setInterval(500);

    connect(getBtn_, &QPushButton::clicked, this, &THttpForm::GetBtnClick);
    connect(cancelBtn_, &QPushButton::clicked, this, &THttpForm::CancelBtnClick);
    connect(okBtn_, &QPushButton::clicked, this, [this] { done(1); });
    connect(urlsBtn_, &QPushButton::clicked, this, &THttpForm::UrlsBtnClick);
    connect(hideTyping_, &QCheckBox::clicked, this, &THttpForm::ProxyPswdBoxClick);
    connect(tabSet_, &QTabBar::currentChanged, this, &THttpForm::TabSetChange);
    connect(pages_, &QTabWidget::currentChanged, this, &THttpForm::PageChanged);
    connect(blinkTimer_, &QTimer::timeout, this, &THttpForm::BlinkUrl);
    connect(getTimer_, &QTimer::timeout, this, &THttpForm::DelayedGet);
    connect(httpCli1_.get(), &outside::THttpClient::DocBegin, this, &THttpForm::HttpCli1DocBegin);
    connect(httpCli1_.get(), &outside::THttpClient::DocData, this, &THttpForm::HttpCli1DocData);
    connect(httpCli1_.get(), &outside::THttpClient::DocEnd, this, &THttpForm::HttpCli1DocEnd);
    connect(httpCli1_.get(), &outside::THttpClient::RequestDone, this, &THttpForm::HttpCli1RequestDone);

    pages_->setCurrentIndex(0);
    urlLabel_->clear();
    LoadHttpSettings();
    // setChecked does not emit clicked, so the echo mode has to be brought in line with the box by
    // hand once.
    ProxyPswdBoxClick();
}

THttpForm::~THttpForm()
{
    // Disconnected before Abort, so that no signal sent while the request stops reaches a form
    // that is being torn down.
    if (httpCli1_) {
        httpCli1_->disconnect(this);
        httpCli1_->Abort();
    }
}

// Writes the "Http Info" entry in a fixed order: five document flags, then the four proxy fields.
// The password is a parameter because SaveHttpSettings needs the same lines twice, in clear to
// compare and protected to store. Changing the order or a name makes an untouched entry look
// changed.
void THttpForm::FormFields(TStringList& lines, const std::string& password) const
{
    lines.Clear();
    for (int i = 0; i < 5; ++i)
        lines.Add(std::string(kHttpDocuments[i].infoName) + "=" + (boxes_[i]->isChecked() ? "1" : "0"));
    lines.Add("ProxyHost=" + WidgetBytes(proxyHost_->text()));
    lines.Add("ProxyPort=" + WidgetBytes(proxyPort_->text()));
    lines.Add("ProxyPswd=" + password);
    lines.Add("ProxyUser=" + WidgetBytes(proxyUser_->text()));
}

void THttpForm::LoadHttpSettings()
{
    TStringList info;
    core::ReadDbStrings(info, kHttpInfo, core::MainDbFile());
    readInfoClear_.clear();
    // Without a stored entry the defaults of the constructor stand. readInfoClear_ stays empty and
    // so differs from the lines of FormFields, which makes the first close write the entry.
    if (info.Count() == 0)
        return;
    for (int i = 0; i < 5; ++i)
        boxes_[i]->setChecked(info.Value(kHttpDocuments[i].infoName) == "1");
    proxyHost_->setText(Widget(info.Value("ProxyHost")));
    proxyPort_->setText(Widget(info.Value("ProxyPort")));
    proxyUser_->setText(Widget(info.Value("ProxyUser")));
    const std::string stored = info.Value("ProxyPswd");
    std::string clear;
    if (auto unprotected = platform::UnprotectPassword(stored)) {
        clear = *unprotected;
    } else if (platform::ProtectedWithLostKey(stored)) {
        // The ciphertext is no password: ask for the real one again.
        platform::ShowMessageBox("The key file for protected passwords is missing:\n" + platform::PasswordKeyFile() +
                                     "\n\nThe stored proxy password cannot be read. Please enter it again.",
                                 core::kProductName, platform::MB_OK, this);
    } else {
        // Written in clear by an earlier build: rewritten protected at the close.
        clear = stored;
        pswdWasClear_ = true;
    }
    // After a lost key this is empty. If the user leaves it so and changes nothing else, the
    // comparison in SaveHttpSettings finds no difference and the stored ciphertext is kept.
    proxyPswd_->setText(Widget(clear));
    // Every password line in the list gets the clear password in place of the stored form, under
    // the name as it was spelled. Only then can the text be compared with what FormFields builds
    // from the fields.
    for (int i = info.IndexOfName("ProxyPswd"); i >= 0;
         i = info.IndexOfName("ProxyPswd", platform::TNameCase::Blind, i + 1))
        info.SetString(i, std::string(platform::SplitNameValue(info[i])->name) + "=" + clear);
    readInfoClear_ = info.Text();
}

void THttpForm::SaveHttpSettings()
{
    if (!ProxyFieldsStorable(false))
        return; // keep the stored entry rather than lose a field
    const std::string clear = WidgetBytes(proxyPswd_->text());
    TStringList lines;
    FormFields(lines, clear);
    // Compared in clear: the protected text differs at every save.
    if (lines.Text() == readInfoClear_ && !pswdWasClear_)
        return;
    const auto guarded = platform::ProtectPassword(clear);
    if (!guarded) {
        // Never in clear: nothing of "Http Info" is written, and the user knows.
        platform::ShowMessageBox("The proxy settings (\"Http Info\") were not stored: the password could not be "
                                 "protected (the key file " +
                                     platform::PasswordKeyFile() + " cannot be used).",
                                 core::kProductName, platform::MB_OK, this);
        return;
    }
    // The lines are built again with the protected password; only this version goes to the
    // database.
    FormFields(lines, *guarded);
    // Only a result of 0 moves the baseline to the new values. After any other result the old one
    // stays, and the settings still count as changed.
    if (core::WriteDbSecretStrings(kHttpInfo, &lines, core::MainDbFile()) == 0) {
        FormFields(lines, clear);
        readInfoClear_ = lines.Text();
        pswdWasClear_ = false;
    }
}

// Takes the first line of each URL list. It runs when the form is first shown and after the URL
// Manager, so it has the last word over the stored check marks.
void THttpForm::LoadDocumentUrls()
{
    for (int i = 0; i < 5; ++i) {
        TStringList list;
        core::ReadDbStrings(list, UrlListKey(i), core::MainDbFile());
        urls_[i] = list.Count() > 0 ? list[0] : std::string();
        if (urls_[i].empty()) {
            // Unchecking matters as much as disabling: GetBtnClick enables every checked box again
            // at the end of a run, and a document without a URL must not come back that way.
            boxes_[i]->setChecked(false);
            boxes_[i]->setEnabled(false);
        } else {
            boxes_[i]->setEnabled(true);
        }
    }
}

void THttpForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once, for instance after being hidden. The URLs are loaded
    // and the automatic run is started the first time only.
    if (shown_)
        return;
    shown_ = true;
    LoadDocumentUrls();
    getBtn_->setFocus();
    // The automatic run starts from a timer, 500 ms later, so the form is on screen and its event
    // loop is running before the first request. interactive is set after the constructor, which is
    // why it is read here.
    if (!interactive) {
        instructions_->setVisible(false);
        pages_->setCurrentIndex(2);
        QCoreApplication::processEvents();
        getTimer_->start();
    }
}

void THttpForm::DelayedGet()
{
    // The timer repeats every 500 ms, so it is stopped before the run begins; otherwise it would
    // start a second request during the first.
    getTimer_->stop();
    GetBtnClick();
}

void THttpForm::BlinkUrl()
{
    if (urlLabel_->text().isEmpty())
        urlLabel_->setText(Widget(currentUrl_));
    else
        urlLabel_->clear();
}

// Both the start of a run and its next step. A disabled Get button means that a run is going on;
// CancelBtnClick reads it that way, so it must stay disabled between documents.
void THttpForm::GetBtnClick()
{
    if (getBtn_->isEnabled())
        urlsBtn_->setEnabled(false);
    okBtn_->setEnabled(false);
    getBtn_->setEnabled(false);
    if (!blinkTimer_->isActive())
        blinkTimer_->start();
    // A box that is disabled is finished or has no URL. With boxes 0 and 2 checked, the first call
    // requests 0, HttpCli1RequestDone disables that box, the second call requests 2, and the third
    // finds nothing and falls through to the end of the run.
    for (int i = 0; i < 5; ++i) {
        if (boxes_[i]->isEnabled() && boxes_[i]->isChecked()) {
            RequestDocument(i);
            return;
        }
    }
    blinkTimer_->stop();
    // The finished boxes are still checked and become available for another run. Boxes without a
    // URL are unchecked and stay disabled.
    for (QCheckBox* box : boxes_)
        if (box->isChecked())
            box->setEnabled(true);
    if (interactive)
        getBtn_->setEnabled(true);
    pages_->setCurrentIndex(2);
    progress_->setVisible(false);
    docMemo_->setFocus();
    urlsBtn_->setEnabled(true);
    okBtn_->setEnabled(true);
    urlLabel_->clear();
    if (interactive) {
        core::SoundBeep(0);
        return;
    }
    // Locked before the pause, which may let events run: a click on Ok or Cancel, or Escape
    // through reject, could otherwise close the form before the call of done below.
    cancelBtn_->setEnabled(false);
    okBtn_->setEnabled(false);
    SaveRemailerDocs();
    ToolPause(peer_.pause, 1000);
    done(1);
}

// True when every proxy field can be stored and sent; a field that could not
// would otherwise read as empty, and an empty host means no proxy.
bool THttpForm::ProxyFieldsStorable(bool box)
{
    // The four fields are joined and tested in one go. With box set the user is told about the
    // problem; without it the answer is silent, as the save at the close needs it.
    const QString all = proxyHost_->text() + proxyPort_->text() + proxyUser_->text() + proxyPswd_->text();
    return box ? core::AcceptStorableText(all, this) : !platform::FirstUnmappable(all);
}

void THttpForm::RequestDocument(int document)
{
    // Tested for every document, since the fields can be edited between two of them. A failure
    // ends the run here, before anything is sent.
    if (!ProxyFieldsStorable(true)) {
        getBtn_->setEnabled(true);
        blinkTimer_->stop();
        urlLabel_->clear();
        return;
    }
    // Remembered for the replies: HttpCli1RequestDone is not told the document and finds its file
    // name and box through current_.
    current_ = document;
    currentUrl_ = urls_[document];
    urlLabel_->setText(Widget(currentUrl_));
    httpCli1_->URL = currentUrl_;
    httpCli1_->Proxy = WidgetBytes(proxyHost_->text());
    httpCli1_->ProxyPort = WidgetBytes(proxyPort_->text());
    httpCli1_->ProxyUsername = WidgetBytes(proxyUser_->text());
    httpCli1_->ProxyPassword = WidgetBytes(proxyPswd_->text());
    httpCli1_->ModifiedSince = 0;
    progress_->setValue(0);
    progress_->setVisible(true);
    received_ = 0;
    if (httpCli1_->HeadAsync())
        return;
    // HeadAsync returned false, so the failure is shown at once in the memo. An empty reason
    // phrase is replaced by one worked out from the URL. No tab is added, so this text is not
    // among the documents that can be saved.
    getBtn_->setEnabled(true);
    TStringList lines;
    lines.Add("Head Failed !");
    lines.Add("Status = " + std::to_string(httpCli1_->StatusCode()));
    lines.Add("Reason = " +
              (httpCli1_->ReasonPhrase().empty() ? UnstartableUrlReason(currentUrl_) : httpCli1_->ReasonPhrase()));
    docMemo_->SetLines(lines);
    pages_->setCurrentIndex(2);
    progress_->setVisible(false);
}

void THttpForm::HttpCli1DocBegin()
{
    received_ = 0;
    progress_->setValue(0);
    // The client gets a plain pointer to a buffer the form owns. Whoever frees stream_ must
    // therefore clear RcvdStream first, as done and HttpCli1RequestDone do.
    stream_ = std::make_unique<QByteArray>();
    httpCli1_->RcvdStream = stream_.get();
}

void THttpForm::HttpCli1DocData(qint64 count)
{
    // Without a known length there is no percentage to show, and the pause per chunk is skipped as
    // well.
    if (expected_ <= 0)
        return;
    received_ += double(count);
    progress_->setValue(ProgressPercent(received_, expected_));
    ToolPause(peer_.pause, 200);
}

void THttpForm::HttpCli1DocEnd() { progress_->setValue(0); }

void THttpForm::HttpCli1RequestDone(int type, int error)
{
    // An error ends the run, because GetBtnClick is not called for the next document. Documents
    // already fetched keep their tabs, and the error gets a tab of its own that is neither counted
    // nor saved as a document.
    if (error != 0) {
        pages_->setCurrentIndex(2);
        TStringList lines;
        lines.Add("HTTP Error = " + std::to_string(error));
        lines.Add("HTTP Reason = " + httpCli1_->ReasonPhrase());
        StoreMemo();
        ShowTab(AddTab(std::string(kErrorTab), lines));
        urlsBtn_->setEnabled(true);
        return;
    }
    if (type == outside::THttpClient::httpHEAD) {
        expected_ = 0; // no length given: unknown, not the last document's
        // The first header line that yields a length ends the search.
        for (const std::string& line : httpCli1_->RcvdHeader())
            if (ContentLength(line, expected_))
                break;
        // The HEAD was only for the length; the same URL is now fetched in full, and this method
        // runs again with httpGET.
        httpCli1_->GetAsync();
        return;
    }
    // current_ is -1 until the first request and would be no valid index below.
    if (type != outside::THttpClient::httpGET || current_ < 0)
        return;
    TStringList lines(stream_ ? std::string_view(stream_->constData(), size_t(stream_->size())) : std::string_view());
    // The memo goes back to its tab before the new text is stored. The other way round, fetching
    // the document on show a second time would have its fresh text overwritten by the old memo.
    StoreMemo();
    const std::string name = kHttpDocuments[current_].file;
    // A document fetched again replaces the text in its tab, edits included, instead of adding a
    // second tab with the same file name.
    int index = FindTab(name);
    if (index >= 0)
        tabs_[index].lines = lines;
    else
        index = AddTab(name, lines);
    StripHtml(tabs_[index].lines);
    ShowTab(index);
    // Disabling the box marks the document as done; without it GetBtnClick would pick the same one
    // forever.
    boxes_[current_]->setEnabled(false);
    urlLabel_->clear();
    QCoreApplication::processEvents();
    // The number is taken before the pause and compared after it. If it was 0 and Cancel raised it
    // to 1 meanwhile, the next document is not requested. The QPointer covers the case that the
    // form itself is gone, and is asked first because run_ is a member.
    const unsigned run = run_;
    QPointer<THttpForm> self(this);
    ToolPause(peer_.pause, 500);
    if (!self || run != run_)
        return; // Cancel came meanwhile
    GetBtnClick();
    if (self) {
        // The text was copied into its tab above, so the buffer can go. The client's pointer is
        // cleared first, and HttpCli1DocBegin makes a new buffer for the next document.
        httpCli1_->RcvdStream = nullptr;
        stream_.reset();
    }
}

int THttpForm::FindTab(const std::string& name) const
{
    for (size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i].name == name)
            return int(i);
    return -1;
}

int THttpForm::AddTab(const std::string& name, const TStringList& lines)
{
    // tabs_ and the tab bar grow together, so an index means the same tab in both.
    tabs_.push_back({name, lines});
    // The first tab added to an empty bar becomes current and emits currentChanged. Blocked here,
    // since showing a tab is left to ShowTab.
    QSignalBlocker block(tabSet_);
    const int index = tabSet_->addTab(Widget(name));
    // A bar filled while its page is hidden keeps the empty bar's height.
    tabSet_->setMinimumHeight(tabSet_->sizeHint().height());
    return index;
}

// The memo shows the tab's list; the user may edit it before it is saved.
void THttpForm::StoreMemo()
{
    // Before the first ShowTab the index is -1 and the memo belongs to no tab, so there is nothing
    // to store.
    if (shownTab_ >= 0 && shownTab_ < int(tabs_.size()))
        tabs_[shownTab_].lines = docMemo_->Lines();
}

void THttpForm::ShowTab(int index)
{
    {
        // Blocked so that TabSetChange does not run in the middle, while shownTab_ still names the
        // old tab. ShowTab itself stores nothing: callers run StoreMemo first or lose the edits.
        QSignalBlocker block(tabSet_);
        tabSet_->setCurrentIndex(index);
    }
    shownTab_ = index;
    docMemo_->SetLines(tabs_[index].lines);
    docMemo_->moveCursor(QTextCursor::Start);
}

void THttpForm::TabSetChange(int index)
{
    if (index < 0 || index >= int(tabs_.size()))
        return;
    setUpdatesEnabled(false);
    StoreMemo();
    ShowTab(index);
    setUpdatesEnabled(true);
}

void THttpForm::PageChanged(int index)
{
    if (shownPage_ == 2)
        docMemo_->setFocus();
    shownPage_ = index;
}

void THttpForm::ProxyPswdBoxClick()
{
    proxyPswd_->setEchoMode(hideTyping_->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

void THttpForm::UrlsBtnClick()
{
    // The manager may have changed any list, so the URLs are read again and the boxes follow: one
    // that gained a URL can be checked, one that lost it is cleared.
    RunUrlManager(this);
    LoadDocumentUrls();
}

void THttpForm::CancelBtnClick()
{
    blinkTimer_->stop();
    urlLabel_->clear();
    okBtn_->setEnabled(true);
    // Raised on every Cancel, even when no request is active, so that a step waiting in the pause
    // between documents stops.
    ++run_;
    // During an interactive run Cancel only stops the download and leaves the form open; a second
    // Cancel closes it. An automatic run is stopped and closed at once.
    if (!getBtn_->isEnabled()) {
        getBtn_->setEnabled(true);
        httpCli1_->Abort();
        if (interactive)
            return;
    }
    done(2);
}

// Escape and the close box are "Cancel", and as unavailable as it is.
void THttpForm::reject()
{
    if (cancelBtn_->isEnabled())
        CancelBtnClick();
}

void THttpForm::SaveRemailerDocs()
{
    StoreMemo();
    const std::string dir = core::GetMixDir();
    for (const TTab& tab : tabs_) {
        // An empty page (an odd one the markup rule emptied) would wipe a
        // good remailer list or key ring.
        if (tab.name == kErrorTab || !HasText(tab.lines))
            continue;
        std::string bytes;
        // Each line ends with "\n", the last one included.
        for (int i = 0; i < tab.lines.Count(); ++i)
            bytes += tab.lines[i] + "\n";
        // The tab name is the file name. The two are joined without a separator, so the directory
        // has to end with one. A file that cannot be written is reported, and the loop goes on
        // with the next.
        const std::string path = dir + tab.name;
        if (!platform::WritePrivateFile(path, bytes))
            platform::ShowMessageBox("Cannot create file \"" + path + "\". " + std::strerror(errno), "Error",
                                     platform::MB_OK | platform::MB_ICONERROR, this);
    }
}

// Result 1 is Ok and 2 is Cancel. Ok saves without asking, Cancel asks in an interactive form
// only, and a cancelled automatic run drops its documents.
void THttpForm::done(int result)
{
    int documents = 0;
    // Counts the tabs except errors: two documents and one "Error" tab give 2. With 0 there is
    // nothing to save or to ask about.
    for (const TTab& tab : tabs_)
        documents += tab.name != kErrorTab;
    if (result == 1 && documents > 0) {
        SaveRemailerDocs();
    } else if (interactive && result == 2 && documents > 0) {
        const int answer = platform::ShowMessageBox("Your new remailer docs are not saved!\n\nSave them now?",
                                                    "Remailer Documents",
                                                    platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION, this);
        // Cancel in the question returns before anything is stopped or stored, and the form stays
        // open with its tabs.
        if (answer == platform::IDCANCEL)
            return;
        if (answer == platform::IDYES)
            SaveRemailerDocs();
    }
    // The request is stopped and the client's pointer cleared before the buffer is freed, so
    // nothing can be written into freed memory.
    httpCli1_->Abort();
    httpCli1_->RcvdStream = nullptr;
    stream_.reset();
    SaveHttpSettings();
    QDialog::done(result);
}

bool RunHttpDocumentTool(QWidget* owner, bool interactive, const THttpPeer& peer)
{
    THttpForm form(owner, peer);
    core::CenterOver(&form, owner);
    // Has to be set before exec, whose showEvent decides by it whether the run starts by itself.
    form.interactive = interactive;
    return form.exec() == 1;
}

} // namespace workspace
