// The program's printer factory: Qt's printer is in the print module,
// opened at the first print.
#include "platform/OnDemand.h"
#include "platform/Printer.h"

namespace platform {

std::unique_ptr<TPrinter> OpenPrinter(const QString& pdfPath)
{
    const auto make = LW_ON_DEMAND_FN(kPrintModule, LWprintNewPrinter);
    return std::unique_ptr<TPrinter>(make ? make(&pdfPath) : nullptr);
}

} // namespace platform
