// The HTTP document tool: fetches the five remailer documents from the
// first URL of each list, shows them for review and saves them into the Mix
// directory. Interactive from the Remailers command; automatic before a
// send whose chain picks a random hop.
#pragma once

#include "platform/StringList.h"
#include "outside/internet/HttpCli.h"
#include "workspace/remailers/HttpDocuments.h"
#include "workspace/remailers/HttpText.h"

#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabBar;
class QTabWidget;
class QTimer;
class QWidget;

namespace workspace {

class TTextEditor;

// The document tool's peer: the real one unless a test hands its own.
struct THttpPeer {
    outside::THttpClientFactory client = [] { return outside::NewHttpClient(); };
    // The tool's pauses (200 ms a chunk, 500 ms between documents, 1 s
    // before the automatic close); empty: other windows keep working meanwhile.
    std::function<void(int ms)> pause;
};

class THttpForm : public QDialog {
    Q_OBJECT

public:
    explicit THttpForm(QWidget* owner, THttpPeer peer = {});
    ~THttpForm() override;

    bool interactive = true;

    QTabWidget* Pages() const { return pages_; }
    QCheckBox* Box(int document) const { return boxes_.at(document); }
    TTextEditor* DocMemo() const { return docMemo_; }
    QTabBar* TabSet() const { return tabSet_; }
    QPushButton* GetBtn() const { return getBtn_; }
    QLabel* UrlLabel() const { return urlLabel_; }

    // The program's own "click" on Get Docs, which works while it is disabled.
    void GetBtnClick();
    void CancelBtnClick();
    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct TTab {
        std::string name;
        platform::TStringList lines;
    };

    void LoadHttpSettings();
    void SaveHttpSettings();
    void LoadDocumentUrls();
    void RequestDocument(int document);
    void SaveRemailerDocs();
    void HttpCli1DocBegin();
    void HttpCli1DocData(qint64 count);
    void HttpCli1DocEnd();
    void HttpCli1RequestDone(int type, int error);
    void BlinkUrl();
    void DelayedGet();
    void UrlsBtnClick();
    void TabSetChange(int index);
    void PageChanged(int index);
    void ProxyPswdBoxClick();
    void FormFields(platform::TStringList& lines, const std::string& password) const;
    bool ProxyFieldsStorable(bool box);

    void StoreMemo();
    void ShowTab(int index);
    int AddTab(const std::string& name, const platform::TStringList& lines);
    int FindTab(const std::string& name) const;

    QTabWidget* pages_ = nullptr;
    std::array<QCheckBox*, 5> boxes_{};
    QPushButton* urlsBtn_ = nullptr;
    QLabel* instructions_ = nullptr;
    QLineEdit* proxyHost_ = nullptr;
    QLineEdit* proxyPort_ = nullptr;
    QLineEdit* proxyPswd_ = nullptr;
    QLineEdit* proxyUser_ = nullptr;
    QCheckBox* hideTyping_ = nullptr;
    TTextEditor* docMemo_ = nullptr;
    QTabBar* tabSet_ = nullptr;
    QPushButton* getBtn_ = nullptr;
    QPushButton* cancelBtn_ = nullptr;
    QPushButton* okBtn_ = nullptr;
    QLabel* urlLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTimer* blinkTimer_ = nullptr;
    QTimer* getTimer_ = nullptr;
    THttpPeer peer_;
    std::unique_ptr<outside::THttpClient> httpCli1_;

    std::array<std::string, 5> urls_;
    int current_ = -1;
    std::string currentUrl_;
    double expected_ = 0;
    double received_ = 0;
    std::unique_ptr<QByteArray> stream_;
    std::vector<TTab> tabs_;
    int shownTab_ = -1;
    int shownPage_ = 0;
    std::string readInfoClear_; // "Http Info" as read, its password in clear
    bool pswdWasClear_ = false;
    bool shown_ = false;
    unsigned run_ = 0; // changes at Cancel, so a pause's caller stops there
};

// Runs the tool modally over owner; true when it closed with Ok (1). The
// Remailers command runs it interactive; the send road runs it automatic
// and stops the send on false.
bool RunHttpDocumentTool(QWidget* owner, bool interactive, const THttpPeer& peer = {});

} // namespace workspace
