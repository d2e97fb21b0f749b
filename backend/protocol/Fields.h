#pragma once
// One field list per wire record drives everything that crosses the wire: JSON writing, JSON
// reading, query strings and form bodies. A record declares its list once, in declaration order:
//
//   struct SeasonPageData {
//     int64_t begTime = 0;
//     int64_t endTime = 0;
//     int64_t id = 0;
//     PLARIX_FIELDS(SeasonPageData, begTime, endTime, id)
//   };
//
// The member's identifier is its wire name. Reading never throws. The strict reader fails on a
// text that is not JSON or a member whose JSON type does not fit its field (nullptr / false);
// the lenient one (ReadRecord) leaves such a member out and keeps the rest.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/protocol/BoundedJson.h"

namespace PlarixApi {

using OrderedJson = nlohmann::ordered_json;
// Ordered name/value pairs: headers, query parameters, form fields.
using NameValueList = std::vector<std::pair<std::string, std::string>>;

template <class C, class M>
struct Field {
  std::string_view name;
  M C::*member;
};

template <class T>
concept WireRecord = requires {
  std::decay_t<T>::Fields();
};

// Calls f(name, member) for every field of `record`, in wire order.
template <class T, class F>
void ForEachField(T& record, F&& f) {
  std::apply([&](const auto&... field) { (f(field.name, record.*(field.member)), ...); },
             std::decay_t<T>::Fields());
}

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class V, class C, class A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
constexpr bool IsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Stores a whole number read from JSON in an integer field; false when it is out of the field's
// range, so nothing wraps.
template <class V, class T>
bool StoreInteger(V v, T& out) {
  if (!std::in_range<T>(v)) return false;
  out = static_cast<T>(v);
  return true;
}

}  // namespace detail

// ---- JSON writing ----

template <class T>
OrderedJson ToJson(const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || detail::IsInteger<T> ||
                std::is_floating_point_v<T>) {
    return OrderedJson(value);
  } else if constexpr (detail::IsOptional<T>::value) {
    return value ? ToJson(*value) : OrderedJson(nullptr);
  } else if constexpr (detail::IsVector<T>::value) {
    OrderedJson out = OrderedJson::array();
    for (const auto& item : value) out.push_back(ToJson(item));
    return out;
  } else if constexpr (detail::IsStringMap<T>::value) {
    OrderedJson out = OrderedJson::object();
    for (const auto& [key, item] : value) out[key] = ToJson(item);
    return out;
  } else {
    static_assert(WireRecord<T>, "not a wire type");
    OrderedJson out = OrderedJson::object();
    ForEachField(value, [&](std::string_view name, const auto& member) {
      out[std::string(name)] = ToJson(member);
    });
    return out;
  }
}

// Compact JSON: no whitespace, members in wire order, [] and {} for empty lists and maps.
// Invalid UTF-8 in a string is replaced rather than thrown on.
std::string Dump(const OrderedJson& json);

// The same text as Dump(ToJson(value)), appended to `out` straight from the record: no tree, no
// allocation beyond the growth of `out`. Answers of a busy server are written this way.
//
// A string is quoted and escaped as Dump does: \" \\ \b \f \n \r \t, other control
// characters as \u00xx, everything else as is; each invalid UTF-8 sequence (its longest valid
// prefix, or a lone byte that can start none) becomes U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);
// A floating-point number as Dump writes it (rare on the wire: not worth a writer of its own).
void AppendJsonFloat(std::string& out, double value);

template <class T>
void AppendJson(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    AppendJsonString(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (detail::IsInteger<T>) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
  } else if constexpr (std::is_floating_point_v<T>) {
    AppendJsonFloat(out, double(value));
  } else if constexpr (detail::IsOptional<T>::value) {
    if (value)
      AppendJson(out, *value);
    else
      out += "null";
  } else if constexpr (detail::IsVector<T>::value) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : value) {
      if (!first) out.push_back(',');
      first = false;
      AppendJson(out, item);
    }
    out.push_back(']');
  } else if constexpr (detail::IsStringMap<T>::value) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, item] : value) {
      if (!first) out.push_back(',');
      first = false;
      AppendJsonString(out, key);
      out.push_back(':');
      AppendJson(out, item);
    }
    out.push_back('}');
  } else {
    static_assert(WireRecord<T>, "not a wire type");
    out.push_back('{');
    bool first = true;
    ForEachField(value, [&](std::string_view name, const auto& member) {
      if (!first) out.push_back(',');
      first = false;
      // Wire names are identifiers: nothing to escape.
      out.push_back('"');
      out.append(name);
      out += "\":";
      AppendJson(out, member);
    });
    out.push_back('}');
  }
}

template <class T>
std::string WriteJson(const T& value) {
  std::string out;
  AppendJson(out, value);
  return out;
}

// ---- JSON reading ----

// Reading parses into nlohmann::json, whose objects are maps: a member is found in logarithmic
// time, where the ordered kind searches linearly (quadratic for a large answer). Order matters
// only when writing.
using ReadJson = nlohmann::json;

// What the lenient reader (ReadRecord, backend/protocol/LenientReader.h) left out: the paths of
// the members that could not be read ("data.list[2].count"), the first kMaxNamed of them, and
// how many there were.
struct ReadReport {
  static constexpr size_t kMaxNamed = 16;
  std::vector<std::string> skipped;
  size_t skippedCount = 0;
};

// Reads `json` (either JSON kind) into `out`, strictly. A null or missing member keeps the
// field's default; members the record lacks are skipped. Returns false when a member's JSON
// type does not fit its field (including integers out of range and numbers beyond the range of
// a floating-point field); `out` may then be partly filled.
template <class Json, class T>
bool FromJson(const Json& json, T& out) {
  if (json.is_null()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!json.is_string()) return false;
    out = json.template get_ref<const std::string&>();
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!json.is_boolean()) return false;
    out = json.template get<bool>();
    return true;
  } else if constexpr (detail::IsInteger<T>) {
    if (json.is_number_unsigned()) return detail::StoreInteger(json.template get<uint64_t>(), out);
    if (!json.is_number_integer()) return false;
    return detail::StoreInteger(json.template get<int64_t>(), out);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!json.is_number()) return false;
    const T v = json.template get<T>();
    // Infinity is written as null and would not read back.
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
  } else if constexpr (detail::IsOptional<T>::value) {
    typename T::value_type inner{};
    if (!FromJson(json, inner)) return false;
    out = std::move(inner);
    return true;
  } else if constexpr (detail::IsVector<T>::value) {
    if (!json.is_array()) return false;
    T items;
    items.reserve(json.size());
    for (const auto& element : json) {
      typename T::value_type item{};
      if (!FromJson(element, item)) return false;
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return true;
  } else if constexpr (detail::IsStringMap<T>::value) {
    if (!json.is_object()) return false;
    T items;
    for (const auto& [key, element] : json.items()) {
      typename T::mapped_type item{};
      if (!FromJson(element, item)) return false;
      // Keys of a map-backed object come in order: the hint makes each insert constant.
      items.emplace_hint(items.end(), key, std::move(item));
    }
    out = std::move(items);
    return true;
  } else {
    static_assert(WireRecord<T>, "not a wire type");
    if (!json.is_object()) return false;
    bool ok = true;
    ForEachField(out, [&](std::string_view name, auto& member) {
      if (!ok) return;
      const auto it = json.find(std::string(name));
      if (it != json.end()) ok = FromJson(*it, member);
    });
    return ok;
  }
}

// Parses a JSON text (must be an object); nothing when it is not JSON, not an object or nested
// deeper than boundedjson::kMaxJsonDepth.
std::optional<ReadJson> ParseJsonObject(std::string_view text);

// Parses a JSON text (must be an object) into a new T, strictly; nullptr when it is not JSON or
// does not fit T.
template <class T>
std::shared_ptr<T> ParseRecord(std::string_view text) {
  const auto json = ParseJsonObject(text);
  if (!json) return nullptr;
  auto out = std::make_shared<T>();
  if (!FromJson(*json, *out)) return nullptr;
  return out;
}

// ---- Field texts (query strings, form bodies) ----

// A field's value as text: a string unchanged, an integer in plain decimal, a bool as
// true/false, anything else (lists, maps, nested records) as its compact JSON.
template <class T>
std::string ToText(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (detail::IsInteger<T>) {
    return std::to_string(value);
  } else if constexpr (detail::IsOptional<T>::value) {
    return value ? ToText(*value) : std::string();
  } else {
    return WriteJson(value);
  }
}

// The reverse of ToText, for the side that receives a query or a form. Integers must be plain
// decimal filling the whole text; an empty text keeps a number's default.
template <class T>
bool FromText(std::string_view text, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    out = std::string(text);
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (text == "true" || text == "1") {
      out = true;
    } else if (text == "false" || text == "0" || text.empty()) {
      out = false;
    } else {
      return false;
    }
    return true;
  } else if constexpr (detail::IsInteger<T>) {
    if (text.empty()) return true;
    T v{};
    const auto* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, v);
    if (res.ec != std::errc() || res.ptr != end) return false;
    out = v;
    return true;
  } else if constexpr (detail::IsOptional<T>::value) {
    typename T::value_type inner{};
    if (!FromText(text, inner)) return false;
    out = std::move(inner);
    return true;
  } else {
    if (text.empty()) return true;
    const auto json = boundedjson::Parse<ReadJson>(text);
    if (!json) return false;
    return FromJson(*json, out);
  }
}

// The record's fields as ordered name/value texts; a record without fields gives an empty list.
template <class T>
NameValueList ToFieldList(const T& record) {
  NameValueList out;
  ForEachField(record, [&](std::string_view name, const auto& member) {
    out.emplace_back(std::string(name), ToText(member));
  });
  return out;
}

// Fills the record's fields from name/value pairs (a parsed query or form). Pairs the record
// lacks are skipped, fields without a pair keep their value; false when a value does not fit.
template <class T>
bool FromFieldList(const NameValueList& pairs, T& record) {
  bool ok = true;
  ForEachField(record, [&](std::string_view name, auto& member) {
    if (!ok) return;
    for (const auto& [key, value] : pairs) {
      if (key == name) {
        ok = FromText(value, member);
        return;
      }
    }
  });
  return ok;
}

// Percent-encodes every byte outside letters, digits and -._~ (upper-case hex digits).
std::string PercentEncode(std::string_view text);
// name=value pairs joined by '&', names and values percent-encoded; "" for an empty list.
std::string EncodeQuery(const NameValueList& pairs);

}  // namespace PlarixApi

// ---- The field-list macro ----

#define PLARIX_FE_1(F, a) F(a)
#define PLARIX_FE_2(F, a, ...) F(a), PLARIX_FE_1(F, __VA_ARGS__)
#define PLARIX_FE_3(F, a, ...) F(a), PLARIX_FE_2(F, __VA_ARGS__)
#define PLARIX_FE_4(F, a, ...) F(a), PLARIX_FE_3(F, __VA_ARGS__)
#define PLARIX_FE_5(F, a, ...) F(a), PLARIX_FE_4(F, __VA_ARGS__)
#define PLARIX_FE_6(F, a, ...) F(a), PLARIX_FE_5(F, __VA_ARGS__)
#define PLARIX_FE_7(F, a, ...) F(a), PLARIX_FE_6(F, __VA_ARGS__)
#define PLARIX_FE_8(F, a, ...) F(a), PLARIX_FE_7(F, __VA_ARGS__)
#define PLARIX_FE_9(F, a, ...) F(a), PLARIX_FE_8(F, __VA_ARGS__)
#define PLARIX_FE_10(F, a, ...) F(a), PLARIX_FE_9(F, __VA_ARGS__)
#define PLARIX_FE_11(F, a, ...) F(a), PLARIX_FE_10(F, __VA_ARGS__)
#define PLARIX_FE_12(F, a, ...) F(a), PLARIX_FE_11(F, __VA_ARGS__)
#define PLARIX_FE_13(F, a, ...) F(a), PLARIX_FE_12(F, __VA_ARGS__)
#define PLARIX_FE_14(F, a, ...) F(a), PLARIX_FE_13(F, __VA_ARGS__)
#define PLARIX_FE_15(F, a, ...) F(a), PLARIX_FE_14(F, __VA_ARGS__)
#define PLARIX_FE_16(F, a, ...) F(a), PLARIX_FE_15(F, __VA_ARGS__)
#define PLARIX_FE_17(F, a, ...) F(a), PLARIX_FE_16(F, __VA_ARGS__)
#define PLARIX_FE_18(F, a, ...) F(a), PLARIX_FE_17(F, __VA_ARGS__)
#define PLARIX_FE_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, \
                       _18, NAME, ...)                                                             \
  NAME
#define PLARIX_FOR_EACH(F, ...)                                                                \
  PLARIX_FE_PICK(__VA_ARGS__, PLARIX_FE_18, PLARIX_FE_17, PLARIX_FE_16, PLARIX_FE_15,          \
                 PLARIX_FE_14, PLARIX_FE_13, PLARIX_FE_12, PLARIX_FE_11, PLARIX_FE_10,         \
                 PLARIX_FE_9, PLARIX_FE_8, PLARIX_FE_7, PLARIX_FE_6, PLARIX_FE_5, PLARIX_FE_4, \
                 PLARIX_FE_3, PLARIX_FE_2, PLARIX_FE_1)                                        \
  (F, __VA_ARGS__)

#define PLARIX_FIELD_ENTRY(m)                                                      \
  ::PlarixApi::Field<PlarixSelf_, std::remove_cvref_t<decltype(PlarixSelf_::m)>> { \
#m, &PlarixSelf_::m                                                            \
  }

// The record's field list, in wire order. Must name the members in declaration order (the
// protocol tests check every record for this).
#define PLARIX_FIELDS(T, ...)                                                 \
  static constexpr auto Fields() {                                            \
    using PlarixSelf_ = T;                                                    \
    return std::make_tuple(PLARIX_FOR_EACH(PLARIX_FIELD_ENTRY, __VA_ARGS__)); \
  }

#define PLARIX_NO_FIELDS           \
  static constexpr auto Fields() { \
    return std::tuple<>{};         \
  }
