#include "devserver/Service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <variant>

#include "backend/protocol/Records.h"
#include "devserver/AccountEndpoints.h"
#include "devserver/Crypto.h"
#include "devserver/LoginToken.h"
#include "devserver/Plausibility.h"
#include "devserver/Store.h"
#include "engine/Log.h"

namespace devserver {

using namespace PlarixApi;

namespace {

std::mutex g_logMutex;

// The engine's log is single-threaded; the service's handlers run on many threads.
void LogLine(engine::LogLevel level, const std::string& line) {
  std::lock_guard lock(g_logMutex);
  engine::Log::Write(level, line);
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::optional<std::int64_t> ParseId(const std::string& text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::int32_t Clamp32(std::int64_t v) {
  return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded; nothing for a malformed escape.
std::optional<NameValueList> ParseForm(std::string_view body) {
  NameValueList out;
  auto decode = [](std::string_view s) -> std::optional<std::string> {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        r += ' ';
      } else if (s[i] == '%') {
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = HexValue(s[i + 1]);
        int lo = HexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        r += char(hi * 16 + lo);
        i += 2;
      } else {
        r += s[i];
      }
    }
    return r;
  };
  while (!body.empty()) {
    auto amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');  // the first one: a value may hold more
    auto name = decode(pair.substr(0, eq));
    auto value = decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!name || !value) return std::nullopt;
    out.emplace_back(std::move(*name), std::move(*value));
  }
  return out;
}

template <class T>
concept JsonPost = requires(T t) {
  t.data;
}
&&WireRecord<decltype(T::data)>;

// The request record of an endpoint, read from the query, the form or the JSON body.
template <class Rq>
std::optional<Rq> ParseArgs(const httplib::Request& req) {
  Rq rq;
  if constexpr (Rq::kMod == RquestMod::Get) {
    // From the raw target: the library's own query parse keeps only the text after the last
    // '=' of a pair.
    auto q = req.target.find('?');
    auto pairs = ParseForm(q == std::string::npos ? std::string_view()
                                                  : std::string_view(req.target).substr(q + 1));
    if (!pairs || !FromFieldList(*pairs, rq)) return std::nullopt;
  } else if constexpr (JsonPost<Rq>) {
    auto json = ParseJsonObject(req.body);
    if (!json || !FromJson(*json, rq.data)) return std::nullopt;
  } else {
    auto pairs = ParseForm(req.body);
    if (!pairs || !FromFieldList(*pairs, rq)) return std::nullopt;
  }
  return rq;
}

Service::Answer Fail(int status, std::string_view code, std::string_view msg, bool commit = false) {
  OrderedJson j = OrderedJson::object();
  j["code"] = std::string(code);
  j["msg"] = std::string(msg);
  j["success"] = false;
  j["data"] = nullptr;
  return {status, Dump(j), commit};
}

Service::Answer Refuse(std::string_view code, std::string_view msg, bool commit = false) {
  return Fail(200, code, msg, commit);
}

Service::Answer BadInput(std::string_view msg) {
  return Fail(400, codes::kBadInput, msg);
}

template <class Result>
Service::Answer Ok(typename Result::DataType data) {
  Result r;
  r.code = codes::kOk;
  r.msg = "ok";
  r.success = true;
  r.data = std::move(data);
  return {200, WriteJson(r), true};
}

std::string CodeOf(const std::string& body) {
  auto j = OrderedJson::parse(body, nullptr, false);
  if (j.is_object() && j.contains("code") && j["code"].is_string()) return j["code"];
  return "";
}

}  // namespace

struct Service::Call {
  Service& svc;
  Db& db;
  const Base& base;
  const httplib::Request& req;
  std::int64_t now;
  std::int64_t userId = 0;
  std::string bearerHash;
  std::string note;  // a reason for the log line of a refusal (never a token)
};

// The endpoints. Each runs inside the request's transaction, under the database lock.
struct Endpoints {
  using Answer = Service::Answer;
  using Call = Service::Call;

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

  // The running season, or the refusal "/season:current" gives without one.
  static std::variant<Season, Answer> RunningSeason(Call& c) {
    Stmt s(c.db,
           "SELECT id FROM seasons WHERE beg_time <= ? AND end_time > ? "
           "ORDER BY beg_time DESC, id DESC LIMIT 1");
    s.BindAll(c.now, c.now);
    if (s.Step()) return *LoadSeason(c.db, s.Int(0));
    Stmt begun(c.db, "SELECT COUNT(*) FROM seasons WHERE beg_time <= ?");
    begun.BindAll(c.now);
    begun.Step();
    if (begun.Int(0) == 0) return Refuse(kCodeSeasonNotStarted, "no season has begun yet");
    return Refuse(kCodeSeasonNotStarted2, "the last season has ended and no new one runs");
  }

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
    d.endStatus = c.now >= s.end;
    d.status = c.now >= s.beg && c.now < s.end;
    return d;
  }

  struct Issued {
    std::string token;
    std::int64_t loginTime;
  };

  static std::optional<std::string> NewBearer(Call& c, std::int64_t userId,
                                              std::int64_t loginTime) {
    auto token = RandomHex(32);
    if (!token) return std::nullopt;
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
    Stmt find(c.db, "SELECT id FROM users WHERE wallet = ?");
    find.BindAll(*check.address);
    if (find.Step()) {
      userId = find.Int(0);
      Stmt upd(c.db, "UPDATE users SET uuid = ? WHERE id = ?");
      upd.BindAll(rq.uuid, userId).Run();
    } else {
      Stmt ins(c.db, "INSERT INTO users(wallet, uuid, created_at) VALUES(?, ?, ?)");
      ins.BindAll(*check.address, rq.uuid, c.now).Run();
      userId = c.db.LastInsertId();
    }
    auto token = NewBearer(c, userId, c.now);
    if (!token) return Fail(500, codes::kInternal, "no random source");
    return Ok<RegisterResult>(Session(c, userId, c.now, std::move(*token)));
  }

  static Answer Refresh(Call& c, const RefreshTokenRquest&) {
    Stmt old(c.db, "SELECT login_time FROM bearer_tokens WHERE hash = ?");
    old.BindAll(c.bearerHash);
    if (!old.Step()) return Fail(401, codes::kUnauthorized, "not logged in");
    std::int64_t loginTime = old.Int(0);
    // The old token stops working: a refresh replaces it.
    Stmt del(c.db, "DELETE FROM bearer_tokens WHERE hash = ?");
    del.BindAll(c.bearerHash).Run();
    auto token = NewBearer(c, c.userId, loginTime);
    if (!token) return Fail(500, codes::kInternal, "no random source");
    return Ok<RefreshTokenResult>(Session(c, c.userId, loginTime, std::move(*token)));
  }

  static Answer SeasonCurrent(Call& c, const SeasonCurrentRquest&) {
    auto s = RunningSeason(c);
    if (auto* a = std::get_if<Answer>(&s)) return std::move(*a);
    return Ok<SeasonCurrentResult>(ToData(c, std::get<Season>(s)));
  }

  static Answer SeasonPageList(Call& c, const SeasonPageListRquest& rq) {
    if (rq.pageStart < 1 || rq.pageSize < 1 || rq.pageSize > 100)
      return BadInput("pageStart must be 1 or more and pageSize 1 to 100");
    SeasonPageListResultData d;
    Stmt n(c.db, "SELECT COUNT(*) FROM seasons WHERE beg_time <= ?");
    n.BindAll(c.now);
    n.Step();
    d.count = Clamp32(n.Int(0));
    Stmt s(c.db,
           "SELECT beg_time, end_time, id FROM seasons WHERE beg_time <= ? "
           "ORDER BY beg_time DESC, id DESC LIMIT ? OFFSET ?");
    s.BindAll(c.now, std::int64_t(rq.pageSize), std::int64_t(rq.pageStart - 1) * rq.pageSize);
    while (s.Step()) d.list.push_back({s.Int(0), s.Int(1), s.Int(2)});
    return Ok<SeasonPageListResult>(std::move(d));
  }

  static Answer SeasonRank(Call& c, const SeasonRankRquest& rq) {
    if (rq.pageSize < 1 || rq.pageSize > 100) return BadInput("pageSize must be 1 to 100");
    auto s = SeasonArg(c, rq.seasonId);
    if (auto* a = std::get_if<Answer>(&s)) return std::move(*a);
    std::vector<SeasonRankData> rows;
    Stmt q(c.db,
           "SELECT ss.top_score, u.wallet FROM season_scores ss JOIN users u ON u.id = ss.user_id "
           "WHERE ss.season_id = ? ORDER BY ss.top_score DESC, ss.updated_at, ss.user_id "
           "LIMIT ?");
    q.BindAll(std::get<Season>(s).id, std::int64_t(rq.pageSize));
    while (q.Step()) rows.push_back({Clamp32(q.Int(0)), q.Text(1)});
    return Ok<SeasonRankResult>(std::move(rows));
  }

  // 1-based place of the user in the season, in leaderboard order; nothing without a score.
  static std::optional<std::int64_t> Place(Db& db, std::int64_t seasonId, std::int64_t userId,
                                           std::int64_t* topScore = nullptr) {
    Stmt mine(db,
              "SELECT top_score, updated_at FROM season_scores WHERE season_id = ? AND "
              "user_id = ?");
    mine.BindAll(seasonId, userId);
    if (!mine.Step()) return std::nullopt;
    std::int64_t top = mine.Int(0);
    std::int64_t at = mine.Int(1);
    if (topScore) *topScore = top;
    Stmt ahead(db,
               "SELECT COUNT(*) FROM season_scores WHERE season_id = ? AND (top_score > ? OR "
               "(top_score = ? AND (updated_at < ? OR (updated_at = ? AND user_id < ?))))");
    ahead.BindAll(seasonId, top, top, at, at, userId);
    ahead.Step();
    return ahead.Int(0) + 1;
  }

  static Answer SeasonUserScoreDetail(Call& c, const SeasonUserScoreDetailRquest& rq) {
    auto s = SeasonArg(c, rq.seasonId);
    if (auto* a = std::get_if<Answer>(&s)) return std::move(*a);
    SeasonUserScoreDetailData d;
    std::int64_t top = 0;
    auto place = Place(c.db, std::get<Season>(s).id, c.userId, &top);
    d.rank = place ? std::to_string(*place) : "-";
    d.topScore = Clamp32(top);
    if (place) {
      Stmt award(c.db,
                 "SELECT vrt_count FROM season_awards WHERE season_id = ? AND order_count = ?");
      award.BindAll(std::get<Season>(s).id, *place - 1);
      if (award.Step()) d.award = award.Text(0);
    }
    return Ok<SeasonUserScoreDetailResult>(std::move(d));
  }

  static Answer SeasonUserScoreTop(Call& c, const SeasonUserScoreTopRquest& rq) {
    auto s = SeasonArg(c, rq.seasonId);
    if (auto* a = std::get_if<Answer>(&s)) return std::move(*a);
    std::int64_t top = 0;
    Place(c.db, std::get<Season>(s).id, c.userId, &top);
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

  static std::vector<std::string> Contracts(Db& db, const char* symbol) {
    std::vector<std::string> out;
    Stmt q(db, "SELECT address FROM contract_addresses WHERE symbol = ? ORDER BY position");
    q.BindAll(symbol);
    while (q.Step()) out.push_back(q.Text(0));
    return out;
  }

  static bool Digits(const std::string& s, std::size_t max) {
    if (s.empty() || s.size() > max) return false;
    return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  }

  static Answer GameStart(Call& c, const GameStartRquest& rq) {
    const auto& d = rq.data;
    Stmt u(c.db, "SELECT wallet, uuid, blocked FROM users WHERE id = ?");
    u.BindAll(c.userId);
    if (!u.Step()) return Fail(401, codes::kUnauthorized, "not logged in");
    const std::string wallet = u.Text(0);
    const std::string uuid = u.Text(1);
    const std::int64_t blocked = u.Int(2);
    if (blocked == 1) return Refuse(kCodeAccountBlocked, "the account is blocked for cheating");
    if (blocked != 0) return Refuse(kCodeAccountBlocked2, "the account is blocked");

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

    const std::string contract = Lower(d.contractAddress);
    auto kln = Contracts(c.db, "KLN");
    if (std::none_of(kln.begin(), kln.end(),
                     [&](const std::string& a) { return SameAddress(a, contract); }))
      return Refuse(codes::kBadInput, "not an NFT of the character collection");
    if (!Digits(d.murboAddress, 78)) return BadInput("murboAddress must be a token id");

    std::optional<std::string> level;
    Stmt nft(c.db, "SELECT level FROM nfts WHERE contract = ? AND token_id = ?");
    nft.BindAll(contract, d.murboAddress);
    if (nft.Step()) level = Lower(nft.Text(0));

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
  // may have loaded, from its built-in table, or none at all.
  static std::vector<float> Bonuses(Db& db, const std::optional<std::string>& level) {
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

  static Answer Cheat(Call& c, std::optional<std::int64_t> gameId, const std::string& reason) {
    Stmt ins(c.db, "INSERT INTO strikes(user_id, game_id, reason, time) VALUES(?, ?, ?, ?)");
    ins.Bind(1, c.userId);
    if (gameId)
      ins.Bind(2, *gameId);
    else
      ins.BindNull(2);
    ins.Bind(3, std::string_view(reason)).Bind(4, c.now).Run();
    Stmt upd(c.db,
             "UPDATE users SET strikes = strikes + 1, blocked = CASE WHEN blocked = 0 AND "
             "strikes + 1 >= ? THEN 1 ELSE blocked END WHERE id = ?");
    upd.BindAll(std::int64_t(c.svc.settings_.strikesToBlock), c.userId).Run();
    if (gameId) {
      Stmt g(c.db, "UPDATE games SET state = 2, ended_at = ? WHERE id = ?");
      g.BindAll(c.now, *gameId).Run();
    }
    c.note = reason;
    return Refuse(kCodeCheating, "the run was refused", /*commit=*/true);
  }

  static Answer GameEnd(Call& c, const GameEndRquest& rq) {
    if (rq.endToken.empty()) return BadInput("endToken is required");
    // A '+' that reached us unescaped was decoded as a blank; Base64 has no blanks.
    std::string endToken = rq.endToken;
    std::replace(endToken.begin(), endToken.end(), ' ', '+');
    const std::string& key =
        c.base.isTest ? c.svc.settings_.endTokenKeyTest : c.svc.settings_.endTokenKeyProduction;
    auto cipher = Base64Decode(endToken);
    auto plain = cipher ? AesCbcDecrypt(*cipher, key, c.svc.settings_.endTokenIV) : std::nullopt;
    if (!plain) return Cheat(c, std::nullopt, "end token does not decipher");
    auto run = ParseRecord<GameEndRquestData>(*plain);
    if (!run) return Cheat(c, std::nullopt, "end record unreadable");

    Stmt g(c.db,
           "SELECT id, user_id, season_id, nft_level, started_at, expires_at, state FROM games "
           "WHERE token_hash = ?");
    g.BindAll(Sha256Hex(run->gameToken));
    if (run->gameToken.empty() || !g.Step()) return Refuse(codes::kNotFound, "unknown game token");
    const std::int64_t gameId = g.Int(0);
    const std::int64_t seasonId = g.Int(2);
    std::optional<std::string> level;
    if (!g.IsNull(3)) level = g.Text(3);
    const std::int64_t startedAt = g.Int(4);
    const std::int64_t expiresAt = g.Int(5);
    const std::int64_t state = g.Int(6);
    if (g.Int(1) != c.userId) return Refuse(codes::kForbidden, "not this account's game");
    if (state != 0) return Refuse(codes::kUsed, "the game token was already used");
    if (c.now >= expiresAt) {
      Stmt e(c.db, "UPDATE games SET state = 3, ended_at = ? WHERE id = ?");
      e.BindAll(c.now, gameId).Run();
      return Refuse(codes::kExpired, "the game token has expired", /*commit=*/true);
    }
    if (ParseId(run->seasonId) != seasonId) return Cheat(c, gameId, "season differs from start");

    RunContext ctx;
    Stmt p(c.db, "SELECT props_id, amount FROM user_props WHERE user_id = ?");
    p.BindAll(c.userId);
    while (p.Step()) ctx.ownedProps[int(p.Int(0))] = p.Int(1);
    ctx.bonuses = Bonuses(c.db, level);
    if (c.svc.settings_.checkWallClock) ctx.wallClockMs = c.now - startedAt;
    const RunFacts facts = FactsOf(*run);
    if (auto verdict = CheckRun(facts, ctx, c.svc.settings_.rules))
      return Cheat(c, gameId, *verdict);

    Stmt ins(c.db,
             "INSERT INTO runs(game_id, user_id, season_id, total_score, distance, "
             "distance_score, awards_score, awards_count, run_time, ended_at) "
             "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    ins.BindAll(gameId, c.userId, seasonId, facts.totalScore, facts.distance, facts.distanceScore,
                facts.totalAwardsScore, facts.awardsCount, facts.runTime, c.now)
        .Run();
    Stmt best(c.db,
              "INSERT INTO season_scores(season_id, user_id, top_score, updated_at) "
              "VALUES(?, ?, ?, ?) ON CONFLICT(season_id, user_id) DO UPDATE SET "
              "top_score = excluded.top_score, updated_at = excluded.updated_at "
              "WHERE excluded.top_score > season_scores.top_score");
    best.BindAll(seasonId, c.userId, facts.totalScore, c.now).Run();
    for (const auto& [id, used] : PropsUsed(facts)) {
      Stmt spend(c.db,
                 "UPDATE user_props SET amount = amount - ? WHERE user_id = ? AND props_id = ?");
      spend.BindAll(used, c.userId, std::int64_t(id)).Run();
    }
    Stmt done(c.db, "UPDATE games SET state = 1, ended_at = ? WHERE id = ?");
    done.BindAll(c.now, gameId).Run();
    // Not read by the game: the player's place after this run.
    return Ok<GameEndResult>(Clamp32(Place(c.db, seasonId, c.userId).value_or(0)));
  }

  static Answer Entrance(Call& c, const ConfigureEntranceRquest&) {
    ConfigureEntranceResultData d;
    Stmt q(c.db, "SELECT platform, checkin, ranking, shop FROM entrance");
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
    d.QPLC = Contracts(c.db, "QPLC");
    d.KLN = Contracts(c.db, "KLN");
    auto vrt = Contracts(c.db, "VRT");
    if (!vrt.empty()) d.VRT = vrt.front();
    d.QPL = Contracts(c.db, "QPL");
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
    : settings_(std::move(settings)), clock_(std::move(clock)) {
  bases_[0] = {"/bogsprint/v1", "bsc-testnet", true};
  bases_[1] = {"/api/v1", "bsc", false};
  AddRoutes();
}

Service::~Service() {
  Stop();
}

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
  Add<GameEndRquest>(true, &Endpoints::GameEnd);
  Add<ConfigureEntranceRquest>(true, &Endpoints::Entrance);
  Add<ContractAddressListRquest>(true, &Endpoints::ContractList);
  Add<MurboConfigListRquest>(true, &Endpoints::MurboConfig);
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
  try {
    if (reset && settings_.dbPath != ":memory:") RemoveDatabaseFiles(settings_.dbPath);
    std::lock_guard lock(dbMutex_);
    db_ = std::make_unique<Db>(settings_.dbPath);
    bool fresh = Migrate(*db_);
    MigrateAccounts(*db_);
    if (fresh || reset) Seed(*db_, clock_());
    if (fresh || reset) SeedAccounts(*db_);
  } catch (const DbError& e) {
    error = e.what();
    db_.reset();
    return false;
  }
  return true;
}

void Service::Dispatch(const httplib::Request& req, httplib::Response& res) {
  const Base* base = nullptr;
  std::string endpoint;
  for (const Base& b : bases_) {
    if (req.path.size() > b.path.size() && req.path.starts_with(b.path) &&
        req.path[b.path.size()] == '/') {
      base = &b;
      endpoint = req.path.substr(b.path.size());
    }
  }
  auto route = base ? routes_.find(endpoint) : routes_.end();
  if (!base && req.method == "GET") {
    if (auto page = LinkPage(req.path)) {
      res.status = 200;
      res.set_content(*page, "text/html;charset=utf-8");
      return;
    }
  }
  Answer a;
  std::string note;
  if (route == routes_.end()) {
    a = Fail(404, codes::kNotFound, "no such endpoint");
  } else if (req.method != (route->second.post ? "POST" : "GET")) {
    a = Fail(405, codes::kBadInput, "wrong method for this endpoint");
  } else {
    std::lock_guard lock(dbMutex_);
    try {
      Transaction tx(*db_);
      Call c{*this, *db_, *base, req, clock_(), 0, {}, {}};
      bool allowed = true;
      if (route->second.auth) {
        std::string auth = req.get_header_value("Authorization");
        constexpr std::string_view kBearer = "Bearer ";
        std::string token = auth.starts_with(kBearer) ? auth.substr(kBearer.size()) : std::string();
        allowed = false;
        if (!token.empty()) {
          c.bearerHash = Sha256Hex(token);
          Stmt s(*db_, "SELECT user_id, expires_at FROM bearer_tokens WHERE hash = ?");
          s.BindAll(c.bearerHash);
          if (s.Step() && s.Int(1) > c.now) {
            c.userId = s.Int(0);
            allowed = true;
          }
        }
        if (!allowed) a = Fail(401, codes::kUnauthorized, "a valid bearer token is required");
      }
      if (allowed) a = route->second.handler(c);
      if (a.commit) tx.Commit();
      note = c.note;
    } catch (const std::exception& e) {
      LogLine(engine::LogLevel::Error,
              "devserver: " + req.method + " " + req.path + ": " + e.what());
      a = Fail(500, codes::kInternal, "internal error");
    }
  }
  if (a.status != 200 || a.body.find("\"success\":false") != std::string::npos) {
    std::string line = "devserver: " + req.method + " " + req.path + " -> " +
                       std::to_string(a.status) + " " + CodeOf(a.body);
    if (!note.empty()) line += " (" + note + ")";
    LogLine(engine::LogLevel::Warning, line);
  }
  res.status = a.status;
  res.set_content(a.body, "application/json;charset=utf-8");
}

std::optional<int> Service::Start(int port) {
  if (!db_ || server_) return std::nullopt;
  server_ = std::make_unique<httplib::Server>();
  const int threads = settings_.threads;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(std::size_t(threads)); };
  server_->set_payload_max_length(settings_.maxBodyBytes);
  server_->set_keep_alive_max_count(100000);
  server_->set_tcp_nodelay(true);  // small answers must not wait for the peer's delayed ack
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Dispatch(req, res);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  server_->set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        Answer a = res.status == 413 ? Fail(413, codes::kTooLarge, "request body too large")
                                     : Fail(res.status, codes::kBadInput, "malformed request");
        res.set_content(a.body, "application/json;charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }));
  int listenFd = -1;
  server_->set_socket_options([&listenFd](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listenFd = sock;
  });
  int bound = port == 0 ? server_->bind_to_any_port(settings_.host)
                        : (server_->bind_to_port(settings_.host, port) ? port : -1);
  // The library listens with a backlog of 5, which drops connections when many clients connect
  // at once; listening again on the bound socket only enlarges the queue.
  if (bound > 0 && listenFd >= 0) ::listen(listenFd, SOMAXCONN);
  if (bound <= 0) {
    server_.reset();
    return std::nullopt;
  }
  port_ = bound;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  LogLine(engine::LogLevel::Info,
          "devserver: listening on http://" + settings_.host + ":" + std::to_string(port_));
  return port_;
}

void Service::Stop() {
  if (!server_) return;
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

}  // namespace devserver
