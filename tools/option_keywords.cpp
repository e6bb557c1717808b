// option-keywords: the IPP keywords of the printer-option table, one
// "attribute keyword" a line, and each paper size's printable pixels as
// "printable PPD-NAME WIDTH HEIGHT", for the CUPS tests to hold against what
// cupsd and gstoraster make of the PPDs.
#include <cstdio>
#include <string_view>

#include "settings/printer_options.h"

int main() {
  for (const qv::PrinterOption& option : qv::kPrinterOptions) {
    const std::string_view ipp = option.ipp;
    if (ipp != "media" && ipp != "media-source" && ipp != "media-type" &&
        ipp != "print-color-mode" && ipp != "print-quality" && ipp != "sides")
      continue;
    for (const qv::OptionChoice& c : option.choices) std::printf("%s %s\n", option.ipp, c.ipp);
  }
  for (const qv::PaperSize& p : qv::kPaperSizes) {
    std::printf("printable %s %d %d\n", p.ppd, p.printWidth, p.printHeight);
  }
  return 0;
}
