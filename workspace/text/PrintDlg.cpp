#include "workspace/text/PrintDlg.h"

#include "core/GuiUtil.h"
#include "platform/Cp1252.h"
#include "platform/Events.h"
#include "platform/MessageBox.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTimer>

namespace workspace {

namespace {

constexpr int kMargin = 150;

QString& PrintFile()
{
    static QString path;
    return path;
}

} // namespace

void SetPrintToFile(const QString& pdfPath) { PrintFile() = pdfPath; }
QString PrintToFile() { return PrintFile(); }

std::unique_ptr<QPrinter> MakePrinter()
{
    if (!PrintFile().isEmpty()) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(PrintFile());
        return printer;
    }
    return std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
}

void ShowUnableToPrint(QWidget* owner)
{
    platform::ShowMessageBox("Unable to start printing!\n\nThe printer could not begin the document.", "Printer",
                             platform::MB_OK | platform::MB_ICONERROR, owner);
}

TPrintForm::TPrintForm(QWidget* owner, const platform::TStringList& lines, const QFont& font, const QString& title)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), font_(font), lines_(lines)
{
    setObjectName("PrintForm");
    setWindowTitle(title);
    setFixedSize(201, 91);
    msg_ = new QLabel("  Wait...", this);
    msg_->setObjectName("msg");
    msg_->setAlignment(Qt::AlignCenter);
    msg_->setGeometry(0, 16, 201, 20);
    cancelBtn_ = new QPushButton("Cancel", this);
    cancelBtn_->setObjectName("CancelBtn");
    cancelBtn_->setGeometry(63, 52, 75, 25);
    cancelBtn_->setDefault(true);
    blinkTimer_ = new QTimer(this);
    blinkTimer_->setInterval(500);
    connect(blinkTimer_, &QTimer::timeout, this, &TPrintForm::BlinkMessage);
    connect(cancelBtn_, &QPushButton::clicked, this, &TPrintForm::CancelBtnClick);
}

TPrintForm::~TPrintForm()
{
    if (painter_ && painter_->isActive())
        painter_->end();
}

void TPrintForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    blinkTimer_->start();
}

void TPrintForm::BlinkMessage()
{
    const QString text = msg_->text();
    if (text == "  Wait...")
        msg_->setText("");
    else if (text.isEmpty())
        msg_->setText("  Printing...");
    else
        msg_->setText("");
    if (!started_) {
        started_ = true;
        // The job runs outside this tick, so the blinking goes on meanwhile.
        QTimer::singleShot(0, this, &TPrintForm::PrintJob);
    }
}

void TPrintForm::PrintJob()
{
    printer_ = MakePrinter();
    // Portrait first: the page size is read after it.
    printer_->setPageOrientation(QPageLayout::Portrait);
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(printer_.get())) {
        blinkTimer_->stop();
        painter_.reset();
        ShowUnableToPrint(this);
        finishing_ = true;
        QDialog::done(2);
        return;
    }
    const int pageWidth = printer_->width();
    const int pageHeight = printer_->height();
    // Only the name and size of the caller's font: a red report prints black.
    QFont font(font_.family());
    if (font_.pointSizeF() > 0)
        font.setPointSizeF(font_.pointSizeF());
    else
        font.setPixelSize(font_.pixelSize());
    painter_->setFont(QFont(font, printer_.get()));
    painter_->setPen(Qt::black);
    const QFontMetrics metrics(painter_->font(), printer_.get());
    // The height of "31065" is the font's full height.
    const int lineHeight = metrics.height() + 3;
    const int ascent = metrics.ascent();

    QPointer<TPrintForm> self(this);
    int page = 1;
    int y = kMargin;
    bool pageOpen = true; // begin() opened page 1
    for (int i = 0; i < lines_.Count(); ++i) {
        platform::ProcessPendingEvents();
        if (!self)
            return;
        if (cancel_)
            break;
        const std::string& line = lines_[i];
        if (y == kMargin) {
            if (line.empty())
                continue;
            // A page starts only when a line is printed on it: no blank last page.
            if (!pageOpen)
                printer_->newPage();
            pageOpen = true;
            const QString footer = "Page " + QString::number(page);
            const int footerWidth = metrics.horizontalAdvance(footer);
            painter_->drawText(pageWidth / 2 - footerWidth / 2, pageHeight - kMargin + ascent, footer);
        }
        painter_->drawText(kMargin, y + ascent, platform::ToWidgetText(line));
        y += lineHeight;
        if (y > pageHeight - 2 * kMargin) {
            y = kMargin;
            ++page;
            pageOpen = false;
        }
    }
    blinkTimer_->stop();
    msg_->setText("Job Complete!");
    cancelBtn_->setEnabled(false);
    platform::ProcessPendingEvents();
    if (!self)
        return;
    platform::Pause(500);
    finishing_ = true;
    done(cancel_ ? 2 : 1);
}

void TPrintForm::done(int result)
{
    if (!finishing_) {
        // Only the job closes the form; a close before then asks it to stop.
        cancel_ = true;
        return;
    }
    blinkTimer_->stop();
    if (painter_ && painter_->isActive()) {
        if (result == 1) {
            painter_->end();
        } else {
            // Nothing reaches the printer; a PDF target keeps no partial file.
            printer_->abort();
            painter_->end();
            if (printer_->outputFormat() == QPrinter::PdfFormat && !printer_->outputFileName().isEmpty())
                QFile::remove(printer_->outputFileName());
        }
    }
    painter_.reset();
    QDialog::done(result);
}

void TPrintForm::reject() { cancel_ = true; }

void TPrintForm::closeEvent(QCloseEvent* event)
{
    if (!finishing_) {
        cancel_ = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void PrintLines(const platform::TStringList& lines, const QFont& font, const QString& title, QWidget* owner)
{
    TPrintForm form(owner, lines, font, title);
    core::CenterOver(&form, owner);
    form.exec();
}

} // namespace workspace
