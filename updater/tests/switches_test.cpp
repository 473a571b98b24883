// The switch table: exact flags, "-updatemode" by substring, later wins.
#include "AppSettings.h"

#include <gtest/gtest.h>

namespace {

// Feeds argument lists to ReadSwitches and compares the five globals it sets with the expected
// values. Flags must match exactly, including case and trailing blanks. The mode is 3 by default
// and 1 after "no"; "none" counts as "no" because it contains it, while "NO" and unknown values
// leave the mode as it was. When one argument holds both "no" and "force", force wins.
struct Case {
  std::vector<std::string> arguments;
  bool disable_device, disable_window, disconnect, flz_only;
  int mode;
};

TEST(Switches, Table) {
  const Case cases[] = {
      {{}, false, false, false, true, 3},
      {{"-disabledevice", "-disablewindow", "-disconnect"}, true, true, true, true, 3},
      {{"-disableflzonly"}, false, false, false, false, 3},
      {{"-DisableWindow", "-disablewindow "}, false, false, false, true, 3},
      {{"-updatemode=no"}, false, false, false, true, 1},
      {{"-updatemode=none"}, false, false, false, true, 1},
      {{"-updatemode=NO"}, false, false, false, true, 3},
      {{"-updatemode=force", "-updatemode=no"}, false, false, false, true, 1},
      {{"-updatemode=no", "-updatemode=force"}, false, false, false, true, 3},
      {{"-updatemode=no", "-updatemode=auto"}, false, false, false, true, 3},
      {{"-updatemode=no", "-updatemode=later"}, false, false, false, true, 1},
      {{"x-updatemode=no=force"}, false, false, false, true, 3},
      {{"-disableflzonly", "-updatemode=no", "unknown"}, false, false, false, false, 1},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& argument : c.arguments) trace += argument + " ";
    SCOPED_TRACE(trace);
    // Needed for each row, since an argument that is not recognised changes nothing and would
    // leave the previous row's values.
    ResetAppSettings();
    ReadSwitches(c.arguments);
    EXPECT_EQ(g_b_disableDevice, c.disable_device);
    EXPECT_EQ(g_b_disableWindow, c.disable_window);
    EXPECT_EQ(g_b_disConnect, c.disconnect);
    EXPECT_EQ(g_b_flzOnly, c.flz_only);
    EXPECT_EQ(g_gw_updateMode, c.mode);
  }
  // Puts the defaults back for tests that run later in the same process.
  ResetAppSettings();
}

}  // namespace
