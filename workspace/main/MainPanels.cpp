// The main window's tool panel, status bar and client area, and the events
// the frame itself handles.
#include "workspace/main/MainMDI.h"
#include "workspace/main/MainPeers.h"

#include "workspace/remailers/HttpDlg.h"
#include "workspace/mail/MailDlg.h"
#include "workspace/main/MainMDIUi.h"

#include "core/Mixmaster.h"
#include "core/PlugIns.h"
#include "platform/Cp1252.h"

#include <QIcon>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStatusBar>
#include <QStatusTipEvent>

#include <algorithm>

namespace workspace {

namespace {

constexpr unsigned kWmMouseMove = 512;
constexpr int kToolButtonWidth = 32;
constexpr int kToolIconSize = 22;

} // namespace

void TMainForm::BuildToolPanel()
{
    Ui& u = *ui_;
    u.ToolPanel = addToolBar(QStringLiteral("Tools"));
    u.ToolPanel->setObjectName(QStringLiteral("ToolPanel"));
    u.ToolPanel->setMovable(false);
    u.ToolPanel->setToolButtonStyle(Qt::ToolButtonIconOnly);
    u.ToolPanel->setIconSize(QSize(kToolIconSize, kToolIconSize));
    // The whole row fits the window's first width of 565 pixels.
    u.ToolPanel->layout()->setSpacing(0);
    u.ToolPanel->layout()->setContentsMargins(2, 1, 2, 1);
    // A glyph button: the short hint as tool tip, the long one in panel 0.
    auto glyph = [&](const char* name, const char* icon, const char* shortHint, const char* longHint) {
        auto* b = new QToolButton(u.ToolPanel);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
        b->setIconSize(QSize(kToolIconSize, kToolIconSize));
        b->setFixedWidth(kToolButtonWidth);
        b->setAutoRaise(true);
        b->setText(QString::fromLatin1(shortHint));
        b->setToolTip(QString::fromLatin1(shortHint));
        b->setStatusTip(QString::fromLatin1(longHint));
        return b;
    };
    auto button = [&](const char* name, const char* icon, const char* shortHint, const char* longHint, auto slot,
                      QAction** slotAction = nullptr) {
        QToolButton* b = glyph(name, icon, shortHint, longHint);
        QAction* placed = u.ToolPanel->addWidget(b);
        if (slotAction)
            *slotAction = placed;
        connect(b, &QToolButton::clicked, this, slot);
        return b;
    };
    u.NewMessageBtn = button("NewMessageBtn", "mail-message-new", "New Message", "Create a new message",
                             [this] { NewMessageClick(false); });
    u.NewArticleBtn = button("NewArticleBtn", "document-send", "New Article", "Create a new Usenet article",
                             [this] { NewMessageClick(true); });
    u.NewNoteBtn = button("NewNoteBtn", "document-new", "New Note", "Create a new note", [this] { NewNoteClick(); });
    u.OpenTemplateBtn = button("OpenTemplateBtn", "text-x-generic-template", "Templates...", "Open a message template",
                               [this] { OpenFromSection(std::string(core::kDbTemplates)); });
    u.OpenMessageBtn = button("OpenMessageBtn", "document-open", "Drafts...", "Open a message draft",
                              [this] { OpenFromSection(std::string(core::kDbDrafts)); });
    u.NotesBtn = button("NotesBtn", "accessories-text-editor", "Notes...", "Open a note",
                        [this] { OpenFromSection(std::string(core::kDbNotes)); });
    u.OpenQueueBtn = button("OpenQueueBtn", "mail-send", "Message queue...", "Open a message in the mail queue",
                            [this] { OpenFromSection(std::string(core::kDbMailQueue)); });
    u.OpenProbsBtn = button("OpenProbsBtn", "dialog-warning", "Problem queue...", "Open a message in the problem queue",
                            [this] { OpenFromSection(std::string(core::kDbProblemsQueue)); });
    u.CheckBtn = button(
        "CheckBtn", "mail-send-receive", "Check mail", "Check for new mail", [this] { CheckMailClick(); },
        &u.CheckBtnSlot);
    u.MailboxBtn = button("MailboxBtn", "mail-read", "Mailboxes...", "Open the mailboxes",
                          [] { RunMailboxesDialog(); });
    u.ToolPanel->addSeparator();
    u.CutBtn = button("CutBtn", "edit-cut", "Cut", "Cut the selection", [this] { RunEditButton(1); });
    u.CopyBtn = button("CopyBtn", "edit-copy", "Copy", "Copy the selection", [this] { RunEditButton(2); });
    u.PasteBtn = button("PasteBtn", "edit-paste", "Paste", "Paste the clipboard", [this] { RunEditButton(3); });
    for (QToolButton* b : {u.CutBtn, u.CopyBtn, u.PasteBtn})
        b->setEnabled(false);
    u.ToolPanel->addSeparator();
    u.AddressBtn = button("AddressBtn", "x-office-address-book", "Addresses", "Open the address book",
                          [this] { AddressBookClick(); });
    u.RemailerBtn = button("RemailerBtn", "network-server", "Remailers Documents", "Get the remailer documents",
                           [this] { RunHttpDocumentTool(this, true, peers_->http); });
    u.UpdateStatsBox = new QCheckBox(QStringLiteral("Update"), u.ToolPanel);
    u.UpdateStatsBox->setObjectName(QStringLiteral("UpdateStatsBox"));
    u.UpdateStatsBox->setToolTip(QStringLiteral("Update statistics on send"));
    u.UpdateStatsBox->setStatusTip(QStringLiteral("Update statistics on send"));
    u.ToolPanel->addWidget(u.UpdateStatsBox);
    // clicked, not toggled: the item's command sets the box itself.
    connect(u.UpdateStatsBox, &QCheckBox::clicked, this, [this] { UpdateBoxClick(); });
    // Decorative buttons without commands.
    u.ExplorerBtn = glyph("ExplorerButton1", "system-file-manager", "", "");
    u.DecorSlots.push_back(u.ToolPanel->addSeparator());
    u.DecorSlots.push_back(u.ToolPanel->addWidget(u.ExplorerBtn));
    u.OfficeBtn = glyph("OfficeButton1", "applications-office", "", "");
    u.OfficeBtn->setEnabled(false);
    u.DecorSlots.push_back(u.ToolPanel->addWidget(u.OfficeBtn));
}

void TMainForm::FitToolPanel()
{
    // The decorative buttons give way before the row would overflow into a
    // menu of its own.
    Ui& u = *ui_;
    int row = 0;
    int decor = 0;
    for (QAction* a : u.ToolPanel->actions()) {
        QWidget* w = u.ToolPanel->widgetForAction(a);
        const int width = w ? w->sizeHint().width() : 0;
        if (std::find(u.DecorSlots.begin(), u.DecorSlots.end(), a) != u.DecorSlots.end())
            decor += width;
        else if (a->isVisible())
            row += width;
    }
    const QMargins margins = u.ToolPanel->layout()->contentsMargins();
    const bool room = row + decor + margins.left() + margins.right() + 4 <= width();
    for (QAction* a : u.DecorSlots)
        a->setVisible(room);
}

void TMainForm::SetQueueButtons()
{
    ui_->OpenQueueBtn->setEnabled(mainunits::HasLines(core::kDbMailQueue));
    ui_->OpenProbsBtn->setEnabled(mainunits::HasLines(core::kDbProblemsQueue));
}

void TMainForm::BuildStatusBar()
{
    Ui& u = *ui_;
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    u.HintPanel = new QLabel(QStringLiteral("General"), bar);
    u.HintPanel->setObjectName(QStringLiteral("StatusPanel0"));
    u.HintPanel->setFixedWidth(300);
    u.CaretPanel = new QLabel(QStringLiteral("Other"), bar);
    u.CaretPanel->setObjectName(QStringLiteral("StatusPanel1"));
    u.CaretPanel->setFixedWidth(50);
    bar->addWidget(u.HintPanel);
    bar->addWidget(u.CaretPanel);
}

void TMainForm::BuildClientArea()
{
    Ui& u = *ui_;
    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("ClientArea"));
    mdiArea_->setBackground(QColor(0, 128, 128));
    mdiArea_->viewport()->setMouseTracking(true);
    mdiArea_->viewport()->installEventFilter(this);
    setMouseTracking(true);
    setCentralWidget(mdiArea_);
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, &TMainForm::ChildActivated);

    u.SendTimer = new QTimer(this);
    u.SendTimer->setObjectName(QStringLiteral("SendTimer"));
    u.SendTimer->setSingleShot(true);
    u.SendTimer->setInterval(300);
    connect(u.SendTimer, &QTimer::timeout, this, &TMainForm::SendTimerTimer);
    u.TestHookTimer = new QTimer(this);
    u.TestHookTimer->setObjectName(QStringLiteral("Timer1"));
    u.TestHookTimer->setSingleShot(true);
    u.TestHookTimer->setInterval(200);
    connect(u.TestHookTimer, &QTimer::timeout, this, &TMainForm::RunTestHook);
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    ui_->HintPanel->setFixedWidth(std::max(0, width() - 150));
    FitToolPanel();
}

bool TMainForm::event(QEvent* event)
{
    // The hint handler: every status tip goes to panel 0.
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        ui_->HintPanel->setText(tip);
        return true;
    }
    return QMainWindow::event(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (mdiArea_ && watched == mdiArea_->viewport() && event->type() == QEvent::MouseMove) {
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        core::MixRndMouse(kWmMouseMove, 0, intptr_t(p.y()) * 65536 + p.x());
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::SetStatusText(std::string_view text) { ui_->HintPanel->setText(platform::ToWidgetText(text)); }

QLabel* TMainForm::StatusPanel(int index) const
{
    return index == 0 ? ui_->HintPanel : index == 1 ? ui_->CaretPanel : nullptr;
}

bool TMainForm::Pop3Loaded() const { return core::Pop3PluginLoaded(); }
bool TMainForm::PgpLoaded() const { return core::PgpPluginLoaded(); }

} // namespace workspace
