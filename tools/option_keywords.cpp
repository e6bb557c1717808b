// option-keywords: the IPP keywords of the printer-option table, one
// "attribute keyword" a line, for the CUPS tests to hold against what cupsd
// makes of the PPDs.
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
  return 0;
}
