#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "engine/Log.h"
#include "engine/platform/SystemBrowser.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A stand-in for xdg-open that writes its argument count and first argument to a file.
class BrowserTest : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of its statement, so the script is complete before
  // chmod makes it executable.
  void SetUp() override {
    ASSERT_TRUE(tmp.ok());
    script = tmp.path() / "opener";
    out = tmp.path() / "args";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > '" << out.string()
                          << "'\n";
    ::chmod(script.c_str(), 0700);
  }
  // Gives an empty string if the script has not run, so wait for the opener first.
  std::string Output() {
    std::stringstream s;
    s << std::ifstream(out).rdbuf();
    return s.str();
  }
  testsupport::TempDir tmp;
  fs::path script, out;
};

TEST_F(BrowserTest, UrlIsOneArgumentNeverSeenByAShell) {
  engine::SystemBrowser browser(script.string());
  // Would run commands if it went through a shell.
  std::string url = "https://example.com/market?a=1&b=$(touch%20x)`id`;rm${IFS}-rf'\"|x";
  engine::LogCapture log;
  ASSERT_TRUE(browser.OpenURL(url));
  ASSERT_TRUE(browser.WaitForOpeners(5000));
  // The count 1 shows the URL was not split, and the rest must match it byte for byte.
  EXPECT_EQ(Output(), "1\n" + url);
  EXPECT_FALSE(fs::exists(tmp.path() / "x"));
  EXPECT_FALSE(log.Contains("a=1"));  // query strings stay out of the log
}

TEST_F(BrowserTest, RefusesAnythingButHttpAndHttps) {
  engine::SystemBrowser browser(script.string());
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/",
                          "--help", "-n https://example.com", "https://exa mple.com/",
                          "https://example.com/\nsecond", "http://", "", "mailto:a@b.c"}) {
    SCOPED_TRACE(url);
    // A fresh capture for each URL keeps the count of one line per refusal.
    engine::LogCapture log;
    EXPECT_FALSE(browser.OpenURL(url));
    EXPECT_EQ(log.lines().size(), 1u);
  }
  EXPECT_TRUE(browser.WaitForOpeners(0));  // nothing was started
  // The script creates this file whenever it runs, so its absence shows that no refused URL got
  // through.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(browser.OpenURL("HTTP://LOCALHOST:8080/x"));  // scheme case does not matter
  EXPECT_TRUE(browser.WaitForOpeners(5000));
  EXPECT_EQ(Output(), "1\nHTTP://LOCALHOST:8080/x");
}

// An opener that gives up (no browser behind it) is reported for its URL once it has ended; one
// that hands the URL on is not, and a later try of a failed URL starts afresh.
TEST_F(BrowserTest, AnOpenerThatGivesUpIsReportedForItsUrl) {
  const fs::path failing = tmp.path() / "no-browser";
  std::ofstream(failing) << "#!/bin/sh\necho 'no method available' >&2\nexit 3\n";
  ::chmod(failing.c_str(), 0700);
  engine::LogCapture quiet;
  engine::SystemBrowser gives(failing.string()), works(script.string());
  const std::string url = "https://example.com/market";
  ASSERT_TRUE(gives.OpenURL(url));
  ASSERT_TRUE(works.OpenURL(url));
  ASSERT_TRUE(gives.WaitForOpeners(5000));
  ASSERT_TRUE(works.WaitForOpeners(5000));
  EXPECT_TRUE(gives.Failed(url));
  EXPECT_FALSE(gives.Failed("https://example.com/other"));
  EXPECT_FALSE(works.Failed(url));
  // A new try clears the old failure: an opener that gives up only once told to is still at it.
  const fs::path go = tmp.path() / "give-up-now";
  const fs::path later = tmp.path() / "no-browser-later";
  std::ofstream(later) << "#!/bin/sh\nwhile [ ! -e '" << go.string()
                       << "' ]; do sleep 0.01; done\nexit 3\n";
  ::chmod(later.c_str(), 0700);
  engine::SystemBrowser slow(later.string());
  ASSERT_TRUE(slow.OpenURL(url));
  std::ofstream(go) << "";
  ASSERT_TRUE(slow.WaitForOpeners(5000));
  ASSERT_TRUE(slow.Failed(url));
  fs::remove(go);
  ASSERT_TRUE(slow.OpenURL(url));
  EXPECT_FALSE(slow.Failed(url)) << "the new try has not given up yet";
  std::ofstream(go) << "";
  ASSERT_TRUE(slow.WaitForOpeners(5000));
  EXPECT_TRUE(slow.Failed(url));
}

TEST_F(BrowserTest, MissingOpenerIsAFailureWithALogLine) {
  engine::SystemBrowser browser((tmp.path() / "no-such-opener").string());
  engine::LogCapture log;
  EXPECT_FALSE(browser.OpenURL("https://example.com/"));
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
