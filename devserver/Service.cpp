#include "devserver/Service.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <limits>
#include <variant>

#include "backend/protocol/Records.h"
#include "devserver/AccountEndpoints.h"
#include "devserver/AssetEndpoints.h"
#include "devserver/Chores.h"
#include "devserver/Crypto.h"
#include "devserver/DeploymentCheck.h"
#include "devserver/Form.h"
#include "devserver/LoginToken.h"
#include "devserver/OwnerLookup.h"
#include "devserver/PgCache.h"
#include "devserver/PgDb.h"
#include "devserver/Plausibility.h"
#include "devserver/Store.h"
#include "devserver/StoreEndpoints.h"
#include "devserver/StorePool.h"
#include "devserver/TaskEndpoints.h"
#include "engine/Log.h"

namespace devserver {

using namespace PlarixApi;

namespace {
std::mutex g_logMutex;
}  // namespace

// The engine's log is single-threaded; the service's handlers run on many threads.
void LogLine(engine::LogLevel level, const std::string& line) {
  std::lock_guard lock(g_logMutex);
  engine::Log::Write(level, line);
}

namespace {

// The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can be.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Digits only (no sign, no blanks), within int64.
std::optional<std::int64_t> ParseId(std::string_view text) {
  // The first character is tested because from_chars would accept a leading minus. "12a" fails the
  // end test below, and a number beyond int64 fails through ec.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

namespace {

// Pins a value to the 32-bit range of the wire fields: 3,000,000,000 becomes 2,147,483,647 instead
// of wrapping to a negative number.
std::int32_t Clamp32(std::int64_t v) {
  return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
}

// Tells apart the request records that wrap a wire record in a `data` member; ParseArgs reads
// those from a JSON body and other posts from a form.
template <class T>
concept JsonPost = requires(T t) {
  t.data;
}
&&WireRecord<decltype(T::data)>;

// The request record of an endpoint, read from the query, the form or the JSON body.
template <class Rq>
std::optional<Rq> ParseArgs(const HttpRequest& req) {
  Rq rq;
  // The choice is made at compile time, so `rq.data` is compiled just for records that have it. A
  // missing or unreadable field list gives nothing, which Add turns into a 400 answer.
  if constexpr (Rq::kMod == RquestMod::Get) {
    auto pairs = ParseUrlEncoded(req.query);
    if (!pairs || !FromFieldList(*pairs, rq)) return std::nullopt;
  } else if constexpr (JsonPost<Rq>) {
    auto json = ParseJsonObject(req.body);
    if (!json || !FromJson(*json, rq.data)) return std::nullopt;
  } else {
    auto pairs = ParseUrlEncoded(req.body);
    if (!pairs || !FromFieldList(*pairs, rq)) return std::nullopt;
  }
  return rq;
}

Service::Answer Fail(int status, std::string_view code, std::string_view msg, bool commit = false) {
  std::string body = "{\"code\":";
  AppendJsonString(body, code);
  body += ",\"msg\":";
  AppendJsonString(body, msg);
  body += ",\"success\":false,\"data\":null}";
  return {status, std::move(body), commit, nullptr};
}

// Refusals by the game's rules travel with HTTP status 200; the client learns of them from `code`
// and `success` in the body.
Service::Answer Refuse(std::string_view code, std::string_view msg, bool commit = false) {
  return Fail(200, code, msg, commit);
}

Service::Answer BadInput(std::string_view msg) {
  return Fail(400, codes::kBadInput, msg);
}

// A success; its JSON is built after the transaction, outside the write lock.
template <class Result>
Service::Answer Ok(typename Result::DataType data) {
  auto r = std::make_shared<Result>();
  r->code = codes::kOk;
  r->msg = "ok";
  r->success = true;
  r->data = std::move(data);
  return {200, {}, true, [r] {
            std::string out;
            out.reserve(512);  // most answers fit: no regrowth while writing
            AppendJson(out, *r);
            return out;
          }};
}

// A success whose data `writeData` appends straight into the body: the text of the result
// record with that data (code "0", msg "ok"), for answers too large to build as records first.
constexpr std::string_view kOkPrefix = "{\"code\":\"0\",\"msg\":\"ok\",\"success\":true,\"data\":";

template <class F>
Service::Answer OkWritten(F&& writeData) {
  std::string body(kOkPrefix);
  writeData(body);
  body.push_back('}');
  return {200, std::move(body), true, nullptr};
}

// Parsing runs with exceptions off, so a body that is not JSON gives an empty code rather than an
// error while a log line is being written.
std::string CodeOf(const std::string& body) {
  auto j = OrderedJson::parse(body, nullptr, false);
  if (j.is_object() && j.contains("code") && j["code"].is_string()) return j["code"];
  return "";
}

}  // namespace

// The endpoints. Each runs inside its request's transaction (for POST, a savepoint of a write
// batch).
struct Endpoints {
  using Answer = Service::Answer;
  using Call = Service::Call;

  // A season runs from `beg` up to but not including `end`, on the same clock as Call::now.
  struct Season {
    std::int64_t id = 0;
    std::string title;
    std::int64_t beg = 0;
    std::int64_t end = 0;
    std::string images;
    std::int64_t created = 0;
  };

  static std::optional<Season> LoadSeason(Db& db, std::int64_t id) {
    Stmt s(db,
           "SELECT id, title, beg_time, end_time, images, create_time FROM seasons WHERE id = ?");
    s.BindAll(id);
    if (!s.Step()) return std::nullopt;
    return Season{s.Int(0), s.Text(1), s.Int(2), s.Int(3), s.Text(4), s.Int(5)};
  }

  // The running season (of several, the latest begun, then the highest id), or the refusal
  // "/season:current" gives without one. One pass over the seasons, picked here: an ORDER BY
  // built a temporary b-tree on every request, for a table of a few rows; and a statement
  // without the clock in it is one a shared store's instance may keep a copy of.
  static std::variant<Season, Answer> RunningSeason(Call& c) {
    Stmt s(c.db, "SELECT id, title, beg_time, end_time, images, create_time FROM seasons");
    std::optional<Season> running;
    bool begun = false;
    while (s.Step()) {
      const std::int64_t id = s.Int(0), beg = s.Int(2), end = s.Int(3);
      if (beg > c.now) continue;
      begun = true;
      if (end <= c.now) continue;
      if (running && (beg < running->beg || (beg == running->beg && id < running->id))) continue;
      running = Season{id, s.Text(1), beg, end, s.Text(4), s.Int(5)};
    }
    if (running) return std::move(*running);
    if (!begun) return Refuse(kCodeSeasonNotStarted, "no season has begun yet");
    return Refuse(kCodeSeasonNotStarted2, "the last season has ended and no new one runs");
  }

  // Gives either the season or a finished refusal. Callers test for the Answer first and return it
  // as it is.
  static std::variant<Season, Answer> SeasonArg(Call& c, const std::string& seasonId) {
    auto id = ParseId(seasonId);
    if (!id) return BadInput("seasonId must be a season id");
    auto season = LoadSeason(c.db, *id);
    if (!season) return Refuse(codes::kNotFound, "unknown season");
    return *season;
  }

  static SeasonData ToData(const Call& c, const Season& s) {
    SeasonData d;
    d.id = s.id;
    d.title = s.title;
    d.begTime = s.beg;
    d.endTime = s.end;
    d.images = s.images;
    d.createTime = s.created;
    d.chain = c.base.chain;
    // With beg 100 and end 200, a time of 50 gives both flags false, 150 gives status true, and
    // 200 gives endStatus true, because the end itself no longer belongs to the season.
    d.endStatus = c.now >= s.end;
    d.status = c.now >= s.beg && c.now < s.end;
    return d;
  }

  struct Issued {
    std::string token;
    std::int64_t loginTime;
  };

  // Creates a login token and returns its plain text, which is not kept: the table gets its hash.
  // Sessions of the same user that have not expired stay valid, so several devices can be logged
  // in together. The token is drawn first, so a failing random source changes no rows.
  static std::optional<std::string> NewBearer(Call& c, std::int64_t userId,
                                              std::int64_t loginTime) {
    auto token = RandomHex(32);
    if (!token) return std::nullopt;
    // Clears this user's dead tokens at each new one, so that repeated logins do not pile up rows.
    Stmt del(c.db, "DELETE FROM bearer_tokens WHERE user_id = ? AND expires_at <= ?");
    del.BindAll(userId, c.now).Run();
    Stmt ins(c.db,
             "INSERT INTO bearer_tokens(hash, user_id, login_time, refresh_time, expires_at) "
             "VALUES(?, ?, ?, ?, ?)");
    ins.BindAll(Sha256Hex(*token), userId, loginTime, c.now,
                c.now + c.svc.settings_.bearerLifetimeMs)
        .Run();
    return token;
  }

  // Builds the reply shared by Register and Refresh. `expiresIn` is a duration, whereas the
  // expires_at stored by NewBearer is a point in time.
  static RegisterResultData Session(Call& c, std::int64_t userId, std::int64_t loginTime,
                                    std::string token) {
    RegisterResultData d;
    d.loginTime = loginTime;
    d.refreshTime = c.now;
    d.expiresIn = c.svc.settings_.bearerLifetimeMs;
    Stmt u(c.db, "SELECT wallet FROM users WHERE id = ?");
    u.BindAll(userId);
    if (u.Step()) d.wallet = u.Text(0);
    d.userId = userId;
    d.token = std::move(token);
    return d;
  }

  static Answer Register(Call& c, const RegisterRquest& rq) {
    if (rq.uuid.empty() || rq.token.empty()) return BadInput("uuid and token are required");
    auto check =
        VerifyLoginToken(rq.token, c.base.chain, rq.uuid, c.now, c.svc.settings_.loginMaxAgeMs);
    if (!check.address) {
      c.note = check.error;
      return Refuse(codes::kForbidden, "wallet login refused: " + check.error);
    }
    // The account is the wallet that signed; the uuid is kept for the game start's check.
    std::int64_t userId = 0;
    Stmt find(c.db, "SELECT id FROM users WHERE chain = ? AND wallet = ?");
    find.BindAll(c.base.chain, *check.address);
    if (find.Step()) {
      userId = find.Int(0);
      Stmt upd(c.db, "UPDATE users SET uuid = ? WHERE id = ?");
      upd.BindAll(rq.uuid, userId).Run();
    } else {
      Stmt ins(c.db,
               "INSERT INTO users(chain, wallet, uuid, created_at) VALUES(?, ?, ?, ?) "
               "RETURNING id");
      ins.BindAll(c.base.chain, *check.address, rq.uuid, c.now);
      if (!ins.Step()) throw DbError("database: no id for a new account");
      userId = ins.Int(0);
    }
    if (SetUpAccount(c.db, userId, c.now)) FundNewWallet(c.svc, *check.address);
    auto token = NewBearer(c, userId, c.now);
    if (!token) return Fail(500, codes::kInternal, "no random source");
    return Ok<RegisterResult>(Session(c, userId, c.now, std::move(*token)));
  }

  static Answer Refresh(Call& c, const RefreshTokenRquest&) {
    // The old token stops working: a refresh replaces it. One statement, so that two refreshes
    // of it at once on two instances give one new token.
    Stmt old(c.db, "DELETE FROM bearer_tokens WHERE hash = ? RETURNING login_time");
    old.BindAll(c.bearerHash);
    if (!old.Step()) return Fail(401, codes::kUnauthorized, "not logged in");
    // The original login time is carried over to the new token: a refresh extends the session but
    // does not count as a new login.
    std::int64_t loginTime = old.Int(0);
    old.Run();
    auto token = NewBearer(c, c.userId, loginTime);
    // Without a new token the request is rolled back, which brings the deleted one back, so the
    // player stays logged in.
    if (!token) return Fail(500, codes::kInternal, "no random source");
    return Ok<RefreshTokenResult>(Session(c, c.userId, loginTime, std::move(*token)));
  }

  static Answer SeasonCurrent(Call& c, const SeasonCurrentRquest&) {
    auto s = RunningSeason(c);
    if (auto* a = std::get_if<Answer>(&s)) return std::move(*a);
    return Ok<SeasonCurrentResult>(ToData(c, std::get<Season>(s)));
  }

  static Answer SeasonPageList(Call& c, const SeasonPageListRquest& rq) {
    // pageStart counts from 1; the ranking screen asks for page 0, read as the first.
    if (rq.pageStart < 0 || rq.pageSize < 1 || rq.pageSize > 100)
      return BadInput("pageStart must be 0 or more and pageSize 1 to 100");
    SeasonPageListResultData d;
    // Counts all seasons that have begun, not just this page, so the client can work out the
    // number of pages.
    Stmt n(c.db, "SELECT COUNT(*) FROM seasons WHERE beg_time <= ?");
    n.BindAll(c.now);
    n.Step();
    d.count = Clamp32(n.Int(0));
    Stmt s(c.db,
           "SELECT beg_time, end_time, id FROM seasons WHERE beg_time <= ? "
           "ORDER BY beg_time DESC, id DESC LIMIT ? OFFSET ?");
    // Page 3 of size 20 skips 40 rows; pages 0 and 1 both skip none. The widening to 64 bits comes
    // before the multiplication, so a huge page number cannot overflow.
    s.BindAll(c.now, std::int64_t(rq.pageSize),
              std::int64_t(std::max(rq.pageStart, 1) - 1) * rq.pageSize);
    while (s.Step()) d.list.push_back({s.Int(0), s.Int(1), s.Int(2)});
    return Ok<SeasonPageListResult>(std::move(d));
  }

  static Answer SeasonRank(Call& c, const SeasonRankRquest& rq) {
    if (rq.pageSize < 1 || rq.pageSize > 100) return BadInput("pageSize must be 1 to 100");
    auto s = SeasonArg(c, rq.seasonId);
    if (auto* a = std::get_if<Answer>(&s)) return std::move(*a);
    Stmt q(c.db,
           "SELECT ss.top_score, u.wallet FROM season_scores ss JOIN users u ON u.id = ss.user_id "
           "WHERE ss.season_id = ? AND u.chain = ? "
           "ORDER BY ss.top_score DESC, ss.updated_at, ss.user_id LIMIT ?");
    q.BindAll(std::get<Season>(s).id, c.base.chain, std::int64_t(rq.pageSize));
    // The rows go from the statement into the answer, as SeasonRankResult writes them: a read
    // holds no lock that the rendering would prolong, and a page of records cost a copy and an
    // allocation per row.
    return OkWritten([&](std::string& out) {
      out.reserve(out.size() + std::size_t(rq.pageSize) * 72);
      out.push_back('[');
      for (bool first = true; q.Step(); first = false) {
        if (!first) out.push_back(',');
        out += "{\"topScore\":";
        AppendJson(out, Clamp32(q.Int(0)));
        out += ",\"wallet\":";
        AppendJsonString(out, q.TextView(1));
        out.push_back('}');
      }
      out.push_back(']');
    });
  }

  // 1-based place of the user in the season's leaderboard of the request's base, in leaderboard
  // order; nothing without a score. One statement: the player's row and the count ahead of it
  // (on a shared store, one round trip instead of two).
  static std::optional<std::int64_t> Place(Call& c, std::int64_t seasonId, std::int64_t userId,
                                           std::int64_t* topScore = nullptr) {
    Stmt q(c.db,
           "SELECT mine.top_score, (SELECT COUNT(*) FROM season_scores ss JOIN users u ON "
           "u.id = ss.user_id WHERE ss.season_id = mine.season_id AND u.chain = ? AND "
           "(ss.top_score > mine.top_score OR (ss.top_score = mine.top_score AND "
           "(ss.updated_at < mine.updated_at OR (ss.updated_at = mine.updated_at AND "
           "ss.user_id < mine.user_id))))) FROM season_scores mine WHERE mine.season_id = ? AND "
           "mine.user_id = ?");
    q.BindAll(c.base.chain, seasonId, userId);
    if (!q.Step()) return std::nullopt;
    if (topScore) *topScore = q.Int(0);
    return q.Int(1) + 1;
  }

  static Answer SeasonUserScoreDetail(Call& c, const SeasonUserScoreDetailRquest& rq) {
    auto s = SeasonArg(c, rq.seasonId);
    if (auto* a = std::get_if<Answer>(&s)) return std::move(*a);
    SeasonUserScoreDetailData d;
    std::int64_t top = 0;
    auto place = Place(c, std::get<Season>(s).id, c.userId, &top);
    // A player without a score gets "-" as rank, 0 as top score and no award.
    d.rank = place ? std::to_string(*place) : "-";
    d.topScore = Clamp32(top);
    if (place) {
      Stmt award(c.db,
                 "SELECT vrt_count FROM season_awards WHERE season_id = ? AND order_count = ?");
      // Award rows count places from 0, so place 1 reads order_count 0. A place beyond the listed
      // awards leaves the award as it was.
      award.BindAll(std::get<Season>(s).id, *place - 1);
      if (award.Step()) d.award = award.Text(0);
    }
    return Ok<SeasonUserScoreDetailResult>(std::move(d));
  }

  static Answer SeasonUserScoreTop(Call& c, const SeasonUserScoreTopRquest& rq) {
    auto s = SeasonArg(c, rq.seasonId);
    if (auto* a = std::get_if<Answer>(&s)) return std::move(*a);
    std::int64_t top = 0;
    // The place itself is not needed here; without a score `top` stays 0.
    Place(c, std::get<Season>(s).id, c.userId, &top);
    return Ok<SeasonUserScoreTopResult>(top);
  }

  static Answer SeasonAwardItem(Call& c, const SeasonAwardItemRquest& rq) {
    auto s = SeasonArg(c, rq.seasonId);
    if (auto* a = std::get_if<Answer>(&s)) return std::move(*a);
    std::vector<SeasonAwardData> rows;
    Stmt q(c.db,
           "SELECT id, order_count, season_id, vrt_count FROM season_awards WHERE season_id = ? "
           "ORDER BY order_count");
    q.BindAll(std::get<Season>(s).id);
    while (q.Step()) rows.push_back({q.Int(0), q.Int(1), q.Int(2), q.Text(3)});
    return Ok<SeasonAwardResult>(std::move(rows));
  }

  // The deployment's addresses when a chain is configured, else the database's rows.
  static std::vector<std::string> Contracts(Call& c, const char* symbol) {
    return c.svc.ContractAddresses(c.db, symbol);
  }

  // With a chain: the wallet must own the NFT there, and its level is the one its metadata
  // carries on the chain. The chain was asked before the transaction (Service::Handle), so a
  // slow node holds up no other write. Nothing when the game may start.
  static std::optional<Answer> ChainCheck(Call& c, const std::string& wallet,
                                          std::optional<std::string>& level) {
    if (!c.svc.chain_) return std::nullopt;
    if (!c.nft || !c.nft->answered) {
      c.note = c.nft ? c.nft->error : "the chain was not asked";
      return Fail(502, codes::kInternal, "the chain could not be asked who owns the NFT");
    }
    if (!c.nft->owner || !SameAddress(*c.nft->owner, wallet)) {
      c.note = c.nft->owner ? "NFT of another wallet" : "no such NFT on the chain";
      return Refuse(codes::kForbidden, "the wallet does not own this NFT");
    }
    if (c.nft->level) level = c.nft->level;
    return std::nullopt;
  }

  static bool Digits(const std::string& s, std::size_t max) {
    if (s.empty() || s.size() > max) return false;
    return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  }

  // PU025 or PU026 for a blocked account; `blocked` as read, or read now.
  static std::optional<Answer> BlockRefusal(Call& c, std::optional<std::int64_t> blocked = {}) {
    // GameStart passes the flag it has already read; GameEnd leaves it out and it is fetched here.
    // A missing user row counts as not blocked.
    if (!blocked) {
      Stmt u(c.db, "SELECT blocked FROM users WHERE id = ?");
      u.BindAll(c.userId);
      blocked = u.Step() ? u.Int(0) : 0;
    }
    // The value 1 is what Cheat sets. Any other non-zero value blocks as well but answers with the
    // second code.
    if (*blocked == 1) return Refuse(kCodeAccountBlocked, "the account is blocked for cheating");
    if (*blocked != 0) return Refuse(kCodeAccountBlocked2, "the account is blocked");
    return std::nullopt;
  }

  static Answer GameStart(Call& c, const GameStartRquest& rq) {
    const auto& d = rq.data;
    const std::string contract = Lower(d.contractAddress);
    // The NFT's known level, sent with the account's read (one round trip on a shared store);
    // used only once the request passed the checks below.
    Stmt nft(c.db, "SELECT level FROM nfts WHERE contract = ? AND token_id = ?");
    nft.BindAll(contract, d.murboAddress).Prefetch();
    Stmt u(c.db, "SELECT wallet, uuid, blocked FROM users WHERE id = ?");
    u.BindAll(c.userId);
    if (!u.Step()) return Fail(401, codes::kUnauthorized, "not logged in");
    const std::string wallet = u.Text(0);
    const std::string uuid = u.Text(1);
    if (auto refusal = BlockRefusal(c, u.Int(2))) return std::move(*refusal);

    auto s = RunningSeason(c);
    if (auto* a = std::get_if<Answer>(&s)) return std::move(*a);
    const Season& season = std::get<Season>(s);
    if (ParseId(d.seasonId) != season.id) return Refuse(codes::kBadInput, "not the current season");

    if (!SameAddress(d.wallet, wallet))
      return Refuse(codes::kForbidden, "not the account's wallet");
    auto check =
        VerifyLoginToken(d.token, c.base.chain, uuid, c.now, c.svc.settings_.loginMaxAgeMs);
    if (!check.address || !SameAddress(*check.address, wallet)) {
      c.note = check.address ? "wallet login of another wallet" : check.error;
      return Refuse(codes::kForbidden, "wallet login refused");
    }

    auto kln = Contracts(c, "KLN");
    if (std::none_of(kln.begin(), kln.end(),
                     [&](const std::string& a) { return SameAddress(a, contract); }))
      return Refuse(codes::kBadInput, "not an NFT of the character collection");
    if (!Digits(d.murboAddress, 78)) return BadInput("murboAddress must be a token id");

    std::optional<std::string> level;
    if (nft.Step()) level = Lower(nft.Text(0));
    if (auto refusal = ChainCheck(c, wallet, level)) return std::move(*refusal);

    auto token = RandomHex(32);
    if (!token) return Fail(500, codes::kInternal, "no random source");
    Stmt ins(c.db,
             "INSERT INTO games(user_id, season_id, token_hash, nft_contract, nft_token_id, "
             "nft_level, started_at, expires_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    ins.BindAll(c.userId, season.id, Sha256Hex(*token), contract, d.murboAddress, level, c.now,
                c.now + c.svc.settings_.gameTokenLifetimeMs)
        .Run();
    return Ok<GameStartResult>(std::move(*token));
  }

  // Every bonus the run's NFT may have been given by the game: from the configuration the game
  // may have loaded, from its built-in table, or none at all. With `exact` (the NFT was checked
  // on the chain), only the bonus the game's rule gives its level: the first configuration entry
  // of that quality (0 for none), or the built-in table while nothing is configured.
  static std::vector<float> Bonuses(Db& db, const std::optional<std::string>& level,
                                    bool exact = false) {
    // The exact branch needs a known level. A chain game whose level is unknown falls through to
    // the generous list below.
    if (exact && level) {
      Stmt q(db, "SELECT commission, qualities FROM murbo_config ORDER BY level");
      bool configured = false;
      while (q.Step()) {
        configured = true;
        if (Lower(q.Text(1)) != *level) continue;
        auto readings = CommissionBonuses(q.Text(0));
        // The first matching entry decides even if its commission is unreadable, which counts as a
        // bonus of 0; later entries of the same quality are not looked at.
        return readings.empty() ? std::vector<float>{0.0f} : readings;
      }
      // A configuration that lacks this level means no bonus; the built-in table applies only
      // while there are no configuration rows at all.
      return {configured ? 0.0f : BuiltInBonus(*level).value_or(0.0f)};
    }
    // Gathers the candidates CheckRun may match the score against. For level "rare" with one
    // configured entry of "50%" the list is 0, 0.5 and the built-in 3.0. With no level, the
    // commissions of all entries and the whole built-in table go in.
    std::vector<float> out = {0.0f};
    Stmt q(db, "SELECT commission, qualities FROM murbo_config");
    while (q.Step()) {
      if (level && Lower(q.Text(1)) != *level) continue;
      for (float b : CommissionBonuses(q.Text(0))) out.push_back(b);
    }
    if (level) {
      if (auto b = BuiltInBonus(*level)) out.push_back(*b);
    } else {
      for (const char* l : {"free", "dash", "lucky", "uncommon", "rare", "epic"})
        out.push_back(*BuiltInBonus(l));
    }
    return out;
  }

  // Counts a strike (blocking the account at the configured count) and gives the refusal.
  static Answer Cheat(Call& c, std::optional<std::int64_t> gameId, const std::string& reason) {
    Stmt ins(c.db, "INSERT INTO strikes(user_id, game_id, reason, time) VALUES(?, ?, ?, ?)");
    ins.Bind(1, c.userId);
    // A report that could not be read belongs to no known game, so its strike is stored with a
    // NULL game id.
    if (gameId)
      ins.Bind(2, *gameId);
    else
      ins.BindNull(2);
    ins.Bind(3, std::string_view(reason)).Bind(4, c.now).Run();
    // The expressions see the row as it was, hence `strikes + 1` in both places. With a limit of
    // 3, an account with 2 strikes goes to 3 and is blocked. An account already blocked keeps its
    // value, so the other kind of block is not overwritten.
    Stmt upd(c.db,
             "UPDATE users SET strikes = strikes + 1, blocked = CASE WHEN blocked = 0 AND "
             "strikes + 1 >= ? THEN 1 ELSE blocked END WHERE id = ?");
    upd.BindAll(std::int64_t(c.svc.settings_.strikesToBlock), c.userId).Run();
    c.note = reason;
    // The commit flag is needed here: a plain refusal would roll back the strike just recorded.
    return Refuse(kCodeCheating, "the run was refused", /*commit=*/true);
  }

  // The end report as sent: the hash that recognises a repeat of it, and the run record inside,
  // or why there is none.
  struct EndReport {
    std::string tokenHash;
    std::shared_ptr<GameEndRquestData> run;
    std::string problem;
  };

  // Base64, then AES-256-CBC under the base's key, then the run record.
  static EndReport Decipher(const Call& c, std::string endToken) {
    // A '+' that reached us unescaped was decoded as a blank; Base64 has no blanks.
    std::replace(endToken.begin(), endToken.end(), ' ', '+');
    EndReport r;
    // Hashed after the blanks are repaired, so that an escaped and an unescaped copy of one report
    // give the same hash, and before deciphering, so that it is there even when that fails.
    r.tokenHash = Sha256Hex(endToken);
    const ServerSettings& st = c.svc.settings_;
    // The two bases use different keys, so a report sent to the wrong base fails to decipher or to
    // parse.
    const std::string& key = c.base.isTest ? st.endTokenKeyTest : st.endTokenKeyProduction;
    auto cipher = Base64Decode(endToken);
    auto plain = cipher ? AesCbcDecrypt(*cipher, key, st.endTokenIV) : std::nullopt;
    if (!plain) {
      r.problem = "end token does not decipher";
      return r;
    }
    r.run = ParseRecord<GameEndRquestData>(*plain);
    if (!r.run) r.problem = "end record unreadable";
    return r;
  }

  // Stored as numbers in games.state, so the values cannot be changed while rows exist. A game
  // leaves kOpen through Close, and GameEnd lets no other state go on to the run check.
  enum GameState : std::int64_t { kOpen = 0, kAccepted = 1, kRefused = 2, kExpiredGame = 3 };

  struct Game {
    std::int64_t id = 0;
    std::int64_t userId = 0;
    std::int64_t seasonId = 0;
    std::optional<std::string> level;
    std::int64_t startedAt = 0;
    std::int64_t expiresAt = 0;
    std::int64_t state = kOpen;
    std::optional<std::string> endTokenHash;  // of the end report that closed it
    std::optional<std::string> endAnswer;     // the answer that report got
    std::int64_t blocked = 0;                 // of the game's account, read with it
  };

  static std::optional<Game> LoadGame(Db& db, const std::string& gameToken) {
    if (gameToken.empty()) return std::nullopt;
    Stmt g(db,
           "SELECT id, user_id, season_id, nft_level, started_at, expires_at, state, "
           "end_token_hash, end_answer, (SELECT blocked FROM users WHERE id = games.user_id) "
           "FROM games WHERE token_hash = ?");
    g.BindAll(Sha256Hex(gameToken));
    if (!g.Step()) return std::nullopt;
    Game out;
    out.id = g.Int(0);
    out.userId = g.Int(1);
    out.seasonId = g.Int(2);
    if (!g.IsNull(3)) out.level = g.Text(3);
    out.startedAt = g.Int(4);
    out.expiresAt = g.Int(5);
    out.state = g.Int(6);
    if (!g.IsNull(7)) out.endTokenHash = g.Text(7);
    if (!g.IsNull(8)) out.endAnswer = g.Text(8);
    out.blocked = g.Int(9);
    return out;
  }

  // What the service knows about the run besides the report; `owned` reads the caller's props.
  static RunContext ContextOf(Call& c, const Game& game, Stmt& owned) {
    RunContext ctx;
    while (owned.Step()) ctx.ownedProps[int(owned.Int(0))] = owned.Int(1);
    ctx.bonuses = Bonuses(c.db, game.level, c.svc.chain_ != nullptr);
    if (c.svc.settings_.checkWallClock) ctx.wallClockMs = c.now - game.startedAt;
    return ctx;
  }

  // The first rule the run breaks, or nothing.
  static RunVerdict Check(Call& c, const Game& game, const GameEndRquestData& run, Stmt& owned) {
    if (ParseId(run.seasonId) != game.seasonId) return "season differs from start";
    return CheckRun(FactsOf(run), ContextOf(c, game, owned), c.svc.settings_.rules);
  }

  // Books an accepted run: the run, the season best, the props it spent.
  static Answer Persist(Call& c, const Game& game, const GameEndRquestData& run) {
    const RunFacts facts = FactsOf(run);
    Stmt ins(c.db,
             "INSERT INTO runs(game_id, user_id, season_id, total_score, distance, "
             "distance_score, awards_score, awards_count, run_time, ended_at) "
             "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    ins.BindAll(game.id, c.userId, game.seasonId, facts.totalScore, facts.distance,
                facts.distanceScore, facts.totalAwardsScore, facts.awardsCount, facts.runTime,
                c.now)
        .Run();
    // Replaces the best score only when the new one is higher. With a best of 500, a run of 500
    // changes nothing, and the earlier updated_at keeps its advantage in a tie; a run of 501
    // replaces both.
    Stmt best(c.db,
              "INSERT INTO season_scores(season_id, user_id, top_score, updated_at) "
              "VALUES(?, ?, ?, ?) ON CONFLICT(season_id, user_id) DO UPDATE SET "
              "top_score = excluded.top_score, updated_at = excluded.updated_at "
              "WHERE excluded.top_score > season_scores.top_score");
    best.BindAll(game.seasonId, c.userId, facts.totalScore, c.now).Run();
    // Check has already refused a run that used more of a prop than the player owned, which is
    // what lets this subtract without a test of its own.
    for (const auto& [id, used] : PropsUsed(facts)) {
      Stmt spend(c.db,
                 "UPDATE user_props SET amount = amount - ? WHERE user_id = ? AND props_id = ?");
      spend.BindAll(used, c.userId, std::int64_t(id)).Run();
    }
    // Not read by the game: the player's place after this run.
    return Ok<GameEndResult>(Clamp32(Place(c, game.seasonId, c.userId).value_or(0)));
  }

  // Closes the game with the answer its end report got. The same end report sent again (by a
  // client that never saw the answer) then gets that answer once more and books nothing.
  static Answer Close(Call& c, const Game& game, GameState state, const EndReport& report,
                      Answer a) {
    // The answer has to be stored with the game, so it is rendered here rather than in Finish.
    // Clearing `render` makes Finish send this same text.
    if (a.render) {
      a.body = a.render();
      a.render = nullptr;
    }
    Stmt g(c.db,
           "UPDATE games SET state = ?, ended_at = ?, end_token_hash = ?, end_answer = ? "
           "WHERE id = ?");
    g.BindAll(std::int64_t(state), c.now, report.tokenHash, a.body, game.id).Run();
    // Even a refusal must commit here, otherwise the closed state and the stored answer would be
    // undone and the game could be ended again.
    a.commit = true;
    return a;
  }

  static Answer GameEnd(Call& c, const GameEndRquest& rq) {
    if (rq.endToken.empty()) return BadInput("endToken is required");
    const EndReport report = Decipher(c, rq.endToken);
    if (!report.run) return Cheat(c, std::nullopt, report.problem);

    // The game's row lock, held to the commit: an end of the same game on another instance
    // waits here and then reads the state this one leaves.
    if (!report.run->gameToken.empty()) {
      Stmt lock(c.db, "UPDATE games SET state = state WHERE token_hash = ?");
      lock.BindAll(Sha256Hex(report.run->gameToken)).Run();
    }
    // The caller's props, for the check: sent with the game's read (one round trip on a shared
    // store), read only if the run is checked.
    Stmt owned(c.db, "SELECT props_id, amount FROM user_props WHERE user_id = ?");
    owned.BindAll(c.userId).Prefetch();
    const auto game = LoadGame(c.db, report.run->gameToken);
    if (!game) return Refuse(codes::kNotFound, "unknown game token");
    if (game->userId != c.userId) return Refuse(codes::kForbidden, "not this account's game");
    if (game->state != kOpen) {
      if (game->endTokenHash == report.tokenHash && game->endAnswer) {
        c.note = "the same end report again";
        return {200, *game->endAnswer, false, nullptr};
      }
      return Refuse(codes::kUsed, "the game token was already used");
    }
    // The caller's own account (the game is the caller's): read with the game, one round trip
    // less on a shared store.
    if (auto refusal = BlockRefusal(c, game->blocked)) return std::move(*refusal);
    if (c.now >= game->expiresAt)
      return Close(c, *game, kExpiredGame, report,
                   Refuse(codes::kExpired, "the game token has expired"));

    if (auto verdict = Check(c, *game, *report.run, owned))
      return Close(c, *game, kRefused, report, Cheat(c, game->id, *verdict));
    return Close(c, *game, kAccepted, report, Persist(c, *game, *report.run));
  }

  static Answer Entrance(Call& c, const ConfigureEntranceRquest&) {
    ConfigureEntranceResultData d;
    Stmt q(c.db, "SELECT platform, checkin, ranking, shop FROM entrance");
    // Rows for platforms other than these three are skipped, and a platform without a row keeps
    // the record's defaults.
    while (q.Step()) {
      ConfigureData cfg{q.Int(1) != 0, q.Int(2) != 0, q.Int(3) != 0};
      const std::string platform = q.Text(0);
      if (platform == "ios")
        d.ios = cfg;
      else if (platform == "android")
        d.android = cfg;
      else if (platform == "web")
        d.web = cfg;
    }
    return Ok<ConfigureEntranceResult>(d);
  }

  static Answer ContractList(Call& c, const ContractAddressListRquest&) {
    ContractAddressListResultData d;
    d.QPLC = Contracts(c, "QPLC");
    d.KLN = Contracts(c, "KLN");
    // The record has room for one VRT address, so the first in order is taken; an empty list
    // leaves it as it was.
    auto vrt = Contracts(c, "VRT");
    if (!vrt.empty()) d.VRT = vrt.front();
    d.QPL = Contracts(c, "QPL");
    return Ok<ContractAddressListResult>(std::move(d));
  }

  static Answer MurboConfig(Call& c, const MurboConfigListRquest&) {
    std::vector<MurboConfigListResultData> rows;
    Stmt q(c.db, "SELECT level, commission, qualities FROM murbo_config ORDER BY level");
    while (q.Step()) rows.push_back({Clamp32(q.Int(0)), q.Text(1), q.Text(2)});
    return Ok<MurboConfigListResult>(std::move(rows));
  }
};

std::int64_t Service::SystemNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Service::Service(ServerSettings settings, Clock clock)
    : settings_(std::move(settings)), clock_(std::move(clock)), web_(settings_.webRoot) {
  bases_[0] = {"/bogsprint/v1", "bsc-testnet", true};
  bases_[1] = {"/api/v1", "bsc", false};
  AddRoutes();
}

Service::~Service() {
  // The writer thread and the server's callbacks use this object, so they have to be finished
  // before its members go.
  Stop();
}

// Registers one endpoint under its record's path, with the method that the record names. The
// stored handler parses the request into that record and answers 400 when it cannot, so the
// endpoint itself sees just well-formed fields.
template <class Rq, class F>
void Service::Add(bool auth, F f) {
  Route r;
  r.post = Rq::kMod == RquestMod::Post;
  r.auth = auth;
  r.handler = [f](Call& c) -> Answer {
    auto rq = ParseArgs<Rq>(c.req);
    if (!rq) return BadInput("malformed request fields");
    return f(c, *rq);
  };
  routes_[std::string(Rq::Path)] = std::move(r);
}

void Service::AddRoutes() {
  Add<RegisterRquest>(false, &Endpoints::Register);
  Add<RefreshTokenRquest>(true, &Endpoints::Refresh);
  Add<SeasonCurrentRquest>(true, &Endpoints::SeasonCurrent);
  Add<SeasonPageListRquest>(true, &Endpoints::SeasonPageList);
  Add<SeasonRankRquest>(true, &Endpoints::SeasonRank);
  Add<SeasonUserScoreDetailRquest>(true, &Endpoints::SeasonUserScoreDetail);
  Add<SeasonUserScoreTopRquest>(true, &Endpoints::SeasonUserScoreTop);
  Add<SeasonAwardItemRquest>(true, &Endpoints::SeasonAwardItem);
  Add<GameStartRquest>(true, &Endpoints::GameStart);
  routes_[std::string(GameStartRquest::Path)].chainFirst = true;
  Add<GameEndRquest>(true, &Endpoints::GameEnd);
  Add<ConfigureEntranceRquest>(true, &Endpoints::Entrance);
  Add<ContractAddressListRquest>(true, &Endpoints::ContractList);
  Add<MurboConfigListRquest>(true, &Endpoints::MurboConfig);
  Add<TasksAllRquest>(true, &TaskEndpoints::All);
  Add<TasksDoRquest>(true, &TaskEndpoints::Do);
  Add<AssetsRecordRquest>(true, &AssetEndpoints::Record);
  Add<AssetEstimateRquest>(true, &AssetEndpoints::Estimate);
  Add<AssetWithdrawRquest>(true, &AssetEndpoints::Withdraw);
  Add<AssetswithdrawListRquest>(true, &AssetEndpoints::WithdrawList);
  Add<StoreItemsListRquest>(true, &StoreEndpoints::ItemsList);
  Add<StoreOrderCreateRquest>(true, &StoreEndpoints::Create);
  Add<StoreOrderCancelRquest>(true, &StoreEndpoints::Cancel);
  Add<StoreOrderPaidRquest>(true, &StoreEndpoints::Paid);
  Add<StoreOrderListRquest>(true, &StoreEndpoints::List);
  Add<StoreOrderGetRquest>(true, &StoreEndpoints::Get);
  Add<StoreOrderUnfinishedRquest>(true, &StoreEndpoints::Unfinished);
  auto account = [](auto endpoint) {
    return [endpoint](Call& c, const auto&) {
      return endpoint(AccountCall{c.svc, c.db, c.userId, c.now, c.note});
    };
  };
  Add<AssetsBalanceRquest>(true, account(&AssetsBalance));
  Add<AssetQueryAirDropStatusRquest>(true, account(&QueryAirDropStatus));
  Add<AssetReceiveMurboRquest>(true, account(&ReceiveMurbo));
  Add<PropsUserListRquest>(true, account(&PropsUserList));
}

bool Service::Open(bool reset, std::string& error) {
  if (!settings_.KeysValid(error)) return false;
  const std::string& path = settings_.dbPath;
  shared_ = PgDb::IsUrl(path);
  if (shared_) return OpenShared(reset, error);
  if (path.empty() || path == ":memory:" || path.starts_with("file:")) {
    error = "settings: db must be the path of a database file";
    return false;
  }
  Stop();
  toolDb_.reset();
  lock_.reset();
  // The lock comes before anything else touches the files: a second instance, with or without
  // --reset, stops here.
  lock_ = DbFileLock::Acquire(path, error);
  if (!lock_) return false;
  bool fresh = false;
  try {
    if (reset && !lock_->Clear(error)) {
      lock_.reset();
      return false;
    }
    std::lock_guard lock(writeMutex_);
    toolDb_ = std::make_unique<SqliteDb>(path, settings_.fullSync);
    fresh = Migrate(*toolDb_);
    if (fresh || reset) Seed(*toolDb_, clock_());
  } catch (const DbError& e) {
    error = e.what();
    toolDb_.reset();
    lock_.reset();
    return false;
  }
  return OpenChain(fresh || reset, error);
}

std::vector<std::string> Service::ContractAddresses(Db& db, const char* symbol) const {
  // A loaded deployment file takes precedence over the table, even for a symbol it has no
  // addresses for.
  if (deployment_) return deployment_->Addresses(symbol);
  std::vector<std::string> out;
  Stmt q(db, "SELECT address FROM contract_addresses WHERE symbol = ? ORDER BY position");
  q.BindAll(symbol);
  while (q.Step()) out.push_back(q.Text(0));
  return out;
}

bool Service::OpenChain(bool newStore, std::string& error) {
  deployment_.reset();
  chain_.reset();
  if (settings_.chainContracts.empty()) {
    LogLine(engine::LogLevel::Info,
            "devserver: no chain configured: contract addresses from the database, NFTs of game "
            "starts not checked on a chain");
    return true;
  }
  deployment_ = ChainDeployment::LoadFile(settings_.chainContracts, error);
  const std::string rpc =
      settings_.chainRpc.empty() && deployment_ ? deployment_->rpc : settings_.chainRpc;
  if (!deployment_ || rpc.empty()) {
    if (deployment_) error = "chain: no RPC address (chainRpc, or rpc in the deployment file)";
    deployment_.reset();
    toolDb_.reset();
    lock_.reset();
    return false;
  }
  // A store kept for another deployment would promise holdings the chain does not have.
  bool agreed = false;
  try {
    agreed = AgreeOnDeployment(
        *toolDb_, DeploymentMark(*deployment_, DeployTxOfFile(settings_.chainContracts)), newStore,
        error);
    if (!agreed) error = settings_.chainContracts + ": " + error;
  } catch (const DbError& e) {
    error = e.what();
  }
  if (!agreed) {
    deployment_.reset();
    toolDb_.reset();
    lock_.reset();
    return false;
  }
  chain_ = std::make_unique<ChainClient>(rpc);
  // A node that is not up yet is no reason to refuse to start; game starts fail until it is.
  std::string why;
  const auto id = chain_->ChainId(why);
  LogLine(id ? engine::LogLevel::Info : engine::LogLevel::Warning,
          "devserver: chain " + rpc +
              (id ? " (chain id " + std::to_string(*id) + ")" : " (" + why + ")") +
              ": contract addresses from " + settings_.chainContracts +
              ", game starts checked with ownerOf");
  return true;
}

// Several instances may share the server: no file lock, and the schema step serialises itself.
bool Service::OpenShared(bool reset, std::string& error) {
  Stop();
  toolDb_.reset();
  lock_.reset();
  bool fresh = false;
  try {
    std::lock_guard lock(writeMutex_);
    toolDb_ = NewDb();
    fresh = Migrate(*toolDb_);
    if (fresh || reset) Seed(*toolDb_, clock_());
  } catch (const DbError& e) {
    error = e.what();
    toolDb_.reset();
    return false;
  }
  // The chain serves a shared store as it does a file.
  return OpenChain(fresh || reset, error);
}

// Gives a new connection of the kind that the path calls for. Threads do not share them: each
// worker and the writer get their own.
std::unique_ptr<Db> Service::NewDb() const {
  if (PgDb::IsUrl(settings_.dbPath))
    return std::make_unique<PgDb>(settings_.dbPath, settings_.fullSync);
  return std::make_unique<SqliteDb>(settings_.dbPath, settings_.fullSync);
}

namespace {

// The token of an "Authorization: Bearer TOKEN" field; the scheme's name in any case.
std::string_view BearerToken(std::string_view field) {
  constexpr std::string_view kScheme = "bearer";
  // The scheme must be followed by a blank, so "Bearer" alone or "Bearerabc" gives an empty token,
  // which Run treats as not logged in.
  if (field.size() <= kScheme.size() || field[kScheme.size()] != ' ') return {};
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(field[i])) != kScheme[i]) return {};
  std::string_view token = field.substr(kScheme.size());
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  return token;
}

std::string ErrorBody(int status) {
  switch (status) {
    case 413:
      return Fail(413, codes::kTooLarge, "request body too large").body;
    case 431:
      return Fail(431, codes::kTooLarge, "request header section too large").body;
    case 500:
      return Fail(500, codes::kInternal, "internal error").body;
    default:
      return Fail(status, codes::kBadInput, "malformed request").body;
  }
}

}  // namespace

void Service::ToolWrote() {
  if (readCache_) readCache_->Invalidate();
}

Db& Service::Connection() {
  if (StorePool::OnPoolThread()) return StorePool::Connection();
  const int i = HttpServer::WorkerIndex();
  if (i < 0 || std::size_t(i) >= workerDbs_.size())
    throw DbError("a request outside the service's worker threads");
  auto& db = workerDbs_[std::size_t(i)];
  if (!db) db = NewDb();
  return *db;
}

// Decides whether the request may reach its handler. A route without a login requirement leaves
// userId at 0, so its handler must not rely on it.
Service::Answer Service::Run(const Route& route, Call& c) {
  bool allowed = !route.auth;
  if (route.auth) {
    const std::string_view token = BearerToken(c.req.authorization);
    if (!token.empty()) {
      // Kept in the call because Refresh deletes the token by this hash.
      c.bearerHash = Sha256Hex(token);
      // The join on the chain makes a token issued under one base useless under the other.
      Stmt s(c.db,
             "SELECT b.user_id, b.expires_at FROM bearer_tokens b JOIN users u ON "
             "u.id = b.user_id WHERE b.hash = ? AND u.chain = ?");
      s.BindAll(c.bearerHash, c.base.chain);
      // A token whose expires_at equals the present time has already expired. Unknown, expired and
      // missing tokens get the same 401.
      if (s.Step() && s.Int(1) > c.now) {
        c.userId = s.Int(0);
        allowed = true;
      }
    }
  }
  return allowed ? route.handler(c)
                 : Fail(401, codes::kUnauthorized, "a valid bearer token is required");
}

Service::Answer Service::Read(const Route& route, const Base& base, const HttpRequest& req,
                              std::string& note) {
  Db& db = Connection();
  Transaction tx(db, Transaction::Mode::Read);
  Call c{*this, db, base, req, clock_(), 0, {}, {}};
  Answer a = Run(route, c);
  // A GET has nothing to keep, so the transaction is dropped whatever the answer's commit flag
  // says; Ok sets that flag for reads too.
  tx.Rollback();
  note = std::move(c.note);
  return a;
}

// A POST request on a shared store: its own transaction on a store thread's connection,
// committed before the answer leaves; run again when the store gave it up for a concurrent writer.
Service::Answer Service::Write(const Route& route, const Base& base, const HttpRequest& req,
                               std::string& note, const NftOnChain* nft) {
  Db& db = Connection();
  for (int attempt = 1;; ++attempt) {
    try {
      Transaction tx(db, Transaction::Mode::Write);
      Call c{*this, db, base, req, clock_(), 0, {}, {}, nft};
      Answer a = Run(route, c);
      if (a.commit)
        tx.Commit();
      else
        tx.Rollback();
      note = std::move(c.note);
      return a;
    } catch (const DbError& e) {
      if (!e.retry || attempt >= 5) throw;
    }
  }
}

struct Service::WriteJob {
  const Route* route;
  const Base* base;
  const HttpRequest* req;  // valid until the reply
  HttpServer::Reply reply;
  std::shared_ptr<const NftOnChain> nft;
  Answer answer;
  std::string note;
};

// The writer: takes whatever queued while the last batch ran and commits it as one. The
// workers meanwhile go on serving reads and other connections.
void Service::WriterLoop() {
  while (true) {
    std::vector<WriteJob> batch;
    {
      // The queue lock is held just for the wait and the swap, so workers can go on queueing while
      // the batch runs.
      std::unique_lock queue(writeQueueMutex_);
      writeQueued_.wait(queue, [this] { return stopWriter_ || !writeQueue_.empty(); });
      // Being asked to stop does not end the loop while jobs remain: they are run and answered
      // first.
      if (writeQueue_.empty()) return;  // stopping, and nothing left to answer
      batch.swap(writeQueue_);
    }
    RunBatch(batch);
    // Replies go out after RunBatch has returned and released the write lock, so rendering large
    // answers does not hold up other writers.
    for (WriteJob& job : batch) job.reply(Finish(*job.req, std::move(job.answer), job.note));
  }
}

// The queued writes in one transaction, each inside a savepoint of its own, so that a request's
// refusal or failure undoes its writes only; one commit (and one sync) for all of them. No
// answer leaves before that commit, so every acknowledged write is on disk.
void Service::RunBatch(std::vector<WriteJob>& batch) {
  Db& db = *writerDb_;
  std::lock_guard writing(writeMutex_);
  try {
    Transaction tx(db, Transaction::Mode::Write);
    for (WriteJob& job : batch) {
      db.Exec("SAVEPOINT request");
      try {
        Call c{*this, db, *job.base, *job.req, clock_(), 0, {}, {}, job.nft.get()};
        job.answer = Run(*job.route, c);
        job.note = std::move(c.note);
        if (!job.answer.commit) db.Exec("ROLLBACK TO request");
        db.Exec("RELEASE request");
      } catch (const std::exception& e) {
        LogLine(engine::LogLevel::Error,
                "devserver: " + job.req->method + " " + job.req->path + ": " + e.what());
        job.answer = Fail(500, codes::kInternal, "internal error");
        job.note.clear();
        // A failure that ended the whole transaction fails the batch; otherwise only this one.
        if (!db.InTransaction()) throw;
        db.Exec("ROLLBACK TO request");
        db.Exec("RELEASE request");
      }
    }
    tx.Commit();
  } catch (const std::exception& e) {
    LogLine(engine::LogLevel::Error,
            "devserver: " + std::to_string(batch.size()) + " writes not committed: " + e.what());
    for (WriteJob& job : batch) {
      job.answer = Fail(500, codes::kInternal, "internal error");
      job.note.clear();
    }
  }
}

void Service::Handle(const HttpRequest& req, HttpServer::Reply reply) {
  const Base* base = nullptr;
  std::string_view endpoint;
  for (const Base& b : bases_) {
    if (req.path.size() > b.path.size() && req.path.starts_with(b.path) &&
        req.path[b.path.size()] == '/') {
      base = &b;
      endpoint = std::string_view(req.path).substr(b.path.size());
    }
  }
  auto route = base ? routes_.find(endpoint) : routes_.end();
  if (!base && req.method == "GET") {
    // The link pages: outside the API's base paths, read-only.
    if (auto page = LinkPage(req.path)) {
      HttpResponse r{200, std::move(*page), "text/html;charset=utf-8"};
      return reply(std::move(r));
    }
    if (auto file = web_.Serve(req.path)) return reply(std::move(*file));
  }
  if (route == routes_.end())
    return reply(Finish(req, Fail(404, codes::kNotFound, "no such endpoint"), {}));
  if (req.method != (route->second.post ? "POST" : "GET"))
    return reply(Finish(req, Fail(405, codes::kBadInput, "wrong method for this endpoint"), {}));
  const Route& r = route->second;
  if (r.chainFirst && owners_) {
    // The chain is asked before the transaction: a slow node holds up this start only. A body
    // that names no token of the collection is refused inside, without asking.
    auto rq = ParseArgs<GameStartRquest>(req);
    const std::string contract = rq ? Lower(rq->data.contractAddress) : "";
    const auto kln = deployment_->Addresses("KLN");
    if (rq && Endpoints::Digits(rq->data.murboAddress, 78) &&
        std::any_of(kln.begin(), kln.end(),
                    [&](const std::string& a) { return SameAddress(a, contract); })) {
      owners_->Ask(contract, rq->data.murboAddress,
                   [this, &r, base, &req, reply = std::move(reply)](NftOnChain nft) mutable {
                     Dispatch(r, *base, req, std::move(reply),
                              std::make_shared<const NftOnChain>(std::move(nft)));
                   });
      return;
    }
  }
  Dispatch(r, *base, req, std::move(reply), nullptr);
}

void Service::Dispatch(const Route& route, const Base& base, const HttpRequest& req,
                       HttpServer::Reply reply, std::shared_ptr<const NftOnChain> nft) {
  if (route.post && !shared_) {
    {
      std::lock_guard queue(writeQueueMutex_);
      writeQueue_.push_back({&route, &base, &req, std::move(reply), std::move(nft), {}, {}});
    }
    writeQueued_.notify_one();
    return;
  }
  if (pool_) {
    pool_->Post([this, &route, &base, &req, reply = std::move(reply), nft = std::move(nft)] {
      Serve(route, base, req, reply, nft.get());
    });
    return;
  }
  Serve(route, base, req, std::move(reply), nft.get());
}

void Service::Serve(const Route& route, const Base& base, const HttpRequest& req,
                    HttpServer::Reply reply, const NftOnChain* nft) {
  Answer a;
  std::string note;
  try {
    a = route.post ? Write(route, base, req, note, nft) : Read(route, base, req, note);
  } catch (const std::exception& e) {
    LogLine(engine::LogLevel::Error, "devserver: " + req.method + " " + req.path + ": " + e.what());
    a = Fail(500, codes::kInternal, "internal error");
  }
  reply(Finish(req, std::move(a), note));
}

HttpResponse Service::Finish(const HttpRequest& req, Answer a, const std::string& note) {
  // Successes are rendered from a record; only the other bodies are small enough to look into.
  bool refused = a.status != 200;
  try {
    if (a.render)
      a.body = a.render();
    else if (!a.body.starts_with(kOkPrefix))
      refused = refused || a.body.find("\"success\":false") != std::string::npos;
  } catch (const std::exception& e) {
    LogLine(engine::LogLevel::Error, "devserver: " + req.method + " " + req.path + ": " + e.what());
    a = Fail(500, codes::kInternal, "internal error");
    refused = true;
  }
  if (refused || !note.empty()) {
    std::string line = "devserver: " + req.method + " " + req.path + " -> " +
                       std::to_string(a.status) + " " + CodeOf(a.body);
    if (!note.empty()) line += " (" + note + ")";
    LogLine(refused ? engine::LogLevel::Warning : engine::LogLevel::Info, line);
  }
  return {a.status, std::move(a.body)};
}

std::optional<int> Service::Start(int port) {
  if (!toolDb_ || server_) return std::nullopt;
  HttpLimits limits;
  limits.threads = WorkerThreads(settings_);
  limits.maxBodyBytes = settings_.maxBodyBytes;
  limits.keepAliveRequests = settings_.keepAliveRequests;
  limits.idleSeconds = settings_.idleSeconds;
  limits.readSeconds = settings_.readSeconds;
  limits.writeSeconds = settings_.writeSeconds;
  limits.maxConnections = settings_.maxConnections;
  limits.maxConnectionsPerAddress = settings_.maxConnectionsPerAddress;
  workerDbs_.clear();
  workerDbs_.resize(std::size_t(limits.threads));
  try {
    if (!shared_) writerDb_ = NewDb();
  } catch (const DbError& e) {
    LogLine(engine::LogLevel::Error, std::string("devserver: ") + e.what());
    return std::nullopt;
  }
  stopWriter_ = false;
  if (!shared_) writer_ = std::thread([this] { WriterLoop(); });
  if (shared_) {
    readCache_ = std::make_unique<ReadCache>(settings_.dbPath);
    pool_ = std::make_unique<StorePool>(StoreConnections(settings_), [this] {
      auto db = std::make_unique<PgDb>(settings_.dbPath, settings_.fullSync);
      db->UseCache(readCache_.get());
      db->DeferReadEnds(true);
      return db;
    });
  }
  if (chain_)
    owners_ =
        std::make_unique<OwnerLookup>(*chain_, std::chrono::milliseconds(settings_.ownerKeepMs));
  server_ = std::make_unique<HttpServer>(
      limits,
      [this](const HttpRequest& r, HttpServer::Reply reply) { Handle(r, std::move(reply)); },
      ErrorBody, [](const std::string& line) { LogLine(engine::LogLevel::Warning, line); });
  std::string error;
  auto bound = server_->Start(settings_.host, port, error);
  if (!bound) {
    LogLine(engine::LogLevel::Error, "devserver: " + error);
    Stop();
    return std::nullopt;
  }
  port_ = *bound;
  if (settings_.choresIntervalMs > 0)
    chores_ = std::make_unique<ChoreThread>(*this, settings_.choresIntervalMs);
  LogLine(engine::LogLevel::Info,
          "devserver: listening on http://" + settings_.host + ":" + std::to_string(port_));
  return port_;
}

void Service::Stop() {
  chores_.reset();
  if (!server_) return;
  // The workers first (no new requests), then the chain lookups, the store's threads and the
  // writer answer what queued (into closed connections), then the connections and their loops
  // go.
  server_->Stop();
  owners_.reset();
  pool_.reset();
  {
    std::lock_guard queue(writeQueueMutex_);
    stopWriter_ = true;
  }
  writeQueued_.notify_one();
  if (writer_.joinable()) writer_.join();
  server_.reset();
  readCache_.reset();
  workerDbs_.clear();
  writerDb_.reset();
}

}  // namespace devserver
