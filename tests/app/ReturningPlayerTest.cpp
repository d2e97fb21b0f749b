// The whole game as a player starts it, `scripts/run`, with a home folder of its own and free
// ports: a returning player keeps the runner, the wallet's tokens and the props bought, since the
// local chain keeps its state and the backend's database belongs to it; a chain that lost its
// state is refused in one line, and `--reset` starts both afresh; a taken port is refused before
// anything starts.
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "tests/app/ScriptRuns.h"

namespace {

using scriptruns::Outcome;

class ScriptsRun : public scriptruns::ScriptRuns {
 protected:
  Outcome Run(const std::string& args, int port = 0) { return RunScript(args, port); }
  static nlohmann::json Summary(const Outcome& o) {
    std::istringstream lines(o.output);
    nlohmann::json summary;
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("{\"autoplay\":", 0) == 0) summary = nlohmann::json::parse(line);
    return summary;
  }
};

// "VRT 70, KLN #3, QPL #3" -> the VRT figure and the NFTs.
struct Holdings {
  long vrt = -1;
  std::set<std::string> nfts;
};
Holdings Read(const std::string& text) {
  Holdings h;
  std::istringstream parts(text);
  for (std::string part; std::getline(parts, part, ',');) {
    std::istringstream words(part);
    std::string symbol, word;
    words >> symbol;
    while (words >> word) {
      if (word.front() == '#')
        h.nfts.insert(symbol + word);
      else if (symbol == "VRT")
        h.vrt = std::stol(word);
    }
  }
  return h;
}

TEST_F(ScriptsRun, AReturningPlayerKeepsTheRunnerTheTokensAndTheItemBought) {
  const Outcome first = Run("--autoplay --headless");
  ASSERT_EQ(first.exitCode, 0) << first.output;
  const nlohmann::json one = Summary(first);
  ASSERT_EQ(one.value("autoplay", ""), "done") << first.output;
  ASSERT_EQ(one.value("claim", ""), "claimed") << one.dump();
  ASSERT_TRUE(one["steps"].value("shop", false)) << one.dump();
  const Holdings end = Read(one["tour"].value("walletAtEnd", ""));
  ASSERT_GT(end.vrt, 0) << one.dump();
  ASSERT_TRUE(std::any_of(end.nfts.begin(), end.nfts.end(),
                          [](const std::string& n) { return n.rfind("KLN#", 0) == 0; }))
      << "the free runner: " << one.dump();
  const std::string bought = one["tour"].value("shop", "").substr(0, 5);  // "20001 for ..."

  const Outcome second = Run("--autoplay --headless");
  ASSERT_EQ(second.exitCode, 0) << second.output;
  const nlohmann::json two = Summary(second);
  // The whole way again, with the runner of the first session (the pre-run check found it).
  EXPECT_EQ(two.value("autoplay", ""), "done") << two.dump();
  EXPECT_EQ(two.value("claim", ""), "not offered") << "one free runner per player: " << two.dump();
  const Holdings start = Read(two["tour"].value("walletAtStart", ""));
  EXPECT_EQ(start.nfts, end.nfts) << two.dump();
  // A withdrawal of the first session may have been paid out since: never less.
  EXPECT_GE(start.vrt, end.vrt) << two.dump();
  EXPECT_NE(two["tour"].value("props", "").find(bought + " x"), std::string::npos)
      << "the item bought, " << bought << ", in the run's props: " << two.dump();
  // The withdrawal filed as the first session closed ("110 VRT to 0x...") is paid out as the
  // backend starts again, less the fee (1 VRT), from the chain's payer; this session's purchase
  // ("20001 for 30VRT: You have paid ...") is the only other movement of the wallet.
  const long withdrawn = std::stol(one["tour"].value("withdraw", "0"));
  ASSERT_GT(withdrawn, 1) << one.dump();
  const std::string shop = two["tour"].value("shop", "");
  const auto forAt = shop.find(" for ");
  ASSERT_NE(forAt, std::string::npos) << two.dump();
  const long spent = std::stol(shop.substr(forAt + 5));
  ASSERT_NE(shop.find("You have paid successfully"), std::string::npos) << two.dump();
  EXPECT_EQ(Read(two["tour"].value("walletAtEnd", "")).vrt, end.vrt + withdrawn - 1 - spent)
      << two.dump();

  // Every later start loads the same chain again (the node makes a new first block each time),
  // and takes this run's port for the backend and the links it serves, not the first run's.
  const int otherPort = scriptruns::Port();
  const Outcome third = Run("--headless --frames 1", otherPort);
  EXPECT_EQ(third.exitCode, 0) << third.output;
  {
    std::ifstream in(home_.path() / ".local/share/endless/run-settings.json");
    const auto settings = nlohmann::json::parse(in, nullptr, false);
    const std::string base = "http://127.0.0.1:" + std::to_string(otherPort) + "/";
    for (const char* key : {"TestServerAddress", "ProductionServerAddress", "CommunityLink",
                            "OpenseaLink", "ElementLink", "SogaLink"})
      EXPECT_EQ(settings.value(key, "").rfind(base, 0), 0u) << key << ": " << settings.dump();
  }

  // A chain that lost its state is another deployment: refused in one line, until --reset.
  std::filesystem::remove_all(home_.path() / ".local/share/endless/chain");
  const Outcome lost = Run("--headless --frames 1");
  EXPECT_EQ(lost.exitCode, 1) << lost.output;
  EXPECT_NE(lost.output.find("not the one this database was made with"), std::string::npos)
      << lost.output;
  EXPECT_NE(lost.output.find("scripts/run --reset"), std::string::npos) << lost.output;
  const Outcome reset = Run("--reset --autoplay --headless");
  EXPECT_EQ(reset.exitCode, 0) << reset.output;
  EXPECT_EQ(Summary(reset).value("claim", ""), "claimed") << "a new player again: " << reset.output;
}

TEST_F(ScriptsRun, APortTakenByAnotherProgramIsRefusedInOneLine) {
  int held = -1;
  const int taken = scriptruns::Port(&held);
  ASSERT_GT(taken, 0);
  const Outcome o = Run("--headless --frames 1", taken);
  ::close(held);
  EXPECT_EQ(o.exitCode, 1) << o.output;
  EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << o.output;
  EXPECT_NE(o.output.find("port " + std::to_string(taken) + " "), std::string::npos) << o.output;
  EXPECT_FALSE(std::filesystem::exists(home_.path() / ".local")) << "nothing started or written";
}

}  // namespace
