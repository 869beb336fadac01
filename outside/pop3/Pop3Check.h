// A mail check: each account in order, its new messages handed to the host
// one by one. A message leaves the server only after the host stored it: the
// DELEs of a session are committed by its QUIT, which comes last.
#pragma once

#include "outside/pop3/Pop3Session.h"
#include "outside/pop3/PopAccounts.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace core {
class TPop3Host;
}

namespace outside {

// The key line of an account's seen UIDs: "Pop3 Seen" 0xFF the account's id.
std::string SeenKey(int accountId);
// The UIDs stored since that list was last written whole: "Pop3 Seen" 0xFF
// the id and " added". A check reads both; writing the few new UIDs after
// each stored message costs little however long the whole list is.
std::string AddedSeenKey(int accountId);

// The progress display, modal over the handed window. It closes itself when
// every account went well; otherwise it stays with a result line per account.
class TPop3CheckForm : public QDialog {
    Q_OBJECT
public:
    TPop3CheckForm(core::TPop3Host* host, std::vector<TPopAccount> accounts, TPop3ClientFactory factory,
                   QWidget* parent);
    ~TPop3CheckForm() override;

    bool StoredAny() const { return storedAny_; }
    const std::vector<std::string>& Results() const { return results_; }

    void reject() override;

private:
    enum class Phase { Connect, Login, Uidl, List, Retr, Dele, Quit };
    struct TStep {
        int number = 0;
        std::string uid;
        bool fetch = false; // RETR, store, then DELE when the account says so
        bool dele = false;
        qint64 size = 0; // as LIST gives it
    };

    void NextAccount();
    void OnFinished();
    void OnFailed();
    void OnProgress(qint64 received);
    void Plan();
    void NextStep();
    void StoreMessage();
    void EndAccount(bool ok, const std::string& result, const std::string& outcome);
    void FinishSession();
    void ReadSeen();
    bool MarkSeen(const std::string& uid);
    bool WriteSeen();
    bool WriteAdded();
    void ShowBar(int maximum, int value);
    void DrawBar();
    void Note(const std::string& note);
    void NotWritten(const std::string& what);
    void ShowResults();
    std::string FailureText() const;

    core::TPop3Host* host_;
    std::vector<TPopAccount> accounts_;
    TPop3ClientFactory factory_;
    TPop3Client* client_ = nullptr;

    size_t account_ = 0;
    Phase phase_ = Phase::Connect;
    bool hasUidl_ = false;
    std::vector<TPop3Item> uids_;
    std::vector<TPop3Item> sizes_;
    std::vector<TStep> steps_;
    size_t next_ = 0;
    int fetchTotal_ = 0;
    int fetchIndex_ = 0;
    std::set<std::string> seen_;
    std::vector<std::string> added_; // in seen_, not yet in the whole list
    bool addedStored_ = false;       // the database holds an added list that is not empty
    std::set<std::string> deleted_;
    int stored_ = 0;
    std::string stopNote_; // why the session stopped early, kept for the result
    bool stopAfterDele_ = false;
    bool boxShown_ = false;
    bool storedAny_ = false;
    bool allOk_ = true;
    bool running_ = false;
    std::vector<std::string> results_;

    QLabel* accountLabel_;
    QLabel* messageLabel_;
    QProgressBar* bar_;
    int barMaximum_ = 1;
    int barValue_ = 0;
    QElapsedTimer barDrawn_;
    QTimer barTimer_;
    QPlainTextEdit* resultsView_;
    QPushButton* button_;
};

} // namespace outside
