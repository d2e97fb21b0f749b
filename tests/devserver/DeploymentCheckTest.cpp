// The store remembers the chain deployment it was made with: a start against another deployment
// (a chain started afresh at the same addresses, other contracts) is refused with one line, and
// a reset store takes the deployment it starts with.
#include <gtest/gtest.h>

#include <fstream>

#include "devserver/Crypto.h"
#include "devserver/Service.h"
#include "tests/support/TempDir.h"

namespace {

const std::string kA = "0x" + std::string(40, 'a');
const std::string kB = "0x" + std::string(40, 'b');

struct Store {
  testsupport::TempDir dir;

  // A deployment file; the node behind `rpc` is not up (port 9), which only warns.
  std::string Deployment(const std::string& deployTx, const std::string& vrt) {
    const auto path = (dir.path() / ("chain-" + deployTx + vrt + ".json")).string();
    std::ofstream(path) << R"({"rpc":"http://127.0.0.1:9","chainId":97,)"
                        << (deployTx.empty() ? "" : R"("deployTx":")" + deployTx + R"(",)")
                        << R"("VRT":")" << vrt << R"(","KLN":[")" << kA
                        << R"("],"QPL":[],"QPLC":[]})";
    return path;
  }

  // `deployment` empty: no chain.
  bool Open(const std::string& deployment, bool reset, std::string& error) {
    devserver::ServerSettings s;
    s.dbPath = (dir.path() / "server.db").string();
    s.endTokenKeyTest = *devserver::RandomHex(16);
    s.endTokenKeyProduction = *devserver::RandomHex(16);
    s.endTokenIV = *devserver::RandomHex(8);
    s.chainContracts = deployment;
    devserver::Service service(s);
    error.clear();
    return service.Open(reset, error);
  }
};

TEST(DeploymentCheck, StoreServesOnlyTheDeploymentItWasMadeWith) {
  Store store;
  ASSERT_TRUE(store.dir.ok());
  const std::string first = store.Deployment("0x01", kB);
  std::string error;
  ASSERT_TRUE(store.Open(first, false, error)) << error;
  ASSERT_TRUE(store.Open(first, false, error)) << "the same deployment again: " << error;

  struct Case {
    const char* why;
    std::string deployment;
  };
  const Case refused[] = {
      {"a chain deployed afresh at the same addresses", store.Deployment("0x02", kB)},
      {"other contracts on the same chain", store.Deployment("0x01", kA)},
      {"a deployment file that names no creating transaction", store.Deployment("", kB)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(store.Open(c.deployment, false, error));
    EXPECT_NE(error.find("not the one this database was made with"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(error.rfind(c.deployment, 0), 0u) << "names the deployment file: " << error;
  }
  // A refusal leaves the store unlocked and as it was.
  EXPECT_TRUE(store.Open(first, false, error)) << error;

  // Reset: the store starts afresh with the new chain, and the old one is the stranger now.
  const std::string fresh = store.Deployment("0x02", kB);
  ASSERT_TRUE(store.Open(fresh, true, error)) << error;
  EXPECT_TRUE(store.Open(fresh, false, error)) << error;
  EXPECT_FALSE(store.Open(first, false, error));
}

TEST(DeploymentCheck, StoreMadeWithoutAChainKnowsNoDeployment) {
  Store store;
  ASSERT_TRUE(store.dir.ok());
  std::string error;
  ASSERT_TRUE(store.Open("", false, error)) << error;
  // Its grants were given on a chain nobody recorded: refused, until a reset.
  const std::string deployment = store.Deployment("0x01", kB);
  EXPECT_FALSE(store.Open(deployment, false, error));
  EXPECT_NE(error.find("not the one this database was made with"), std::string::npos) << error;
  EXPECT_TRUE(store.Open(deployment, true, error)) << error;
}

}  // namespace
