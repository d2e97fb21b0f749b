#pragma once
// Bases of the wire records: every endpoint is a request record (path, method, headers, fields)
// and a result record (the common envelope plus one `data` member).
//
// The records are shared with the reference backend, so this layer knows nothing of the client:
// the server address, the stored token and the common headers come from ClientEnvironment(),
// which the client's transport (backend/PlarixNet.h) fills in.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/protocol/Fields.h"
#include "backend/protocol/LenientReader.h"

namespace PlarixApi {

enum class RquestMod { None = 0, Post = 1, Get = 2 };

struct RquestEnvironment {
  std::string (*serverAddress)() = nullptr;
  std::string (*token)() = nullptr;
  NameValueList (*headers)(bool useToken) = nullptr;
  std::string (*chainName)() = nullptr;  // the chain the client runs on ("bsc-testnet", "bsc")
};
// Empty on the server side: there url() is the bare path and no headers are produced.
RquestEnvironment& ClientEnvironment();

class PlarixRquest {
 public:
  virtual ~PlarixRquest() = default;

  // Full address of the endpoint; the base has none.
  virtual std::optional<std::string> url() const { return std::nullopt; }
  virtual RquestMod Mod() const { return RquestMod::None; }
  // The stored bearer token, read again on every call.
  virtual std::string plarixToken() const;
  // The common headers with Authorization (only registration goes without).
  virtual NameValueList headers() const;
  // The record's fields as name/value texts, in wire order; none for the base.
  virtual NameValueList datas() const { return {}; }
  // The body of a JSON post; none for every other record.
  virtual std::optional<std::string> Json() const { return std::nullopt; }
  // A member of the answer's top level that holds a secret although its name does not say
  // "token" (the game token in the `data` of a game start); the client masks it in its log.
  virtual std::string_view secretAnswerMember() const { return {}; }

  // The answer read as T, leniently (ReadRecord): nullptr only when it is no JSON object.
  template <class T>
  std::shared_ptr<T> ParseResult(std::string_view text, ReadReport* report = nullptr) const {
    return ReadRecord<T>(text, report);
  }

 protected:
  static NameValueList EnvironmentHeaders(bool useToken);
  static std::string EnvironmentAddress();

 public:
  // The client's chain name; "" on the server side.
  static std::string EnvironmentChain();
};

// Base of the concrete request records. Self declares `static constexpr std::string_view Path`,
// `using Result = ...` and its field list.
template <class Self, RquestMod Method>
class RquestRecord : public PlarixRquest {
 public:
  static constexpr RquestMod kMod = Method;
  std::optional<std::string> url() const override {
    return EnvironmentAddress() + std::string(Self::Path);
  }
  RquestMod Mod() const override { return Method; }
  NameValueList datas() const override { return ToFieldList(static_cast<const Self&>(*this)); }
};

// The envelope every answer of the backend carries.
struct PlarixResult {
  std::string code;
  std::string msg;
  bool success = false;
  PLARIX_FIELDS(PlarixResult, code, msg, success)
};

// A result record: the envelope and its one `data` member.
template <class D>
struct ResultOf : PlarixResult {
  using DataType = D;
  D data{};
  PLARIX_FIELDS(ResultOf, code, msg, success, data)
};

}  // namespace PlarixApi
