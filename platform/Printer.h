// The printer: a paged paint device on the default printer or on a PDF
// file. Qt's printer lives in the print module "LWprint.so" beside the
// program, opened at the first print, so that a start never maps Qt Print
// Support.
#pragma once

#include <QString>

#include <memory>

class QPagedPaintDevice;

namespace platform {

class TPrinter {
public:
    virtual ~TPrinter() = default;

    // What a painter draws on, portrait at high resolution.
    virtual QPagedPaintDevice* Device() = 0;
    // The PDF file it writes; empty on a printer.
    virtual QString PdfPath() const = 0;
    // No printer to print on: none installed, or one that is not valid.
    virtual bool Unusable() const = 0;
    virtual void SetDocName(const QString& name) = 0;
    // Drops the job under way, so nothing reaches the printer.
    virtual void Abort() = 0;
    // The printer reported an error.
    virtual bool Failed() const = 0;
};

// The print module's file name.
inline constexpr char kPrintModule[] = "LWprint.so";

// A PDF file of that path, or the default printer for an empty path; null
// when the print module cannot be opened.
std::unique_ptr<TPrinter> OpenPrinter(const QString& pdfPath);

} // namespace platform

extern "C" platform::TPrinter* LWprintNewPrinter(const QString* pdfPath);
