/*
 * Loads a deployment's contract addresses from JSON and asks the chain's node about token owners,
 * token levels, receipts and block numbers. Requests pass through Call, which sorts a reply into a
 * text result (ok), an object or null kept in `object`, or an error with a revert flag; the public
 * methods turn that into their own result types. OwnerOf and LevelOf build call data from Selector
 * and TokenIdWord and send it with EthCall. LevelOf then feeds the reply through AbiString,
 * MetadataOfDataUri and LevelOfMetadata, and ends with nothing as soon as one step yields nothing.
 * Calls share just the address and the time-out, which the methods leave unchanged.
 */
#include "devserver/ChainClient.h"

#include <httplib.h>

#include <charconv>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "devserver/Crypto.h"

namespace devserver {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The length test comes first so that the indexed reads and `begin() + 2` stay inside the string.
// Either letter case passes; a mixed-case checksum is not verified.
bool IsAddress(const std::string& a) {
  return a.size() == 42 && a[0] == '0' && (a[1] == 'x' || a[1] == 'X') &&
         std::all_of(a.begin() + 2, a.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// "0x" and the first four bytes of Keccak-256 of a function's signature.
std::string Selector(std::string_view signature) {
  // The signature must be in canonical ABI form, with no spaces or parameter names, because each
  // character changes the hash. "ownerOf(uint256)" gives "0x6352211e".
  const Hash32 h = Keccak256(signature);
  return "0x" + ToHex(std::string_view(reinterpret_cast<const char*>(h.data()), 4));
}

// The string an ABI-encoded `string` return value holds; nothing for malformed data.
std::optional<std::string> AbiString(std::string_view hex) {
  if (hex.starts_with("0x")) hex.remove_prefix(2);
  auto bytes = FromHex(hex);
  // Even an empty string takes two 32-byte words, the offset and the length.
  if (!bytes || bytes->size() < 64) return std::nullopt;
  auto word = [&](std::size_t at) -> std::optional<std::size_t> {
    if (at + 32 > bytes->size()) return std::nullopt;
    // Offsets and lengths this large are not real; the leading bytes must be zero.
    for (std::size_t i = at; i < at + 24; ++i)
      if ((*bytes)[i] != 0) return std::nullopt;
    // The word is big-endian, so each step shifts in one more low byte: a word ending in 01 02
    // gives 1 * 256 + 2 = 258.
    std::size_t v = 0;
    for (std::size_t i = at + 24; i < at + 32; ++i) v = (v << 8) | std::uint8_t((*bytes)[i]);
    return v;
  };
  // The first word says where the length word stands, and the text follows that. With offset 32
  // and length 5 the text is bytes 64 to 68; the padding after it is ignored.
  auto offset = word(0);
  if (!offset) return std::nullopt;
  auto length = word(*offset);
  if (!length || *offset + 32 + *length > bytes->size()) return std::nullopt;
  return bytes->substr(*offset + 32, *length);
}

}  // namespace

std::optional<ChainDeployment> ChainDeployment::LoadFile(const std::string& path,
                                                         std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "chain: cannot read the deployment file " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  // The `false` turns parse exceptions off: bad JSON comes back as a discarded value, which fails
  // the is_object test like an array would.
  auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object()) {
    error = "chain: " + path + " is not a JSON object";
    return std::nullopt;
  }
  ChainDeployment d;
  try {
    // A missing member takes the default given here, while one of the wrong type throws and is
    // reported by the catch below.
    d.rpc = j.value("rpc", "");
    d.chainId = j.value("chainId", std::int64_t(0));
    d.VRT = j.value("VRT", "");
    // The two accounts are lowered here, but VRT and the collection addresses keep the file's
    // letter case. Lower them before comparing with OwnerOf or Log addresses, which are lower
    // case.
    d.payee = Lower(j.value("payee", ""));
    d.payer = Lower(j.value("payer", ""));
    using Member = std::pair<const char*, std::vector<std::string>*>;
    for (const auto& [name, list] :
         {Member{"KLN", &d.KLN}, Member{"QPL", &d.QPL}, Member{"QPLC", &d.QPLC}}) {
      if (j.contains(name)) *list = j[name].get<std::vector<std::string>>();
    }
  } catch (const nlohmann::json::exception&) {
    error = "chain: " + path + " has a member of the wrong type";
    return std::nullopt;
  }
  // VRT, payee and payer may be empty, but a value that is present must be a well-formed address.
  // One bad entry in a collection list rejects the whole file.
  bool ok = (d.VRT.empty() || IsAddress(d.VRT)) && (d.payee.empty() || IsAddress(d.payee)) &&
            (d.payer.empty() || IsAddress(d.payer));
  for (const auto* list : {&d.KLN, &d.QPL, &d.QPLC})
    ok = ok && std::all_of(list->begin(), list->end(), IsAddress);
  if (!ok || d.KLN.empty()) {
    error = "chain: " + path + " lacks the character collection or has a malformed address";
    return std::nullopt;
  }
  return d;
}

std::vector<std::string> ChainDeployment::Addresses(std::string_view symbol) const {
  if (symbol == "VRT") return VRT.empty() ? std::vector<std::string>{} : std::vector{VRT};
  if (symbol == "KLN") return KLN;
  if (symbol == "QPL") return QPL;
  if (symbol == "QPLC") return QPLC;
  // An unknown symbol gives the same empty list as a token the deployment file leaves out.
  return {};
}

std::optional<std::string> TokenIdWord(std::string_view decimal) {
  // 2^256 - 1 has 78 decimal digits, so longer input is refused early; leading zeros count towards
  // that limit. Values of 78 digits that are still too large are caught by the final carry.
  if (decimal.empty() || decimal.size() > 78) return std::nullopt;
  // Base-256 digits, most significant first, built by multiply-and-add.
  std::vector<std::uint8_t> value(32, 0);
  for (char ch : decimal) {
    if (ch < '0' || ch > '9') return std::nullopt;
    // Each digit multiplies the whole number by ten and adds itself, starting at the last byte.
    // For "258" the last byte goes 2, 25, then 25 * 10 + 8 = 258, which leaves 2 and carries 1
    // into the byte before it.
    unsigned carry = unsigned(ch - '0');
    for (std::size_t i = value.size(); i-- > 0;) {
      const unsigned v = value[i] * 10u + carry;
      value[i] = std::uint8_t(v & 0xff);
      carry = v >> 8;
    }
    if (carry) return std::nullopt;  // 2^256 or more
  }
  return ToHex(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
}

std::optional<std::string> LevelOfMetadata(std::string_view json) {
  auto j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object() || !j.contains("attributes") || !j["attributes"].is_array())
    return std::nullopt;
  for (const auto& a : j["attributes"]) {
    // The game reads the first trait named exactly "level".
    if (a.is_object() && a.value("trait_type", nlohmann::json()) == "level") {
      // The first "level" trait decides: if its value is missing or not a string, the search ends
      // with nothing instead of trying later traits.
      if (!a.contains("value") || !a["value"].is_string()) return std::nullopt;
      return Lower(a["value"].get<std::string>());
    }
  }
  return std::nullopt;
}

std::optional<std::string> MetadataOfDataUri(std::string_view uri) {
  constexpr std::string_view kPrefix = "data:application/json";
  if (!uri.starts_with(kPrefix)) return std::nullopt;
  uri.remove_prefix(kPrefix.size());
  const auto comma = uri.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  // What stands between the media type and the comma picks the decoding: ";base64" is decoded,
  // while nothing or other parameters such as ";charset=utf-8" mean plain text. Text that does not
  // begin with ";" belongs to a longer media type that merely shares the prefix, and is refused.
  const std::string_view params = uri.substr(0, comma);
  const std::string_view body = uri.substr(comma + 1);
  if (params.ends_with(";base64")) return Base64Decode(body);
  if (params.empty() || params.starts_with(";")) return std::string(body);
  return std::nullopt;
}

ChainClient::ChainClient(std::string rpcUrl, std::chrono::milliseconds timeout)
    : url_(std::move(rpcUrl)), timeout_(timeout) {}

// The answer has three shapes: `ok` with text in `result`, not `ok` with an object or null in
// `object`, or not `ok` with just `error`. Callers that expect text can test `ok` alone; ReceiptOf
// has to look at `object`.
ChainClient::Answer ChainClient::Call(const std::string& method,
                                      const std::string& paramsJson) const {
  Answer a;
  const auto scheme = url_.find("://");
  if (scheme == std::string::npos) {
    a.error = "the chain address is not a URL";
    return a;
  }
  const auto pathAt = url_.find('/', scheme + 3);
  const std::string origin = url_.substr(0, pathAt);
  const std::string path = pathAt == std::string::npos ? "/" : url_.substr(pathAt);
  // One client per call: calls come from several worker threads at once.
  httplib::Client http(origin);
  // The HTTP library takes seconds and microseconds: 2500 ms becomes 2 and 500000. The limit
  // applies to connecting, reading and writing separately, so one call can last longer than a
  // single time-out.
  const auto seconds = timeout_.count() / 1000;
  const auto micros = (timeout_.count() % 1000) * 1000;
  http.set_connection_timeout(seconds, micros);
  http.set_read_timeout(seconds, micros);
  http.set_write_timeout(seconds, micros);
  // Both parts are pasted in unescaped, so `method` must be a plain name and `paramsJson` finished
  // JSON text.
  const std::string body =
      R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + paramsJson + "}";
  auto res = http.Post(path, body, "application/json");
  if (!res) {
    a.error = "the chain did not answer (" + httplib::to_string(res.error()) + ")";
    return a;
  }
  if (res->status != 200) {
    a.error = "the chain answered HTTP " + std::to_string(res->status);
    return a;
  }
  auto j = nlohmann::json::parse(res->body, nullptr, false);
  if (!j.is_object()) {
    a.error = "the chain's answer is not JSON-RPC";
    return a;
  }
  if (j.contains("error")) {
    const auto& e = j["error"];
    const std::string message = e.is_object() ? e.value("message", "") : "";
    // Nodes such as Geth report a reverted call with code 3; the search in the message covers
    // nodes that use another code.
    const bool code3 = e.is_object() && e.value("code", 0) == 3;
    a.reverted = code3 || message.find("revert") != std::string::npos;
    a.error = "the chain refused the call: " + message.substr(0, 120);
    return a;
  }
  if (j.contains("result") && (j["result"].is_object() || j["result"].is_null())) {
    // An object (a receipt) or null (nothing yet): kept whole for the caller.
    a.object = j["result"];
    // `ok` stays false here. An object leaves `error` empty and null sets the marker kNullResult,
    // which is how ReceiptOf tells both from a real failure.
    a.error = j["result"].is_null() ? kNullResult : "";
    return a;
  }
  if (!j.contains("result") || !j["result"].is_string()) {
    a.error = "the chain's answer has no result";
    return a;
  }
  a.ok = true;
  a.result = j["result"].get<std::string>();
  return a;
}

ChainClient::Answer ChainClient::EthCall(const std::string& to, const std::string& data) const {
  nlohmann::json params = nlohmann::json::array({{{"to", to}, {"data", data}}, "latest"});
  return Call("eth_call", params.dump());
}

ChainClient::Owner ChainClient::OwnerOf(const std::string& contract,
                                        const std::string& tokenIdDecimal) const {
  Owner out;
  const auto word = TokenIdWord(tokenIdDecimal);
  if (!word || !IsAddress(contract)) {
    out.answered = true;  // no such token can exist
    return out;
  }
  const Answer a = EthCall(contract, Selector("ownerOf(uint256)") + *word);
  if (!a.ok) {
    // A revert is the contract's own reply that the token does not exist, so it counts as
    // answered; a transport or node failure does not.
    out.answered = a.reverted;
    if (!a.reverted) out.error = a.error;
    return out;
  }
  out.answered = true;
  std::string hex = a.result.starts_with("0x") ? a.result.substr(2) : a.result;
  // Exactly one 32-byte word is accepted. A bare "0x", which nodes return when no contract lives
  // at the address, ends here as unanswered.
  if (hex.size() != 64 || !FromHex(hex)) {
    out.answered = false;
    out.error = "the chain's ownerOf answer is not an address";
    return out;
  }
  // An address fills the last 20 bytes of the word, so the 24 digits of left padding are skipped
  // and 40 remain.
  std::string owner = "0x" + Lower(hex.substr(24));
  // The zero address owns nothing: some collections answer it for a burnt token.
  if (owner != "0x" + std::string(40, '0')) out.owner = std::move(owner);
  return out;
}

// Every failure gives the same empty result, so a caller cannot tell a silent node from a token
// without a level.
std::optional<std::string> ChainClient::LevelOf(const std::string& contract,
                                                const std::string& tokenIdDecimal) const {
  const auto word = TokenIdWord(tokenIdDecimal);
  if (!word || !IsAddress(contract)) return std::nullopt;
  const Answer a = EthCall(contract, Selector("tokenURI(uint256)") + *word);
  if (!a.ok) return std::nullopt;
  const auto uri = AbiString(a.result);
  if (!uri) return std::nullopt;
  const auto metadata = MetadataOfDataUri(*uri);
  if (!metadata) return std::nullopt;
  return LevelOfMetadata(*metadata);
}

std::optional<std::int64_t> ChainClient::ChainId(std::string& error) const {
  const Answer a = Call("eth_chainId", "[]");
  if (!a.ok) {
    error = a.error;
    return std::nullopt;
  }
  try {
    // Base 16 accepts the "0x" prefix, so "0x61" gives 97. Text without digits or a value out of
    // range throws and becomes the error below.
    return std::stoll(a.result, nullptr, 16);
  } catch (...) {
    error = "the chain's id is not a number";
    return std::nullopt;
  }
}

namespace {

std::optional<std::int64_t> HexNumber(const nlohmann::json& j) {
  if (!j.is_string()) return std::nullopt;
  const std::string text = j.get<std::string>();
  // At most 16 digits may follow "0x", as many as 64 bits hold.
  if (!text.starts_with("0x") || text.size() < 3 || text.size() > 18) return std::nullopt;
  std::int64_t v = 0;
  // from_chars knows no "0x" prefix, hence the two skipped characters. It reports values above the
  // signed 64-bit maximum as an error, and the `end` test refuses trailing characters.
  auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), v, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string HexBody(const std::string& text) {
  return Lower(text.starts_with("0x") ? text.substr(2) : text);
}

}  // namespace

ChainClient::Receipt ChainClient::ReceiptOf(const std::string& hash) const {
  Receipt out;
  // The wanted reply is an object or null, so the usual meaning of `ok` is turned round: a text
  // result is the failure here.
  const Answer a = Call("eth_getTransactionReceipt", nlohmann::json::array({hash}).dump());
  if (a.ok) {
    out.error = "the chain's receipt is not an object";
    return out;  // a string result is no receipt
  }
  if (!a.error.empty() && a.error != kNullResult) {
    out.error = a.error;
    return out;
  }
  out.answered = true;
  if (!a.object || a.object->is_null()) return out;  // not mined (yet)
  const auto& r = *a.object;
  const auto status = r.contains("status") ? HexNumber(r["status"]) : std::nullopt;
  const auto block = r.contains("blockNumber") ? HexNumber(r["blockNumber"]) : std::nullopt;
  // An incomplete receipt is reported as unanswered, so that it is not mistaken for a transaction
  // that is still pending.
  if (!status || !block || !r.contains("logs") || !r["logs"].is_array()) {
    out.answered = false;
    out.error = "the chain's receipt lacks status, block or logs";
    return out;
  }
  out.found = true;
  out.success = *status == 1;
  out.blockNumber = *block;
  for (const auto& l : r["logs"]) {
    if (!l.is_object() || !l.contains("address") || !l["address"].is_string()) continue;
    Log log;
    log.address = Lower(l["address"].get<std::string>());
    if (l.contains("topics") && l["topics"].is_array())
      for (const auto& t : l["topics"])
        if (t.is_string()) log.topics.push_back(HexBody(t.get<std::string>()));
    if (l.contains("data") && l["data"].is_string())
      log.data = HexBody(l["data"].get<std::string>());
    out.logs.push_back(std::move(log));
  }
  return out;
}

std::optional<std::string> ChainClient::Request(const std::string& method,
                                                const std::string& paramsJson,
                                                std::string& error) const {
  const Answer a = Call(method, paramsJson);
  if (!a.ok) {
    // An object result is not `ok` yet carries no error text, so a reason is supplied here.
    error = a.error.empty() ? "the chain's answer is not a text" : a.error;
    return std::nullopt;
  }
  return a.result;
}

std::optional<std::int64_t> ChainClient::BlockNumber(std::string& error) const {
  const Answer a = Call("eth_blockNumber", "[]");
  if (!a.ok) {
    error = a.error;
    return std::nullopt;
  }
  auto n = HexNumber(nlohmann::json(a.result));
  if (!n) error = "the chain's block number is not a number";
  return n;
}

}  // namespace devserver
