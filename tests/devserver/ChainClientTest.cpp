// The service's chain reads without a node: token ids as ABI words, metadata of data addresses,
// the deployment file, and a started service that says whether it checks NFTs on a chain.
#include <gtest/gtest.h>

#include <fstream>

#include "devserver/ChainClient.h"
#include "devserver/Crypto.h"
#include "devserver/Service.h"
#include "engine/Log.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::string_literals;

using devserver::ChainDeployment;

// A decimal id becomes 64 hex digits, left-padded with zeros, or no value when the text is not a
// plain decimal number that fits in 256 bits.
TEST(DevserverChain, TokenIdWords) {
  struct Case {
    std::string decimal;
    std::optional<std::string> word;
  };
  // The words are hexadecimal: 256 is 0x100, so 61 zeros precede "100". The largest id, 2^256 - 1,
  // fills the word with 64 f digits. Seventy-nine ones are refused because 2^256 - 1 has 78
  // digits. Empty text, a sign, a trailing space and a 0x prefix have no word either.
  const Case cases[] = {
      {"0", std::string(64, '0')},
      {"1", std::string(63, '0') + "1"},
      {"256", std::string(61, '0') + "100"},
      {"4096", std::string(60, '0') + "1000"},
      {"115792089237316195423570985008687907853269984665640564039457584007913129639935",
       std::string(64, 'f')},
      {"115792089237316195423570985008687907853269984665640564039457584007913129639936",
       std::nullopt},  // 2^256
      {std::string(79, '1'), std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decimal);
    EXPECT_EQ(devserver::TokenIdWord(c.decimal), c.word);
  }
}

TEST(DevserverChain, LevelOfMetadataAddresses) {
  // Three traits compete. "Level" with a capital L is passed over, so the name match is
  // case-sensitive. The first "level" gives "Rare", which comes back as "rare", and the later
  // "dash" is not reached.
  const std::string json =
      R"({"name":"KLN #3","attributes":[{"trait_type":"Level","value":"epic"},)"
      R"({"trait_type":"level","value":"Rare"},{"trait_type":"level","value":"dash"}]})";
  struct Case {
    const char* why;
    std::string uri;
    std::optional<std::string> level;
  };
  const Case cases[] = {
      {"base64, first exact trait, lower-cased",
       "data:application/json;base64," + devserver::Base64Encode(json), "rare"},
      {"plain text", "data:application/json," + json, "rare"},
      {"no level trait", "data:application/json,{\"attributes\":[]}", std::nullopt},
      {"a level that is not text",
       R"(data:application/json,{"attributes":[{"trait_type":"level","value":5}]})", std::nullopt},
      {"broken base64", "data:application/json;base64,@@@", std::nullopt},
      {"not JSON", "data:application/json,level", std::nullopt},
      {"another media type", "data:text/plain," + json, std::nullopt},
      {"an address elsewhere is not fetched", "http://127.0.0.1:1/3.json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto metadata = devserver::MetadataOfDataUri(c.uri);
    // An address that yields no metadata and metadata without a usable level both end as nullopt,
    // so a failing row does not show by itself which of the two calls went wrong.
    EXPECT_EQ(metadata ? devserver::LevelOfMetadata(*metadata) : std::nullopt, c.level);
  }
}

TEST(DevserverChain, DeploymentFile) {
  testsupport::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string a = "0x" + std::string(40, 'a');
  // Forty hex digits with a capital at the end. The lookup of KLN below expects this exact text,
  // so loading must keep the letter case.
  const std::string b = "0x" + std::string(39, 'b') + "B";
  // Repeated calls overwrite the same file. The temporary stream is destroyed at the end of its
  // statement, which flushes the text before the path is returned to LoadFile.
  auto write = [&](const std::string& text) {
    const auto path = (dir.path() / "contracts.json").string();
    std::ofstream(path) << text;
    return path;
  };
  std::string error;
  // VRT is a single string and KLN an array, yet both are read back as lists through Addresses. An
  // empty QPL array is accepted here.
  auto d = ChainDeployment::LoadFile(
      write(R"({"rpc":"http://127.0.0.1:8545","chainId":97,"VRT":")" + a + R"(","KLN":[")" + b +
            R"("],"QPL":[],"QPLC":[")" + a + R"("],"owner":")" + a + R"("})"),
      error);
  ASSERT_TRUE(d) << error;
  EXPECT_EQ(d->rpc, "http://127.0.0.1:8545");
  EXPECT_EQ(d->Addresses("VRT"), std::vector<std::string>{a});
  EXPECT_EQ(d->Addresses("KLN"), std::vector<std::string>{b});
  EXPECT_TRUE(d->Addresses("QPL").empty());
  EXPECT_EQ(d->Addresses("QPLC"), std::vector<std::string>{a});
  // "owner" holds a well-formed address in the file but is not offered as a contract.
  EXPECT_TRUE(d->Addresses("owner").empty());

  // The bad files are an array at the top level, a KLN without addresses, addresses that are too
  // short, as a string and in an array, and a VRT that is a number. The last has a valid KLN, so
  // one wrong entry refuses the whole file.
  for (const std::string& bad : {std::string("[]"), R"({"KLN":[]})"s, R"({"KLN":"0x1"})"s,
                                 R"({"KLN":["0x1234"]})"s, R"({"VRT":7,"KLN":[")" + a + "\"]}"}) {
    SCOPED_TRACE(bad);
    // Cleared so that the text checked below must come from this load and not from the previous
    // one.
    error.clear();
    EXPECT_FALSE(ChainDeployment::LoadFile(write(bad), error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(ChainDeployment::LoadFile((dir.path() / "missing.json").string(), error));
}

// RandomHex counts bytes, so 16 gives 32 characters and 8 gives 16.
devserver::ServerSettings Settings(const testsupport::TempDir& dir) {
  devserver::ServerSettings s;
  s.dbPath = (dir.path() / "server.db").string();
  s.endTokenKeyTest = *devserver::RandomHex(16);
  s.endTokenKeyProduction = *devserver::RandomHex(16);
  s.endTokenIV = *devserver::RandomHex(8);
  return s;
}

TEST(DevserverChain, ServiceSaysWhetherItChecksNftsOnAChain) {
  testsupport::TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string error;
  {
    // The capture starts before the service so that it sees what Open logs. The block ends this
    // service before the same database path is used again.
    engine::LogCapture log;
    devserver::Service service(Settings(dir));
    ASSERT_TRUE(service.Open(true, error)) << error;
    EXPECT_TRUE(log.Contains("no chain configured"));
  }
  // A deployment that cannot be read stops the start; the database is left unlocked.
  auto s = Settings(dir);
  s.chainContracts = (dir.path() / "missing.json").string();
  devserver::Service broken(s);
  EXPECT_FALSE(broken.Open(false, error));
  EXPECT_NE(error.find("cannot read the deployment file"), std::string::npos) << error;
  // The failed service is still in scope here, so the database must have been released by the
  // failing Open itself, not by a destructor.
  devserver::Service after(Settings(dir));
  EXPECT_TRUE(after.Open(false, error)) << error;
}

}  // namespace
