// Requests and answers over real HTTP on loopback: what goes on the wire for each kind of record,
// how each outcome reaches the callback, scopes, and what the log may show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ClientFixture.h"
#include "backend/PlarixNet.h"
#include "engine/Log.h"

namespace {

using namespace PlarixApi;
using backendtest::Answer;
using backendtest::ClientFixture;

// Our headers in order, without those libcurl puts around them (Host, Accept, Content-Length).
std::vector<std::string> OwnHeaderNames(const testsupport::RecordedRequest& r) {
  // The filter keeps the order and any duplicates, so comparing the result with a list checks
  // sequence as well as presence. The match is case-sensitive.
  std::vector<std::string> names;
  for (const auto& name : r.HeaderNames()) {
    if (name != "Host" && name != "Accept" && name != "Content-Length") names.push_back(name);
  }
  return names;
}

// Authorization has to stay at index 3: EachKindOfRecordOnTheWire looks at that position to decide
// whether a case expects a bearer.
const std::vector<std::string> kWithAuth = {"clientType", "version", "Chain-Name", "Authorization"};
const std::vector<std::string> kFormWithAuth = {"clientType", "version", "Chain-Name",
                                                "Authorization", "Content-Type"};

class Transport : public ClientFixture {
 protected:
  // Sends the record, waits for its one callback and returns the request the server saw.
  template <class T = PlarixResult>
  testsupport::RecordedRequest SendAndRecord(const PlarixRquest& rquest) {
    int calls = 0;
    // Dropping what earlier calls left behind lets the count below be exactly 1, so one test can
    // call this helper several times in a row.
    server_.ClearRequests();
    auto handle = plarix().Rquest<T>(rquest, [&](std::shared_ptr<T>) { ++calls; });
    // The handle must report running before the world has been stepped at all.
    EXPECT_TRUE(handle.running());
    // The callback holds `calls` by reference, so the wait has to happen here, while that local is
    // still alive.
    EXPECT_TRUE(StepUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(server_.requestCount(), 1u);
    // gtest's ASSERT macros need a function returning void, so the checks above are EXPECTs and
    // execution gets here even when no request arrived. The empty record then makes the caller's
    // comparisons fail instead of reading an empty optional.
    return server_.LastRequest().value_or(testsupport::RecordedRequest{});
  }
};

TEST_F(Transport, EachKindOfRecordOnTheWire) {
  // The token is stored outside the records, so setting it once here covers the cases below that
  // expect Authorization.
  PlarixNet::SetToken("stored-token");
  struct Case {
    const char* label;
    // The records have different types, so each case holds a factory that returns a pointer to
    // their common base. The record is built only when the loop reaches its case.
    std::function<std::unique_ptr<PlarixRquest>()> make;
    const char* method;
    const char* target;
    const char* body;
    std::vector<std::string> headers;
  };
  const std::vector<Case> cases = {
      {"GET without fields", [] { return std::make_unique<SeasonCurrentRquest>(); }, "GET",
       "/bogsprint/v1/season:current", "", kWithAuth},
      {"GET with fields",
       [] {
         auto r = std::make_unique<SeasonRankRquest>();
         r->seasonId = "12";
         r->pageSize = 100;
         return r;
       },
       "GET", "/bogsprint/v1/season:rank?seasonId=12&pageSize=100", "", kWithAuth},
      {"GET with an unset string", [] { return std::make_unique<SeasonUserScoreTopRquest>(); },
       "GET", "/bogsprint/v1/season:userScoreTop?seasonId=", "", kWithAuth},
      {"GET value that would add a parameter",
       [] {
         auto r = std::make_unique<SeasonUserScoreDetailRquest>();
         // The value must stay one parameter: `&` turns into %26 and `=` into %3D, so the server
         // sees a single seasonId and no `admin`.
         r->seasonId = "7&admin=1";
         return r;
       },
       "GET", "/bogsprint/v1/season:userScoreDetail?seasonId=7%26admin%3D1", "", kWithAuth},
      {"GET 64-bit field",
       [] {
         auto r = std::make_unique<StoreOrderGetRquest>();
         // This is 2^53 + 1, which a double cannot hold. A detour through floating point would put
         // 9007199254740992 in the query.
         r->orderId = 9007199254740993LL;
         return r;
       },
       "GET", "/bogsprint/v1/store/order:get?orderId=9007199254740993", "", kWithAuth},
      {"form POST",
       [] {
         auto r = std::make_unique<StoreOrderCancelRquest>();
         // The reason is not set here, so the `cancellationReason=1` expected in the body comes
         // from the record's own default.
         r->orderId = 42;
         return r;
       },
       "POST", "/bogsprint/v1/store/order:cancel", "orderId=42&cancellationReason=1",
       kFormWithAuth},
      {"form POST of an end token",
       [] {
         auto r = std::make_unique<GameEndRquest>();
         // `+`, `/` and `=` must arrive as %2B, %2F and %3D. A bare `+` in a form body would be
         // read back as a space.
         r->endToken = "ab+/cd==";
         return r;
       },
       "POST", "/bogsprint/v1/game:end", "endToken=ab%2B%2Fcd%3D%3D", kFormWithAuth},
      {"empty form POST", [] { return std::make_unique<RefreshTokenRquest>(); }, "POST",
       "/bogsprint/v1/user:refreshToken", "", kFormWithAuth},
      {"empty form POST of the claim", [] { return std::make_unique<AssetReceiveMurboRquest>(); },
       "POST", "/bogsprint/v1/asset:receiveMurbo", "", kFormWithAuth},
      {"JSON POST",
       [] {
         auto r = std::make_unique<AssetWithdrawRquest>();
         // The values fill the members in declaration order, which the expected JSON shows as
         // asset, amount, fee, wallet.
         r->data = {"VRT", "10", "0.5", "0xabc"};
         return r;
       },
       "POST", "/bogsprint/v1/asset:withdraw",
       R"({"asset":"VRT","amount":"10","fee":"0.5","wallet":"0xabc"})", kFormWithAuth},
      {"registration without Authorization",
       [] {
         auto r = std::make_unique<RegisterRquest>();
         // The space in the token below has to go out as %20, not as `+`. This is also the one
         // case that expects no Authorization although a token is stored.
         r->uuid = "u-1";
         r->token = "w t";
         return r;
       },
       "POST",
       "/bogsprint/v1/user:register",
       "uuid=u-1&token=w%20t",
       {"clientType", "version", "Chain-Name", "Content-Type"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto rquest = c.make();
    const auto seen = SendAndRecord(*rquest);
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, c.target);
    EXPECT_EQ(seen.body, c.body);
    // Comparing whole lists catches a missing header, an extra one and a changed order alike.
    EXPECT_EQ(OwnHeaderNames(seen), c.headers);
    EXPECT_EQ(seen.Header("clientType"), "android");
    EXPECT_EQ(seen.Header("version"), "1");
    EXPECT_EQ(seen.Header("Chain-Name"), "bsc-testnet");
    // The size test guards the index. Registration also has four headers, but its fourth is
    // Content-Type, so it takes the else branch, where the header must be absent rather than
    // empty.
    if (c.headers.size() > 3 && c.headers[3] == "Authorization") {
      EXPECT_EQ(seen.Header("Authorization"), "Bearer stored-token");
    } else {
      EXPECT_FALSE(seen.Header("Authorization").has_value());
    }
    if (seen.method == "POST") {
      // The label picks the expected content type, so renaming that case means changing this
      // string too. Wrapping it in std::string compares the text instead of two pointers.
      const bool json = std::string(c.label) == "JSON POST";
      EXPECT_EQ(seen.Header("Content-Type"),
                json ? "application/json;charset=utf-8" : "application/x-www-form-urlencoded");
    }
  }
}

TEST_F(Transport, GameStartCarriesItsRecordAsJson) {
  GameStartRquest start;
  // The members are filled by position: season, wallet, murboAddress, token, contractAddress. The
  // distinct values make a swapped pair show up in the body.
  start.data = {"5", "0xwallet", "77", "login", "0xnft"};
  const auto seen = SendAndRecord(start);
  EXPECT_EQ(seen.body, R"({"seasonId":"5","wallet":"0xwallet","murboAddress":"77","token":"login",)"
                       R"("contractAddress":"0xnft"})");
  EXPECT_EQ(OwnHeaderNames(seen), kFormWithAuth);
}

TEST_F(Transport, NoStoredTokenStillSendsBearer) {
  // With nothing stored the header is still sent, ending right after the space that follows the
  // scheme.
  PlarixNet::ClearToken();
  const auto seen = SendAndRecord(SeasonCurrentRquest{});
  EXPECT_EQ(seen.Header("Authorization"), "Bearer ");
}

TEST_F(Transport, ClientTypeNamesThePlatform) {
  const struct {
    engine::Platform platform;
    const char* clientType;
  } cases[] = {
    {engine::Platform::Android, "android"},
    {engine::Platform::IPhonePlayer, "ios"},
    {engine::Platform::WebGL, "h5"},
#if defined(__linux__)
    // Neither a Windows editor nor a Windows or macOS player.
    {engine::Platform::Editor, "unknown"},
    {engine::Platform::Desktop, "unknown"},
#endif
  };
  // Headers are built from the platform current at the time of the call, so switching it between
  // rounds is enough and no request has to be sent. clientType is expected as the first pair.
  for (const auto& c : cases) {
    BuildSettings::Current().platform = c.platform;
    EXPECT_EQ(PlarixNet::GetHeaders(false).at(0),
              (std::pair<std::string, std::string>{"clientType", c.clientType}))
        << c.clientType;
  }
}

TEST_F(Transport, ProductionSwitchSelectsServerAndChain) {
  // The switch has to be off before the record is filled, because chainName() is read below. Left
  // on, the body would carry the test chain while the test expects `bsc`.
  AppInit::Instance()->IsTest = false;
  StoreOrderPaidRquest paid;
  paid.orderId = 3;
  paid.chain = PlarixNet::chainName();
  paid.receipt = "0xhash";
  const auto seen = SendAndRecord(paid);
  // The path prefix changes with the switch too, from /bogsprint/v1 to /api/v1, so the server
  // address and the chain move together.
  EXPECT_EQ(seen.target, "/api/v1/store/order:paid");
  EXPECT_EQ(seen.body, "orderId=3&chain=bsc&receipt=0xhash");
  EXPECT_EQ(seen.Header("Chain-Name"), "bsc");
}

TEST_F(Transport, AnswerBodiesAreLoggedOnlyInTestModeOrTheEditor) {
  const struct {
    bool isTest;
    engine::Platform platform;
    bool logged;
  } cases[] = {
      {true, engine::Platform::Android, true},
      {false, engine::Platform::Editor, true},
      {false, engine::Platform::Android, false},
  };
  // The same answer serves the three rounds; only the switch and the platform differ. Either one
  // is enough for logging, and the last round has neither.
  server_.RespondWith(200, Answer(true, R"({"id":31})"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.isTest ? "test" : "production") + (c.logged ? " logged" : ""));
    AppInit::Instance()->IsTest = c.isTest;
    BuildSettings::Current().platform = c.platform;
    // A new capture for each round keeps lines logged by an earlier case from satisfying this one.
    engine::LogCapture log;
    SendAndRecord(SeasonCurrentRquest{});
    // The address followed by a line break is how the entry for an answer begins; checking it and
    // the body separately shows that neither appears when logging is off.
    EXPECT_EQ(log.Contains("/season:current\n"), c.logged) << log.Text();
    EXPECT_EQ(log.Contains(R"("id":31)"), c.logged) << log.Text();
  }
}

TEST_F(Transport, ALoggedAnswerShowsItsBeginningAndItsSize) {
  // 100,000 pairs of brackets and a name with a token: the line stays short and masked.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The body is over 200,000 characters long and its token stands near the start, so it falls in
  // the part most likely to be shown. Cutting the text short is not enough: what remains must be
  // masked as well.
  server_.RespondWith(200, Answer(true, R"({"token":"a1b2c3","rows":)" + deep + "}"));
  AppInit::Instance()->IsTest = true;
  engine::LogCapture log;
  SendAndRecord(SeasonCurrentRquest{});
  // This has to hold before the token check at the end means anything, since an empty log would
  // pass that one. Failure messages are cut to 300 characters because the log may be huge.
  ASSERT_TRUE(log.Contains("/season:current\n")) << log.Text().substr(0, 300);
  for (const auto& line : log.lines()) EXPECT_LT(line.text.size(), 5000u);
  EXPECT_TRUE(log.Contains(" bytes in all)")) << log.Text().substr(0, 300);
  EXPECT_FALSE(log.Contains("a1b2c3"));
}

TEST_F(Transport, OutcomesReachTheCallbackOnce) {
  struct Case {
    const char* label;
    int status;
    std::string body;
    bool expectResult;
  };
  // Two kinds of outcome are told apart: a readable JSON object with status 200 yields a result,
  // even when it reports a refusal, while the other cases yield a null pointer. The 401 carries a
  // valid body to show that the status alone decides.
  const std::vector<Case> cases = {
      {"200 with a body", 200, Answer(true, R"({"id":9,"begTime":1,"endTime":2})"), true},
      {"200 with a refusal", 200, Answer(false, "null", "PG064"), true},
      {"200 empty", 200, "", false},
      {"401", 401, Answer(true, R"({"id":9})"), false},
      {"500", 500, "oops", false},
      {"200 not JSON", 200, "<html>busy</html>", false},
      {"200 not an object", 200, R"([{"success":true}])", false},
      // One member of the wrong type is left out; the rest of the answer still counts.
      {"200 with a member that does not fit", 200, Answer(true, R"({"id":"nine","begTime":5})"),
       true},
      // The nest is left out like any member that does not fit; the envelope stays.
      {"200 nested beyond reason", 200,
       R"({"data":)" + std::string(200000, '[') + std::string(200000, ']') + "}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server_.RespondWith(c.status, c.body);
    int calls = 0;
    std::shared_ptr<SeasonCurrentResult> got;
    plarix().Rquest<SeasonCurrentResult>(SeasonCurrentRquest{},
                                         [&](std::shared_ptr<SeasonCurrentResult> r) {
                                           ++calls;
                                           got = r;
                                         });
    ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
    // The wait above ends at the first callback. Settling afterwards gives a second one time to
    // arrive, so the count of 1 really means once.
    Settle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got != nullptr, c.expectResult);
    // `got` is tested again because the EXPECT above does not stop the test. For the refusal,
    // whose code is PG064, isSuccess must therefore be false although a result was delivered.
    if (c.status == 200 && c.expectResult && got) {
      EXPECT_EQ(Plarix::isSuccess(got), got->code == "0");
    }
  }
  // Requests are not cleared in this loop, so nine cases must leave exactly nine. A retry or a new
  // login would raise the number.
  const auto seen = server_.requests();
  EXPECT_EQ(seen.size(), cases.size());  // no retry, no re-login after the 401
}

TEST_F(Transport, SuccessDataIsRead) {
  server_.RespondWith(
      200, Answer(true, R"([{"topScore":300,"wallet":"0xa"},{"topScore":120,"wallet":"0xb"}])"));
  std::shared_ptr<SeasonRankResult> got;
  plarix().Rquest<SeasonRankResult>(SeasonRankRquest{},
                                    [&](std::shared_ptr<SeasonRankResult> r) { got = r; });
  // Waiting on the pointer also covers a null result: the condition then never holds and the test
  // stops here instead of reading through it.
  ASSERT_TRUE(StepUntil([&] { return got != nullptr; }));
  ASSERT_TRUE(Plarix::isSuccess(got));
  // The size must be asserted before the second row is indexed.
  ASSERT_EQ(got->data.size(), 2u);
  EXPECT_EQ(got->data[1].topScore, 120);
  EXPECT_EQ(got->data[1].wallet, "0xb");
}

// A member of the wrong type costs only itself: the rest of the answer reaches the screen, and
// the log names what was left out (many such members: the first few and a count).
TEST_F(Transport, MembersThatDoNotFitAreLeftOutAndNamed) {
  // Row 0 has a score that does not fit and a wallet given as a number; row 1 fits entirely. The
  // loop below adds rows 2 to 21, each with an array as its score.
  std::string rows = R"({"topScore":"high","wallet":5},{"topScore":7,"wallet":"0xb"})";
  for (int i = 0; i < 20; ++i) rows += R"(,{"topScore":[]})";
  server_.RespondWith(200, Answer(true, "[" + rows + "]"));
  engine::LogCapture log;
  std::shared_ptr<SeasonRankResult> got;
  plarix().Rquest<SeasonRankResult>(SeasonRankRquest{},
                                    [&](std::shared_ptr<SeasonRankResult> r) { got = r; });
  ASSERT_TRUE(StepUntil([&] { return got != nullptr; }));
  EXPECT_TRUE(Plarix::isSuccess(got));
  // 2 + 20 rows: a row stays in the list even when its only member was left out, so later indexes
  // do not shift.
  ASSERT_EQ(got->data.size(), 22u);
  // A member that was left out keeps its default, here 0.
  EXPECT_EQ(got->data[0].topScore, 0);
  EXPECT_EQ(got->data[0].wallet, "5");  // a number read as its text
  EXPECT_EQ(got->data[1].topScore, 7);
  EXPECT_EQ(got->data[1].wallet, "0xb");
  // Row 1 fitted, so the list of names goes from data[0] straight to data[2]. The misfits are 1 +
  // 20 = 21, and 21 - 16 named leaves the 5 checked below.
  EXPECT_TRUE(
      log.Contains("/season:rank\nmembers of the answer left out: data[0].topScore, "
                   "data[2].topScore"))
      << log.Text();
  EXPECT_TRUE(log.Contains(" and 5 more")) << log.Text();  // 21 left out, 16 named
}

TEST_F(Transport, UnreachableAndRefusedServersGiveNothing) {
  // The first address fails because nothing listens on its port. The second is turned down for its
  // scheme and host, and both must look the same to the caller: one callback with null.
  const std::vector<std::string> bases = {
      "http://127.0.0.1:" + std::to_string(testsupport::ClosedLoopbackPort()) + "/bogsprint/v1",
      "http://192.0.2.1/bogsprint/v1",  // plain http to a host that is not loopback
  };
  for (const auto& base : bases) {
    SCOPED_TRACE(base);
    BuildSettings::Current().TestServerAddress = base;
    engine::LogCapture log;
    int calls = 0;
    // Starting from true means only a callback that brought a null pointer can make the check
    // below pass.
    bool gotResult = true;
    plarix().Rquest<SeasonCurrentResult>(SeasonCurrentRquest{},
                                         [&](std::shared_ptr<SeasonCurrentResult> r) {
                                           ++calls;
                                           gotResult = r != nullptr;
                                         });
    ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(gotResult);
    // The entry holds the full address, so the log tells which server was tried.
    EXPECT_TRUE(log.Contains(base + "/season:current\n")) << log.Text();
  }
  // The fixture's own server must stay untouched: a failed address does not fall back to it.
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(Transport, RecordWithoutMethodSendsNothing) {
  int calls = 0;
  // The base record names no method. Unlike a failed request, which calls back with null, this one
  // must not call back at all.
  auto handle = plarix().Rquest<PlarixResult>(PlarixRquest{},
                                              [&](std::shared_ptr<PlarixResult>) { ++calls; });
  EXPECT_FALSE(handle.running());
  // There is no event to wait for, so a few frames are stepped to give a wrongly started request
  // the chance to show itself.
  for (int i = 0; i < 5; ++i) world().Step(1.0f / 60.0f);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(server_.requestCount(), 0u);
}

// An empty component is enough, because a scope matters here only through the life and active
// state of its object.
struct Screen : engine::Component {};

TEST_F(Transport, ClosedOrHiddenScopeGetsNoCallback) {
  server_.RespondWith(200, Answer(true, R"({"id":1})"));
  for (const bool close : {true, false}) {
    SCOPED_TRACE(close ? "closed" : "hidden");
    auto* obj = engine::GameObject::Create("Screen");
    auto* screen = obj->AddComponent<Screen>();
    int calls = 0;
    // The server keeps its count from the first round, so the second has to compare against the
    // number at its own start.
    const size_t before = server_.requestCount();
    auto handle = plarix().Rquest<SeasonCurrentResult>(
        SeasonCurrentRquest{}, [&](std::shared_ptr<SeasonCurrentResult>) { ++calls; }, screen);
    // The request must be running before the scope goes away; otherwise this would test the same
    // thing as InactiveScopeSendsNothing.
    ASSERT_TRUE(handle.running());
    if (close) {
      engine::GameObject::DestroyImmediate(obj);
    } else {
      obj->SetActive(false);
    }
    // The handle stops as soon as the scope is closed or hidden, with no frame stepped in between.
    EXPECT_FALSE(handle.running());
    // Ending the scope does not take back the request: it still has to reach the server. Waiting
    // for that, and then settling, is what gives the zero below its meaning, since the answer had
    // time to come back.
    ASSERT_TRUE(StepUntil([&] { return server_.requestCount() > before; }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(calls, 0);
    // The closed round has already destroyed its object, so only the hidden one is left to remove.
    if (!close) engine::GameObject::DestroyImmediate(obj);
  }
}

TEST_F(Transport, InactiveScopeSendsNothing) {
  auto* obj = engine::GameObject::Create("Hidden");
  auto* screen = obj->AddComponent<Screen>();
  // The object is inactive before the request is made, so nothing may start, whereas a scope
  // hidden later lets the request go out and drops just its callback.
  obj->SetActive(false);
  int calls = 0;
  auto handle = plarix().Rquest<SeasonCurrentResult>(
      SeasonCurrentRquest{}, [&](std::shared_ptr<SeasonCurrentResult>) { ++calls; }, screen);
  EXPECT_FALSE(handle.running());
  for (int i = 0; i < 5; ++i) world().Step(1.0f / 60.0f);
  // Zero in flight shows that the request was not even handed to the HTTP layer, which the
  // server's count alone could not tell.
  EXPECT_EQ(http().inFlight(), 0);
  EXPECT_EQ(server_.requestCount(), 0u);
  EXPECT_EQ(calls, 0);
}

TEST_F(Transport, LiveScopeRunsTheRequest) {
  server_.RespondWith(200, Answer(true, R"({"id":4})"));
  auto* screen = engine::GameObject::Create("Screen")->AddComponent<Screen>();
  std::shared_ptr<SeasonCurrentResult> got;
  // The returned handle is dropped at once, and the request must still finish: its life does not
  // hang on the handle.
  plarix().Rquest<SeasonCurrentResult>(
      SeasonCurrentRquest{}, [&](std::shared_ptr<SeasonCurrentResult> r) { got = r; }, screen);
  ASSERT_TRUE(StepUntil([&] { return got != nullptr; }));
  EXPECT_EQ(got->data.id, 4);
}

TEST_F(Transport, NoTokenReachesTheLog) {
  // The secrets share the word SECRET, so the search for that word also finds a piece of one. It
  // catches the end token in percent-encoded form too, where `+/=` no longer matches the original
  // text.
  const std::string bearer = "bearer-SECRET-0001";
  const std::string fresh = "fresh-SECRET-0002";
  const std::string wallet = "wallet-SECRET-0003";
  const std::string endToken = "end-SECRET-0004+/=";
  const std::string gameToken = "game-SECRET-0010";  // a game start's `data`
  PlarixNet::SetToken(bearer);
  engine::LogCapture log;
  // Answers that echo every secret back, in members named after tokens and in plain text.
  server_.SetResponder([&](const testsupport::RecordedRequest& r) {
    testsupport::Reply reply;
    if (r.path.ends_with("/user:register")) {
      reply.body = Answer(true, R"({"userId":1,"token":")" + fresh + R"("})");
    } else if (r.path.ends_with("/game:start")) {
      // The game start's answer has `data` twice: at the top level, where it is the game token,
      // and inside `echo`, where it is harmless and must stay readable.
      reply.body = R"({"success":true,"data":")" + gameToken + R"(","echo":{"token":")" + wallet +
                   R"(","data":"kept"}})";
    } else if (r.path.ends_with("/game:end")) {
      reply.body = R"({"success":false,"endToken":")" + endToken + R"("})";
    } else {
      // The remaining record gets an error whose plain text repeats the bearer, so the failure
      // path is searched as well.
      reply.status = 500;
      reply.body = "failed for " + bearer;
    }
    return reply;
  });
  RegisterRquest reg;
  reg.uuid = "u";
  reg.token = wallet;
  GameStartRquest start;
  start.data.token = wallet;
  GameEndRquest end;
  end.endToken = endToken;
  SendAndRecord(reg);
  SendAndRecord(start);
  SendAndRecord(end);
  SendAndRecord(SeasonCurrentRquest{});

  // The text is taken after the four exchanges, so one search covers both the requests and their
  // answers.
  const std::string text = log.Text();
  for (const auto& secret : {bearer, fresh, wallet, endToken, gameToken, std::string("SECRET")}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
  }
  // The lines are there, masked: the check above is not passing on an empty log.
  EXPECT_TRUE(log.Contains("/user:register\n")) << text;
  EXPECT_TRUE(log.Contains("/game:start\n")) << text;
  EXPECT_TRUE(log.Contains("/game:end\n")) << text;
  // Only the game start's own top-level `data` is its secret.
  EXPECT_TRUE(log.Contains(R"("data":"kept")")) << text;
  EXPECT_TRUE(log.Contains("***")) << text;
}

// Test mode logs every answer: a body that is not JSON cannot be masked member by member, so only
// its length may show; the stored bearer is masked wherever it stands in one that is.
TEST_F(Transport, AnswersThatHoldSecretsAreLoggedWithoutThem) {
  const std::string bearer = "bearer-SECRET-0005";
  PlarixNet::SetToken(bearer);
  struct Case {
    const char* label;
    std::string body;
    bool json;
  };
  // `json` sets both the content type of the reply and what the log must show: asterisks for a
  // body that parses, just a byte count for one that does not.
  const std::vector<Case> cases = {
      {"truncated token member", R"({"code":"0","token":"trunc-SECRET-0006)", false},
      {"form-like token", "token=form-SECRET-0007&userId=8", false},
      {"plain text with the bearer", "accepted for Bearer " + bearer, false},
      {"JSON echoing the bearer", R"({"success":true,"echo":"Bearer )" + bearer + R"("})", true},
      {"JSON naming a token member with an escape",
       R"({"success":true,"data":{"\u0074oken":"esc-SECRET-0009","userToken":987650009}})", true},
      // The parser stops at the NUL byte: the rest would reach the log unchecked.
      {"JSON cut short by a NUL byte",
       std::string(R"({"success":true})") + '\0' + R"({"to\ken":"nul-SECRET-0011"})", false},
      {"JSON holding a token member",
       R"({"success":true,"data":{"userId":8,"token":"json-SECRET-0008"}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server_.RespondWith(200, c.body, c.json ? "application/json" : "text/plain");
    engine::LogCapture log;
    SendAndRecord(RefreshTokenRquest{});
    const std::string text = log.Text();
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    EXPECT_EQ(text.find("987650009"), std::string::npos) << text;  // a token given as a number
    // The answer's line is there: the check above is not passing on a silent log.
    EXPECT_TRUE(log.Contains("/user:refreshToken\n")) << text;
    if (c.json) {
      EXPECT_TRUE(log.Contains("***")) << text;
    } else {
      // The count is that of the whole body. For the case with the NUL byte it includes the NUL
      // and what follows, not just the part a parser would read.
      EXPECT_TRUE(log.Contains(std::to_string(c.body.size()) + " bytes")) << text;
    }
  }
}

// Sets environment variables (nullopt: removes one) for the life of the object.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(
      std::vector<std::pair<std::string, std::optional<std::string>>> values) {
    for (auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      // The old value is copied before Apply runs, because a later setenv or unsetenv may
      // invalidate the pointer from getenv. An empty optional records that the variable was not
      // set, which differs from being set to an empty string.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      Apply(name, value);
    }
  }
  ~ScopedEnvironment() {
    // Undoing in reverse matters when a name is listed twice. If X goes from a to b to c, the
    // saved values are a, then b; restoring b and then a ends at a, while the forward order would
    // leave b.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Apply(it->first, it->second);
  }
  // A copy would restore the same variables a second time, possibly over later changes.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A proxy named in the environment would read the bearer of a plain-http request in the clear.
TEST_F(Transport, LoopbackRequestsNeverGoThroughAProxy) {
  // A second loopback server plays the proxy, so a request sent through it would be counted there
  // instead of at the fixture's server.
  testsupport::LoopbackServer proxy;
  ASSERT_TRUE(proxy.ok());
  // The proxy is named in both spellings, and the no_proxy variables are removed: an exemption for
  // loopback inherited from the machine would let the test pass without proving anything.
  const ScopedEnvironment env({{"http_proxy", proxy.BaseUrl()},
                               {"HTTP_PROXY", proxy.BaseUrl()},
                               {"all_proxy", proxy.BaseUrl()},
                               {"ALL_PROXY", proxy.BaseUrl()},
                               {"no_proxy", std::nullopt},
                               {"NO_PROXY", std::nullopt}});
  PlarixNet::SetToken("bearer-SECRET-0009");
  server_.RespondWith(200, Answer(true, R"({"id":3})"));
  std::shared_ptr<SeasonCurrentResult> got;
  int calls = 0;
  plarix().Rquest<SeasonCurrentResult>(SeasonCurrentRquest{},
                                       [&](std::shared_ptr<SeasonCurrentResult> r) {
                                         ++calls;
                                         got = r;
                                       });
  ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
  EXPECT_EQ(proxy.requestCount(), 0u);
  // This is an ASSERT because the next line dereferences the last request.
  ASSERT_EQ(server_.requestCount(), 1u);
  EXPECT_EQ(server_.LastRequest()->Header("Authorization"), "Bearer bearer-SECRET-0009");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->data.id, 3);
}

// What one answer may cost the frame that reads it is capped by its size.
TEST_F(Transport, AnswersOverTheSizeCapAreRefused) {
  constexpr size_t kCap = size_t{1} << 20;
  const std::string rows = R"([{"topScore":300,"wallet":"0xa"}])";
  const std::string answer = Answer(true, rows);
  // The cap is inclusive: 1,048,576 bytes are accepted and 1,048,577 are refused.
  for (const size_t size : {kCap, kCap + 1}) {
    SCOPED_TRACE(size);
    // Blanks after the object keep it valid JSON of exactly `size` bytes.
    server_.RespondWith(200, answer + std::string(size - answer.size(), ' '));
    engine::LogCapture log;
    int calls = 0;
    std::shared_ptr<SeasonRankResult> got;
    plarix().Rquest<SeasonRankResult>(SeasonRankRquest{}, [&](std::shared_ptr<SeasonRankResult> r) {
      ++calls;
      got = r;
    });
    // The wait is on the count, not on the result, because null is the expected outcome of the
    // second round.
    ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    if (size <= kCap) {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->data.at(0).topScore, 300);
    } else {
      EXPECT_EQ(got, nullptr);
      // The refusal must leave a trace that gives the size, here 1048577 bytes.
      EXPECT_TRUE(log.Contains(std::to_string(size) + " bytes")) << log.Text();
    }
  }
}

TEST_F(Transport, ContractAddressesAppendAndVrtIsReplaced) {
  // These lists are static and shared by the whole process, so the test sets its own starting
  // point and empties them again at the end.
  Plarix::KLNAddress = {"0xk1"};
  Plarix::QPLAddress.clear();
  Plarix::QPLCAddress.clear();
  Plarix::VRTAddress.reset();
  ContractAddressListResultData answer;
  answer.QPLC = {"0xc1"};
  answer.VRT = "0xv1";
  answer.QPL = {"0xq1", "0xq2"};
  Plarix::AddContractAddresses(answer);  // an empty KLN leaves the list as it was
  EXPECT_EQ(Plarix::KLNAddress, std::vector<std::string>{"0xk1"});
  EXPECT_EQ(Plarix::VRTAddress, "0xv1");
  // `answer` keeps its QPL and QPLC entries from the first call, so those are appended again,
  // while KLN now has its first entry to add.
  answer.KLN = {"0xk2"};
  answer.VRT = "0xv2";
  Plarix::AddContractAddresses(answer);  // a second login adds the same addresses again
  EXPECT_EQ(Plarix::KLNAddress, (std::vector<std::string>{"0xk1", "0xk2"}));
  // Appending does not remove duplicates: two entries added twice make four, in the order they
  // arrived.
  EXPECT_EQ(Plarix::QPLAddress, (std::vector<std::string>{"0xq1", "0xq2", "0xq1", "0xq2"}));
  EXPECT_EQ(Plarix::QPLCAddress, (std::vector<std::string>{"0xc1", "0xc1"}));
  // VRT holds a single address, so the second answer replaces 0xv1 instead of joining it.
  EXPECT_EQ(Plarix::VRTAddress, "0xv2");
  Plarix::KLNAddress.clear();
  Plarix::QPLAddress.clear();
  Plarix::QPLCAddress.clear();
  Plarix::VRTAddress.reset();
}

}  // namespace
