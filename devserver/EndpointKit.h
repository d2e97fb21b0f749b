#pragma once
// Small pieces the endpoint files share: answers in the service's envelope, the running season
// and the account checks.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "backend/protocol/Records.h"
#include "devserver/Db.h"
#include "devserver/Service.h"

namespace devserver::kit {

using Answer = Service::Answer;
using Call = Service::Call;

inline Answer Fail(int status, std::string_view code, std::string_view msg) {
  PlarixApi::OrderedJson j = PlarixApi::OrderedJson::object();
  j["code"] = std::string(code);
  j["msg"] = std::string(msg);
  j["success"] = false;
  j["data"] = nullptr;
  return {status, PlarixApi::Dump(j), false, nullptr};
}

// A refusal of a well-formed request: HTTP 200, nothing kept.
inline Answer Refuse(std::string_view code, std::string_view msg) {
  return Fail(200, code, msg);
}

inline Answer BadInput(std::string_view msg) {
  return Fail(400, codes::kBadInput, msg);
}

// A success whose writes are kept; rendered after the transaction.
template <class Result>
Answer Ok(typename Result::DataType data) {
  auto r = std::make_shared<Result>();
  r->code = codes::kOk;
  r->msg = "ok";
  r->success = true;
  r->data = std::move(data);
  return {200, {}, true, [r] { return PlarixApi::WriteJson(*r); }};
}

inline std::int32_t Clamp32(std::int64_t v) {
  return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
}

inline std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct SeasonSpan {
  std::int64_t id = 0;
  std::int64_t beg = 0;
  std::int64_t end = 0;
};

// The running season, or the refusal "/season:current" gives without one.
inline std::variant<SeasonSpan, Answer> RunningSeason(Call& c) {
  Stmt s(c.db,
         "SELECT id, beg_time, end_time FROM seasons WHERE beg_time <= ? AND end_time > ? "
         "ORDER BY beg_time DESC, id DESC LIMIT 1");
  s.BindAll(c.now, c.now);
  if (s.Step()) return SeasonSpan{s.Int(0), s.Int(1), s.Int(2)};
  Stmt begun(c.db, "SELECT COUNT(*) FROM seasons WHERE beg_time <= ?");
  begun.BindAll(c.now);
  begun.Step();
  if (begun.Int(0) == 0) return Refuse(PlarixApi::kCodeSeasonNotStarted, "no season has begun yet");
  return Refuse(PlarixApi::kCodeSeasonNotStarted2, "the last season has ended and no new one runs");
}

// PU025 or PU026 for a blocked account.
inline std::optional<Answer> BlockRefusal(Call& c) {
  Stmt u(c.db, "SELECT blocked FROM users WHERE id = ?");
  u.BindAll(c.userId);
  const std::int64_t blocked = u.Step() ? u.Int(0) : 0;
  if (blocked == 1)
    return Refuse(PlarixApi::kCodeAccountBlocked, "the account is blocked for cheating");
  if (blocked != 0) return Refuse(PlarixApi::kCodeAccountBlocked2, "the account is blocked");
  return std::nullopt;
}

inline std::string WalletOf(Call& c) {
  Stmt u(c.db, "SELECT wallet FROM users WHERE id = ?");
  u.BindAll(c.userId);
  return u.Step() ? u.Text(0) : std::string();
}

// Page bounds of the list endpoints: pageStart counts from 1; 0 is read as the first page
// (the ranking screen sends 0).
inline bool PageBounds(std::int32_t pageStart, std::int32_t pageSize, std::int64_t& limit,
                       std::int64_t& offset) {
  if (pageStart < 0 || pageSize < 1 || pageSize > 100) return false;
  limit = pageSize;
  offset = std::int64_t(std::max(pageStart, 1) - 1) * pageSize;
  return true;
}

}  // namespace devserver::kit
