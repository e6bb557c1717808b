#pragma once
// What the command line, the settings file and the paper-information file say
// about the job, in the form the rest of the filter works with.
#include <cstdint>

#include "settings/settings_table.h"

namespace qv {

class PageSource;

struct JobSettings {
  PageSource* input = nullptr;  // where the pages come from; not owned
  const char* paperInfoPath = nullptr;
  const char* settingsPath = nullptr;
  char modelName[kPrinterNameMax + 1] = {};
  int16_t mediaType = 0;
  int16_t resolution = 0;  // 1 Normal, 2 Fine
  int16_t pageSize = 0;
  int16_t pageWidthPt = 0;
  int16_t pageHeightPt = 0;
  int16_t printWidth = 0;  // pixels, as stored in 16 bits
  int16_t printHeight = 0;
  int16_t printBottomPt = 0;
  int16_t printLeftPt = 0;
  int32_t bytesPerRow = 0;
  int16_t copies = 0;
  int16_t colorMode = 0;  // 2 Auto, 1 FullColor, 0 Mono
  int16_t collate = 0;
  int16_t colorMatching = 0;  // 1 Normal, 2 Vivid, 0 None
  int16_t enhanceBlack = 0;
  int16_t brightness = 0;
  int16_t contrast = 0;
  int16_t redKey = 0;
  int16_t greenKey = 0;
  int16_t blueKey = 0;
  int16_t saturation = 0;
  int16_t duplex = 0;  // 0 None, 1 DuplexTumble, 2 DuplexNoTumble
  int16_t tonerSave = 0;
  int16_t gray = 0;
  int16_t reverse = 0;
};

}  // namespace qv
