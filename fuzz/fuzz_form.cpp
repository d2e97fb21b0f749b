// The service's parser of url-encoded forms and queries, and the request records read from the
// pairs. The first byte picks a request record, the rest is the body (or the query after '?').
//
// Beyond "no crash": pairs the parser gives back, encoded as the client encodes them, parse to
// the same pairs; and a request record read from a form survives encoding and reading again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "backend/protocol/Records.h"
#include "devserver/Form.h"

namespace {

using namespace PlarixApi;

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, int(detail.size()), detail.data());
  std::abort();
}

template <class Rq>
void ReadRequest(const NameValueList& pairs) {
  Rq rq;
  if (!FromFieldList(pairs, rq)) return;
  const NameValueList fields = ToFieldList(rq);
  const std::string body = EncodeQuery(fields);
  auto again = devserver::ParseUrlEncoded(body);
  if (!again) Fail("the service refuses the client's encoding of a record", body);
  Rq back;
  if (!FromFieldList(*again, back)) Fail("a record's own fields do not read back", body);
  if (ToFieldList(back) != fields) Fail("a record changed on its way back", body);
}

template <std::size_t... I>
void Dispatch(std::size_t pick, const NameValueList& pairs, std::index_sequence<I...>) {
  ((pick == I ? ReadRequest<std::tuple_element_t<I, AllRquests>>(pairs) : void()), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  auto pairs = devserver::ParseUrlEncoded(body);
  if (!pairs) return 0;

  const std::string encoded = EncodeQuery(*pairs);
  auto again = devserver::ParseUrlEncoded(encoded);
  if (!again || *again != *pairs) Fail("encoded pairs do not parse back", encoded);

  constexpr std::size_t kCount = std::tuple_size_v<AllRquests>;
  Dispatch(data[0] % kCount, *pairs, std::make_index_sequence<kCount>{});
  return 0;
}
