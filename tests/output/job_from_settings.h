#pragma once
// A job's settings, print parameters and device context made from the text of a
// settings file, as the filter makes them at start-up and at the start of the job.
#include <gtest/gtest.h>

#include <string>

#include "common/test_util.h"
#include "output/device_context.h"
#include "settings/print_params.h"
#include "settings/settings_table.h"

namespace qv::test {

// Every page size of the settings table, with the A4 printable size.
inline const char kPaperInfo[] =
    "w x y z\n"
    "A4: 4760 6814\nLetter: 4900 6400\nLegal: 4900 8200\nExecutive: 4150 6100\n"
    "A5: 3300 4700\nPRA5Rotated: 4700 3300\nA6: 2300 3300\nISOB5: 3900 5700\n"
    "ISOB6: 2700 3900\nJISB5: 4100 5800\nJISB6: 2800 4100\nEnvDL: 2400 5000\n"
    "EnvC5: 3600 5200\nEnv10: 2200 5500\nEnvMonarch: 2200 4400\nQv3x5: 1700 2900\n"
    "FanFoldGermanLegal: 4900 7700\nEnvPRC5Rotated: 5000 2400\nPostcard: 2200 3400\n"
    "EnvYou4: 2300 5400\nEnvChou3: 2700 5400\n";

struct SettingsJob {
  SettingsTable table;
  JobSettings settings;
  PrintParams params;
  BandGeometry geometry;
  DeviceContext device;

  // settingsLines are the key=value lines of the printer's section.
  explicit SettingsJob(const std::string& settingsLines, const std::string& printer = "qvc510") {
    TempDir dir;
    EXPECT_EQ(
        readSettingsFile(dir.write("rc", "[" + printer + "]\n" + settingsLines).c_str(), table), 0);
    const std::string pi = dir.write("pi", kPaperInfo);
    settings.paperInfoPath = pi.c_str();
    EXPECT_EQ(translateSettings(table, settings), 0);
    settings.paperInfoPath = nullptr;
    derivePrintParams(settings, params, geometry);
    setupJobDevice(device, params, settings.collate);
  }
};

}  // namespace qv::test
