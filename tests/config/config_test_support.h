// Shared set-up of the configuration tests: fresh settings and a blank
// screen, and the last Recent Activity line as shown.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "report/status.h"
#include "screen/screen.h"

namespace tavo::test {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = Settings{};
    set_display_mode(DisplayMode::none);
    reset_screen();
    reset_status_output();
  }
  void TearDown() override { settings = Settings{}; }

  // The Recent Activity line written last (row 20), trailing blanks cut.
  static std::string last_activity(int rows_up = 0) {
    std::string line = screen_row(20 - rows_up).substr(2, 77);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }
};

}  // namespace tavo::test
