// The browser version's files at the backend's address: plain paths to regular files of the
// named folder only, with the types the browser needs; nothing at all unless a folder is named.
#include "devserver/StaticFiles.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>

#include "tests/devserver/ServiceFixture.h"
#include "tests/support/TempDir.h"

namespace devserver::testing {
namespace {

void Write(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A served folder with a page, a nested file, a hidden file, a secret beside the folder, and
// links that lead out of it and back into it.
class StaticFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    site_ = dir_.path() / "site";
    Write(site_ / "index.html", "<p>index</p>");
    Write(site_ / "endless.wasm", std::string("\0asm", 4));
    Write(site_ / "assets" / "a-b_c.1.js", "js");
    Write(site_ / ".settings.json", "hidden");
    Write(dir_.path() / "secret.txt", "outside");
    std::filesystem::create_directory_symlink(dir_.path(), site_ / "up");
    std::filesystem::create_symlink(dir_.path() / "secret.txt", site_ / "secret.txt");
    std::filesystem::create_symlink(site_ / "index.html", site_ / "again.html");
  }
  testsupport::TempDir dir_;
  std::filesystem::path site_;
};

TEST_F(StaticFolder, ServesPlainPathsToFilesInsideOnly) {
  StaticFiles files(site_);
  ASSERT_TRUE(files.on());
  struct Case {
    const char* path;
    const char* body;  // null: not served
    const char* why;
  };
  const Case cases[] = {
      {"/", "<p>index</p>", "the folder's index"},
      {"/index.html", "<p>index</p>", "a file"},
      {"/assets/a-b_c.1.js", "js", "a nested file"},
      {"/again.html", "<p>index</p>", "a link that stays inside"},
      {"/assets", nullptr, "a folder"},
      {"/missing.html", nullptr, "no such file"},
      {"/../secret.txt", nullptr, "a parent segment"},
      {"/assets/../index.html", nullptr, "a parent segment inside"},
      {"/./index.html", nullptr, "a dot segment"},
      {"/.settings.json", nullptr, "a hidden file"},
      {"/%2e%2e/secret.txt", nullptr, "percent-encoding"},
      {"/index.html/", nullptr, "an empty last segment"},
      {"//index.html", nullptr, "an empty segment"},
      {"/secret.txt", nullptr, "a link that leads outside"},
      {"/up/secret.txt", nullptr, "a folder link that leads outside"},
      {"index.html", nullptr, "not a path"},
      {"/assets\\a-b_c.1.js", nullptr, "a backslash"},
  };
  for (const auto& c : cases) {
    auto r = files.Serve(c.path);
    if (c.body) {
      ASSERT_TRUE(r) << c.path << ": " << c.why;
      EXPECT_EQ(r->status, 200) << c.path;
      EXPECT_EQ(r->body, c.body) << c.path;
    } else {
      EXPECT_FALSE(r) << c.path << " was served: " << c.why;
    }
  }
  // The precondition of the link rows: the files behind them exist and read.
  EXPECT_TRUE(std::filesystem::is_regular_file(site_ / "up" / "secret.txt"));
}

TEST_F(StaticFolder, NamesTheTypesTheBrowserNeeds) {
  StaticFiles files(site_);
  EXPECT_EQ(files.Serve("/endless.wasm")->contentType, "application/wasm");  // streaming compile
  EXPECT_EQ(files.Serve("/")->contentType, "text/html;charset=utf-8");
  EXPECT_EQ(files.Serve("/assets/a-b_c.1.js")->contentType, "text/javascript;charset=utf-8");
  EXPECT_EQ(StaticFiles::TypeOf("endless.data"), "application/octet-stream");
}

TEST_F(StaticFolder, ServesNothingWithoutAFolder) {
  EXPECT_FALSE(StaticFiles("").on());
  EXPECT_FALSE(StaticFiles("").Serve("/index.html"));
  EXPECT_FALSE(StaticFiles(dir_.path() / "none").on());
}

class StaticFilesService : public ServiceFixture<> {};

// Through the real service over HTTP: off by default, on with a folder, the API unchanged.
TEST_F(StaticFilesService, ThePageComesFromTheBackendsOwnAddress) {
  PrepareStore("static-files", false);
  Write(dir_ / "site" / "endless.html", "<html>game</html>");
  StartService(true);
  httplib::Client off("127.0.0.1", port_);
  auto none = off.Get("/endless.html");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);

  settings_.webRoot = (dir_ / "site").string();
  StartService(false);
  httplib::Client on("127.0.0.1", port_);
  auto page = on.Get("/endless.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<html>game</html>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html;charset=utf-8");
  EXPECT_EQ(on.Get("/../state.db")->status, 404);
  auto season = ReadReply(on.Get("/bogsprint/v1/season:current", ClientHeaders("")));
  EXPECT_NE(season.status, 0);
  EXPECT_NE(season.status, 200) << "no bearer: the API still refuses";
}

}  // namespace
}  // namespace devserver::testing
