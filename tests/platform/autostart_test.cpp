// Login entries: Exec quoting and the files written.
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/atomic_file.h"
#include "support/temp_dir.h"

using namespace kavo::platform;

TEST(Autostart, ExecQuotesTheProgramAndArgumentsThatNeedIt) {
  struct Row {
    std::vector<std::string> argv;
    std::string exec;
  };
  // The program is quoted even when plain, as "kavo" shows; arguments such as --flag and 50%% stay
  // bare. Inside quotes a character is escaped twice, once for the quoting and once for the
  // entry's string value: a quote gets two backslashes before it and one backslash becomes four. A
  // percent sign is doubled, quoted or not, and an empty argument must appear as "" or it would
  // vanish.
  for (const Row& row : {
           Row{{"/usr/bin/kavo"}, R"("/usr/bin/kavo")"},
           Row{{"/opt/My Apps/kavo", "--flag", "a b", ""}, R"("/opt/My Apps/kavo" --flag "a b" "")"},
           Row{{R"(/opt/a"b$c`d\e%f/kavo)", "50%"}, R"("/opt/a\\"b\\$c\\`d\\\\e%%f/kavo" 50%%)"},
           Row{{"/tmp/new\nline\ttab\rcr"}, R"("/tmp/new\nline\ttab\rcr")"},
           Row{{"kavo", "x;y", "it's", "~"}, R"("kavo" "x;y" "it's" "~")"},
       }) {
    EXPECT_EQ(desktop_exec(row.argv), row.exec) << row.exec;
  }
}

TEST(Autostart, EntriesAreWrittenFoundAndRemoved) {
  kavo::testing::TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  // Holds only because the variable now points at the fresh folder; the user's own entries are out
  // of reach.
  ASSERT_FALSE(autostart_entry_exists("kavo-test.desktop"));
  ASSERT_TRUE(write_autostart_entry("kavo-test.desktop", "Kavo", {"/usr/bin/kavo", "--x"}, EntryVisibility::Hidden));
  EXPECT_TRUE(autostart_entry_exists("kavo-test.desktop"));
  EXPECT_EQ(read_file(dir.path() / "autostart" / "kavo-test.desktop").value(),
            "[Desktop Entry]\nType=Application\nName=Kavo\nExec=\"/usr/bin/kavo\" --x\nNoDisplay=true\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  // Without a visibility argument the NoDisplay line is left out altogether.
  EXPECT_EQ(desktop_entry("Kavo", {"/usr/bin/kavo"}).find("NoDisplay"), std::string::npos);
  ASSERT_TRUE(remove_autostart_entry("kavo-test.desktop"));
  EXPECT_FALSE(autostart_entry_exists("kavo-test.desktop"));
  ::unsetenv("XDG_CONFIG_HOME");
}
