// "LWprint.so": the printer on Qt Print Support. Nothing may throw across
// its factory.
#include "platform/Printer.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace {

// Owns one QPrinter, whose output format, fixed at construction, tells the PDF case from the real
// printer.
class TQtPrinter final : public platform::TPrinter {
public:
    explicit TQtPrinter(const QString& pdfPath) : printer_(MakeQPrinter(pdfPath)) {}

    QPagedPaintDevice* Device() override { return printer_.get(); }
    QString PdfPath() const override
    {
        return printer_->outputFormat() == QPrinter::PdfFormat ? printer_->outputFileName() : QString();
    }
    bool Unusable() const override
    {
        // The empty-name test covers native output only, because a PDF needs no printer name and
        // is judged by isValid() alone.
        const bool none = printer_->outputFormat() == QPrinter::NativeFormat && printer_->printerName().isEmpty();
        return none || !printer_->isValid();
    }
    void SetDocName(const QString& name) override { printer_->setDocName(name); }
    void Abort() override { printer_->abort(); }
    bool Failed() const override { return printer_->printerState() == QPrinter::Error; }

private:
    static std::unique_ptr<QPrinter> MakeQPrinter(const QString& pdfPath)
    {
        if (pdfPath.isEmpty())
            return std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // Set explicitly, so that the output is PDF whatever suffix the path has.
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfPath);
        return printer;
    }

    std::unique_ptr<QPrinter> printer_;
};

} // namespace

// C linkage and default visibility let dlsym find the function by its plain name. The caller owns
// the returned object and must delete it. A null pdfPath means the same as an empty one: the
// default printer.
extern "C" __attribute__((visibility("default"))) platform::TPrinter* LWprintNewPrinter(const QString* pdfPath)
{
    try {
        return new TQtPrinter(pdfPath ? *pdfPath : QString());
    } catch (...) {
        return nullptr;
    }
}
