// The update wizard: lists an FTP update site, downloads a setup program
// ("LW*.run") or a plug-in archive ("LW*.zip") into "updates" and checks
// its signature, or takes a file already on disk. Also the site editor.
#pragma once

#include "platform/StringList.h"
#include "workspace/setup/UPDFtpDlg.h"

#include <QDialog>

#include <string>

class QWidget;

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeView;

namespace workspace {

// The host of a site "host/dir" and its path ("/dir").
std::string SiteHost(const std::string& site);
std::string SitePath(const std::string& site);

class TUPDeditDlg : public QDialog {
    Q_OBJECT

public:
    explicit TUPDeditDlg(QWidget* owner);
    QPlainTextEdit* SiteMemo() const { return memo_; }
    QPushButton* OkBtn() const { return ok_; }

private:
    QPlainTextEdit* memo_ = nullptr;
    QPushButton* ok_ = nullptr;
};

class TUPDateLwDlg : public QDialog {
    Q_OBJECT

public:
    explicit TUPDateLwDlg(QWidget* mainWindow, TFtpPeer peer = {});
    ~TUPDateLwDlg() override;

    QStackedWidget* Pages() const { return notebook_; }
    QComboBox* FtpSite() const { return ftpSite_; }
    QPushButton* EditBtn() const { return editBtn_; }
    QPushButton* ProxyBtn() const { return proxyBtn_; }
    QListWidget* UpdateList() const { return listBox_; }
    QLabel* GotLabel() const { return gotLabel_; }
    QListView* FileList() const { return fileList_; }
    QComboBox* Filter() const { return filter_; }
    QTreeView* DirList() const { return dirList_; }
    QRadioButton* NoProxy() const { return noProxy_; }
    QRadioButton* ClassProxy() const { return classProxy_; }
    QRadioButton* TransProxy() const { return transProxy_; }
    QRadioButton* UserProxy() const { return userProxy_; }
    QLineEdit* HostName() const { return hostName_; }
    QLineEdit* HostPort() const { return hostPort_; }
    QLineEdit* UserName() const { return userName_; }
    QLineEdit* Password() const { return password_; }
    QLineEdit* HostDir() const { return hostDir_; }
    QCheckBox* PassiveBox() const { return passiveBox_; }
    QPushButton* BackBtn() const { return back_; }
    QPushButton* NextBtn() const { return next_; }
    QPushButton* CancelBtn() const { return cancel_; }

    const platform::TStringList& Connection() const { return conn_; }
    const std::string& LocalPath() const { return localPath_; }
    bool restart = false;

    void BuildDirectList();
    void BuildProxyList();
    void LoadUserProxy();
    void NoProxyClick();
    void ClassProxyClick();
    void TransProxyClick();
    void UserProxyClick();
    // The focus leaves "User Defined": the connection list from the fields.
    void UserProxyExit();
    void NextBtnClick();
    void BackBtnClick();
    void EditBtnClick();
    void ProxyBtnClick();
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillSites(const platform::TStringList& sites);
    std::string Site() const;
    void SetFields(const std::string& host, const std::string& dir, const std::string& port, const std::string& user,
                   const std::string& password, bool passive, bool editable);
    void ShowList();
    // The downloaded part checked against its signed manifest, then renamed
    // to path; removed on every failure.
    bool VerifyDownload(const std::string& part, const std::string& path, const std::string& hostFile);
    std::string SelectedLocalFile() const;
    void Pause(int ms);

    QWidget* main_ = nullptr;
    TFtpPeer peer_;
    QStackedWidget* notebook_ = nullptr;
    QComboBox* ftpSite_ = nullptr;
    QPushButton* editBtn_ = nullptr;
    QPushButton* proxyBtn_ = nullptr;
    QListWidget* listBox_ = nullptr;
    QLabel* gotLabel_ = nullptr;
    QTreeView* dirList_ = nullptr;
    QListView* fileList_ = nullptr;
    QComboBox* filter_ = nullptr;
    QFileSystemModel* dirModel_ = nullptr;
    QFileSystemModel* fileModel_ = nullptr;
    QRadioButton* noProxy_ = nullptr;
    QRadioButton* classProxy_ = nullptr;
    QRadioButton* transProxy_ = nullptr;
    QRadioButton* userProxy_ = nullptr;
    QLineEdit* hostName_ = nullptr;
    QLineEdit* hostPort_ = nullptr;
    QLineEdit* userName_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* hostDir_ = nullptr;
    QCheckBox* passiveBox_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* cancel_ = nullptr;
    platform::TStringList conn_;
    std::string localPath_;
    std::string classicHost_;
};

// The default update site, a build-time choice.
std::string DefaultUpdateSite();

// The update wizard: the setup program to start after the window is gone,
// or empty.
std::string RunUpdateWizard(QWidget* owner, bool& cancelled, const TFtpPeer& peer = {});

} // namespace workspace
