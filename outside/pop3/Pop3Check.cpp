#include "outside/pop3/Pop3Check.h"

#include "core/Pop3Host.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "platform/SocketErrors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>
#include <unordered_map>

namespace outside {

using core::TMessage;

namespace {

QByteArray Utf8(const std::string& bytes) { return platform::ToWidgetText(bytes).toUtf8(); }

std::string Count(int n)
{
    if (n == 0)
        return "no new messages";
    return std::to_string(n) + (n == 1 ? " new message" : " new messages");
}

// CR and LF both end a line and empty lines are dropped, so CR LF adds no extra entry. A null text
// gives an empty list.
std::vector<std::string> Lines(const char* text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char* p = text; p && *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line += *p;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

} // namespace

// What a failed write of the seen list means for the user.
constexpr const char* kSeenNotWritten =
    "the list of the messages already fetched could not be written, so the next check may fetch them again";

// Built from the id, not the name, so an account renamed under the same id still finds its record.
std::string SeenKey(int accountId) { return "Pop3 Seen\xFF" + std::to_string(accountId); }

std::string AddedSeenKey(int accountId) { return SeenKey(accountId) + " added"; }

namespace {

// The added list is folded into the whole list once it holds this many:
// each write then stays short, and the whole list is written seldom.
constexpr size_t kSeenFoldAt = 1000;

// QProgressBar repaints at once on every visible change; drawn at most this
// often, the bar costs less than storing a small message.
constexpr int kBarRefreshMs = 50;

} // namespace

TPop3CheckForm::TPop3CheckForm(core::TPop3Host* host, std::vector<TPopAccount> accounts, TPop3ClientFactory factory,
                               QWidget* parent)
    : QDialog(parent), host_(host), accounts_(std::move(accounts)), factory_(std::move(factory))
{
    setObjectName("Pop3CheckForm");
    setWindowTitle("Check Mail");
    setModal(true);
    resize(380, 200);
    auto* layout = new QVBoxLayout(this);
    accountLabel_ = new QLabel(this);
    accountLabel_->setObjectName("AccountLabel");
    messageLabel_ = new QLabel(this);
    messageLabel_->setObjectName("MessageLabel");
    bar_ = new QProgressBar(this);
    bar_->setObjectName("ProgressBar");
    bar_->setRange(0, 1);
    bar_->setValue(0);
    barTimer_.setSingleShot(true);
    connect(&barTimer_, &QTimer::timeout, this, &TPop3CheckForm::DrawBar);
    resultsView_ = new QPlainTextEdit(this);
    resultsView_->setObjectName("ResultsMemo");
    resultsView_->setReadOnly(true);
    resultsView_->hide();
    button_ = new QPushButton("Cancel", this);
    button_->setObjectName("CancelBtn");
    connect(button_, &QPushButton::clicked, this, &TPop3CheckForm::reject);
    layout->addWidget(accountLabel_);
    layout->addWidget(messageLabel_);
    layout->addWidget(bar_);
    layout->addWidget(resultsView_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(button_);
    layout->addLayout(buttons);
    running_ = true;
    QMetaObject::invokeMethod(this, &TPop3CheckForm::NextAccount, Qt::QueuedConnection);
}

TPop3CheckForm::~TPop3CheckForm()
{
    if (client_)
        client_->Abort();
}

void TPop3CheckForm::reject()
{
    if (running_ && client_) {
        // Dropped without QUIT: nothing marked for deletion goes.
        client_->Abort();
        if (stored_ > 0) {
            TMessage secure;
            secure.WParam = 1;
            host_->SecureDataFileNow(secure);
        }
        // Between the end of the last account and the queued NextAccount, account_ equals the
        // number of accounts and must not be used as an index.
        if (account_ < accounts_.size())
            EndAccount(false, "cancelled", "cancelled");
    }
    // EndAccount has queued NextAccount; this makes that call return at once, so the remaining
    // accounts are left alone.
    running_ = false;
    QDialog::reject();
}

void TPop3CheckForm::NextAccount()
{
    if (!running_)
        return;
    if (client_) {
        client_->disconnect(this);
        client_->deleteLater();
        client_ = nullptr;
    }
    if (account_ >= accounts_.size()) {
        running_ = false;
        if (allOk_)
            accept();
        else
            ShowResults();
        return;
    }
    const TPopAccount& a = accounts_[account_];
    hasUidl_ = false;
    uids_.clear();
    sizes_.clear();
    steps_.clear();
    next_ = 0;
    fetchTotal_ = fetchIndex_ = 0;
    seen_.clear();
    added_.clear();
    addedStored_ = false;
    deleted_.clear();
    stored_ = 0;
    stopNote_.clear();
    stopAfterDele_ = false;
    boxShown_ = false;
    accountLabel_->setText(platform::ToWidgetText("Account: " + a.name));
    messageLabel_->setText("Connecting...");
    barMaximum_ = 1;
    barValue_ = 0;
    DrawBar();
    TPop3Limits limits;
    limits.maxMessageBytes = qint64(a.maxMessageMB) * 1024 * 1024;
    client_ = factory_(limits).release();
    client_->setParent(this);
    connect(client_, &TPop3Client::Finished, this, &TPop3CheckForm::OnFinished);
    connect(client_, &TPop3Client::Failed, this, &TPop3CheckForm::OnFailed);
    connect(client_, &TPop3Client::Progress, this, &TPop3CheckForm::OnProgress);
    phase_ = Phase::Connect;
    client_->Connect(a.host, quint16(a.port), a.security);
}

void TPop3CheckForm::OnFinished()
{
    const TPopAccount& a = accounts_[account_];
    switch (phase_) {
    case Phase::Connect:
        phase_ = Phase::Login;
        messageLabel_->setText("Logging in...");
        return client_->Login(Utf8(a.user), Utf8(a.password));
    case Phase::Login:
        ReadSeen();
        phase_ = Phase::Uidl;
        return client_->Uidl();
    case Phase::Uidl:
        hasUidl_ = true;
        uids_ = client_->Items();
        phase_ = Phase::List;
        return client_->List();
    case Phase::List:
        sizes_ = client_->Items();
        Plan();
        return NextStep();
    case Phase::Retr: return StoreMessage();
    case Phase::Dele:
        deleted_.insert(steps_[next_ - 1].uid);
        if (stopAfterDele_)
            return FinishSession();
        return NextStep();
    case Phase::Quit: {
        // RFC 1939 §6: the deletions are done now; what the server no longer
        // lists need not be remembered.
        if (hasUidl_) {
            std::set<std::string> kept;
            for (const TPop3Item& item : uids_)
                if (seen_.count(item.value) && !deleted_.count(item.value))
                    kept.insert(item.value);
            seen_ = std::move(kept);
            if (!WriteSeen())
                NotWritten(kSeenNotWritten);
            else
                WriteAdded(); // if it stays, it only repeats what the whole list holds
        }
        std::string result = Count(stored_);
        if (!stopNote_.empty())
            result += "; " + stopNote_;
        return EndAccount(stopNote_.empty(), result, Count(stored_));
    }
    }
}

// A failure ends this account only. As the QUIT branch is not reached, seen_ is not pruned, and
// messages stored before the failure are not fetched twice when the server gives UIDs.
void TPop3CheckForm::OnFailed()
{
    const TPop3Failure& f = client_->Failure();
    if (phase_ == Phase::Uidl && f.kind == TPop3Failure::Refused) {
        // RFC 1939 §7: UIDL is optional; every message then counts as new.
        phase_ = Phase::List;
        return client_->List();
    }
    // There are two texts: why may quote the server and goes to the results, while outcome uses
    // fixed words and goes to the log.
    const std::string why = FailureText();
    std::string outcome;
    switch (f.kind) {
    case TPop3Failure::Refused: outcome = phase_ == Phase::Login ? "login refused" : "refused by the server"; break;
    case TPop3Failure::Socket: outcome = platform::WinsockErrorText(f.code); break;
    case TPop3Failure::Tls: outcome = "no secure connection"; break;
    default: outcome = "the server's reply was not understood"; break;
    }
    client_->Abort();
    if (stored_ > 0) {
        TMessage secure;
        secure.WParam = 1;
        host_->SecureDataFileNow(secure);
    }
    EndAccount(false, why, "failed: " + outcome);
}

std::string TPop3CheckForm::FailureText() const
{
    const TPop3Failure& f = client_->Failure();
    if (f.kind != TPop3Failure::Refused)
        return f.text;
    switch (phase_) {
    case Phase::Connect: return "the server refused the connection: " + f.serverLine;
    case Phase::Login: return "the server refused the login: " + f.serverLine;
    case Phase::Retr: return "the server refused to send a message: " + f.serverLine;
    case Phase::Dele: return "the server refused to delete a message: " + f.serverLine;
    default: return "the server refused: " + f.serverLine;
    }
}

void TPop3CheckForm::OnProgress(qint64 received) { ShowBar(barMaximum_, int(std::min<qint64>(received, barMaximum_))); }

void TPop3CheckForm::ShowBar(int maximum, int value)
{
    barMaximum_ = maximum;
    barValue_ = value;
    if (!barDrawn_.isValid() || barDrawn_.elapsed() >= kBarRefreshMs)
        return DrawBar();
    if (!barTimer_.isActive())
        barTimer_.start(int(kBarRefreshMs - barDrawn_.elapsed()));
}

void TPop3CheckForm::DrawBar()
{
    barTimer_.stop();
    barDrawn_.start();
    if (bar_->maximum() != barMaximum_)
        bar_->setRange(0, barMaximum_);
    bar_->setValue(barValue_);
}

// One pass over each list: a message's UID and size are found by number.
void TPop3CheckForm::Plan()
{
    const bool dele = accounts_[account_].deleteAfterFetch;
    std::unordered_map<int, const std::string*> uidOf;
    if (hasUidl_) {
        uidOf.reserve(uids_.size());
        for (const TPop3Item& u : uids_)
            uidOf[u.number] = &u.value; // the last one wins, as the old scan's did
    }
    steps_.reserve(sizes_.size());
    for (const TPop3Item& item : sizes_) {
        TStep step;
        step.number = item.number;
        step.size = std::max<qint64>(1, QByteArray::fromStdString(item.value).toLongLong());
        if (const auto found = uidOf.find(item.number); found != uidOf.end())
            step.uid = *found->second;
        if (!step.uid.empty() && seen_.count(step.uid)) {
            if (!dele)
                continue;
            step.dele = true; // stored by an earlier check whose QUIT never came
        } else {
            step.fetch = true;
            step.dele = dele;
            ++fetchTotal_;
        }
        steps_.push_back(step);
    }
}

void TPop3CheckForm::NextStep()
{
    const qint64 limit = qint64(accounts_[account_].maxMessageMB) * 1024 * 1024;
    while (next_ < steps_.size()) {
        const TStep& step = steps_[next_++];
        if (step.fetch) {
            ++fetchIndex_;
            if (step.size > limit) {
                // Told by LIST: not fetched, so no later check stops at it.
                Note("message " + std::to_string(step.number) + " is larger than " + Pop3SizeText(limit) +
                     " (the limit) and stays on the server");
                continue;
            }
            messageLabel_->setText(QStringLiteral("Message %1 of %2").arg(fetchIndex_).arg(fetchTotal_));
            ShowBar(int(std::min<qint64>(step.size, std::numeric_limits<int>::max())), 0);
            phase_ = Phase::Retr;
            return client_->Retr(step.number);
        }
        if (step.dele) {
            phase_ = Phase::Dele;
            return client_->Dele(step.number);
        }
    }
    FinishSession();
}

void TPop3CheckForm::Note(const std::string& note) { stopNote_ = stopNote_.empty() ? note : stopNote_ + "; " + note; }

// A write to the database that failed: the user hears of it once per
// account, and nothing that depended on it is done.
void TPop3CheckForm::NotWritten(const std::string& note)
{
    Note(note);
    if (boxShown_)
        return;
    boxShown_ = true;
    platform::ShowMessageBox("Account \"" + accounts_[account_].name + "\": " + note + ".", "Check Mail",
                             platform::MB_OK | platform::MB_ICONERROR, this);
}

void TPop3CheckForm::StoreMessage()
{
    const TStep& step = steps_[next_ - 1];
    const QByteArray& message = client_->Message();
    ShowBar(barMaximum_, barMaximum_);
    const std::string number = "message " + std::to_string(step.number);
    if (message.contains('\0')) {
        // The host's interface takes zero-ended texts: it would be cut short.
        Note(number + " holds a NUL byte and stays on the server");
        return NextStep();
    }
    if (message.isEmpty()) {
        Note(number + " is empty and stays on the server");
        return NextStep();
    }
    const intptr_t stored = host_->Perform(core::UM_STOREINBOX, 0, core::TextParam(message.constData()));
    if (stored != 1) {
        NotWritten(number + " could not be stored and stays on the server");
        return FinishSession();
    }
    ++stored_;
    storedAny_ = true;
    if (hasUidl_ && !step.uid.empty()) {
        if (!MarkSeen(step.uid)) {
            // Stored, but a later check would not know it: fetch no more.
            NotWritten(kSeenNotWritten);
            stopAfterDele_ = true;
        }
    }
    if (step.dele) {
        phase_ = Phase::Dele;
        return client_->Dele(step.number);
    }
    if (stopAfterDele_)
        return FinishSession();
    NextStep();
}

// Also reached when the host refuses a message: QUIT is still sent, so that deletions of mail
// stored before it take effect.
void TPop3CheckForm::FinishSession()
{
    if (stored_ > 0) {
        // In secure mode the encrypted file must hold the mail before the
        // server lets it go.
        TMessage secure;
        secure.WParam = 1;
        host_->SecureDataFileNow(secure);
    }
    messageLabel_->setText("Closing...");
    phase_ = Phase::Quit;
    client_->Quit();
}

void TPop3CheckForm::EndAccount(bool ok, const std::string& result, const std::string& outcome)
{
    const TPopAccount& a = accounts_[account_];
    std::string log;
    for (const std::string& line : client_->Transcript())
        log += line + "\r\n";
    // The last line names the log: our own words only.
    log += a.name + ": " + outcome;
    host_->Perform(core::UM_POP3LOG, 0, core::TextParam(log.c_str()));
    results_.push_back(a.name + ": " + result);
    if (!ok)
        allOk_ = false;
    ++account_;
    // Queued, because this can run inside a signal of client_, which NextAccount disposes of.
    QMetaObject::invokeMethod(this, &TPop3CheckForm::NextAccount, Qt::QueuedConnection);
}

void TPop3CheckForm::ReadSeen()
{
    auto read = [this](const std::string& key) {
        return Lines(core::ParamText(host_->Perform(core::UM_DBACCESS, 1, core::TextParam(key.c_str()))));
    };
    const int id = accounts_[account_].id;
    for (std::string& uid : read(SeenKey(id)))
        seen_.insert(std::move(uid));
    // Left by a check that ended before it wrote the whole list again.
    for (std::string& uid : read(AddedSeenKey(id))) {
        addedStored_ = true;
        if (seen_.insert(uid).second)
            added_.push_back(std::move(uid));
    }
}

// The uid of a message just stored, written before its DELE. Only the added
// list is written, unless it has grown long enough to fold into the whole.
bool TPop3CheckForm::MarkSeen(const std::string& uid)
{
    if (!seen_.insert(uid).second)
        return true;
    added_.push_back(uid);
    // The whole list first: until it is written, the added one still counts.
    if (added_.size() >= kSeenFoldAt && WriteSeen()) {
        WriteAdded(); // if it stays, it only repeats what the whole list holds
        return true;
    }
    return WriteAdded();
}

// The whole list; the added UIDs are in it from now on.
bool TPop3CheckForm::WriteSeen()
{
    std::string text = SeenKey(accounts_[account_].id);
    for (const std::string& uid : seen_)
        text += "\r\n" + uid;
    if (host_->Perform(core::UM_DBACCESS, 2, core::TextParam(text.c_str())) != 1)
        return false;
    added_.clear();
    return true;
}

// The added list as it stands; empty once the whole list holds them.
bool TPop3CheckForm::WriteAdded()
{
    if (added_.empty() && !addedStored_)
        return true;
    std::string text = AddedSeenKey(accounts_[account_].id);
    for (const std::string& uid : added_)
        text += "\r\n" + uid;
    if (host_->Perform(core::UM_DBACCESS, 2, core::TextParam(text.c_str())) != 1)
        return false;
    addedStored_ = !added_.empty();
    return true;
}

void TPop3CheckForm::ShowResults()
{
    std::string text;
    for (const std::string& line : results_)
        text += line + "\n";
    accountLabel_->setText("The check is done.");
    messageLabel_->clear();
    barTimer_.stop();
    bar_->hide();
    resultsView_->setPlainText(platform::ToWidgetText(text));
    resultsView_->show();
    button_->setText("Close");
    button_->setObjectName("CloseBtn");
}

} // namespace outside
