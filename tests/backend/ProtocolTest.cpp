// The wire records and their one field list: order, JSON both ways, query and form texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "backend/protocol/Records.h"

namespace {

using namespace PlarixApi;

// The field list must name the members in declaration order, or the wire order silently
// differs from the record's layout (and from the table it was written from).
template <class T>
void ExpectFieldsInDeclarationOrder() {
  T record{};
  const auto* base = reinterpret_cast<const char*>(&record);
  // Starting below zero lets the first member sit at offset 0. The strict comparison also catches
  // a member listed twice.
  long previous = -1;
  std::set<std::string> names;
  ForEachField(record, [&](std::string_view name, const auto& member) {
    const long offset = reinterpret_cast<const char*>(&member) - base;
    EXPECT_GT(offset, previous) << typeid(T).name() << "." << name << " is out of order";
    // Moves on even after a failure, so one misplaced member is reported once: offsets 0, 64, 32,
    // 96 fail only at 32.
    previous = offset;
    // Two different members can pass the offset check and still share one wire name; insert then
    // returns false.
    EXPECT_TRUE(names.insert(std::string(name)).second) << typeid(T).name() << "." << name;
  });
}

// The pointer serves only to deduce the types in the tuple. Callers pass a null one, so no tuple
// is built and nothing is read through it.
template <class... T>
void ExpectAllInOrder(std::tuple<T...>*) {
  (ExpectFieldsInDeclarationOrder<T>(), ...);
}

// Reaches the answer types through their requests, so a request added to the tuple brings its
// Result into the check as well.
template <class... T>
void ExpectResultsInOrder(std::tuple<T...>*) {
  (ExpectFieldsInDeclarationOrder<typename T::Result>(), ...);
}

TEST(WireRecords, FieldListsFollowDeclarationOrder) {
  ExpectAllInOrder(static_cast<AllRquests*>(nullptr));
  ExpectAllInOrder(static_cast<AllDataRecords*>(nullptr));
  ExpectResultsInOrder(static_cast<AllRquests*>(nullptr));
}

TEST(WireRecords, ResultEnvelopeComesFirstThenData) {
  NameValueList names = ToFieldList(SeasonUserScoreTopResult{});
  // The count has to hold before names[3] is read.
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0].first, "code");
  EXPECT_EQ(names[1].first, "msg");
  EXPECT_EQ(names[2].first, "success");
  EXPECT_EQ(names[3].first, "data");
}

// Members the record lacks, such as "extra", are passed over. "Title" differs from title only in
// case and holds a number, which does not fit a dictionary, so matching names without regard to
// case would refuse the whole text.
TEST(JsonReading, NestedListsAndDictionariesByExactName) {
  const auto result = ParseRecord<StoreItemsListResult>(R"({
    "code": "0", "msg": "ok", "success": true, "extra": {"deep": [1, 2]},
    "data": {"count": 2, "list": [
      {"propsId": 20001, "title": {"en": "Rocket", "fr": "Fusée"}, "Title": 5,
       "prices": [{"quantity": 1, "asset": "VRT", "amount": "1.5", "payee": {"bsc": "0xabc"}}]},
      {"propsId": 9000000000, "title": {"zh": "x"}, "description": null}
    ]}})");
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->success);
  ASSERT_EQ(result->data.list.size(), 2u);
  const auto& rocket = result->data.list[0];
  EXPECT_EQ(rocket.propsId, 20001);
  EXPECT_EQ(rocket.title.at("en"), "Rocket");
  EXPECT_EQ(rocket.title.at("fr"), "Fusée");
  ASSERT_EQ(rocket.prices.size(), 1u);
  EXPECT_EQ(rocket.prices[0].amount, "1.5");
  EXPECT_EQ(rocket.prices[0].payee.at("bsc"), "0xabc");
  EXPECT_EQ(rocket.prices[0].type, "");  // missing member keeps its default
  const auto& second = result->data.list[1];
  EXPECT_EQ(second.propsId, 9000000000LL);  // 64-bit member
  EXPECT_EQ(second.title.count("en"), 0u);  // read without the "en" entry
  EXPECT_TRUE(second.description.empty());  // null keeps the default
  EXPECT_TRUE(second.prices.empty());
}

// A null where a record is expected counts as a missing member, not as a misfit, so the code and
// message of a refusal still get through.
TEST(JsonReading, ErrorAnswerWithNullDataKeepsDefaults) {
  const auto result = ParseRecord<SeasonCurrentResult>(
      R"({"code":"PG064","msg":"no","success":false,"data":null})");
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->code, "PG064");
  EXPECT_EQ(result->data.id, 0);
}

// The strict reader is all or nothing: a single misfit, even a begTime inside a list element,
// gives a null result though the rest would fit. 2147483648 is one more than a signed 32-bit
// integer holds.
TEST(JsonReading, TextsThatDoNotFitGiveNothing) {
  const char* cases[] = {
      "",
      "not json",
      "<html>busy</html>",
      R"([{"code":"0"}])",                                      // not an object
      R"({"code":"0","success":"yes"})",                        // string for a bool
      R"({"code":0})",                                          // number for a string
      R"({"success":true,"data":{"count":2147483648}})",        // beyond 32 bits
      R"({"success":true,"data":{"count":1.5}})",               // fraction for an integer
      R"({"success":true,"data":{"count":1,"list":{"a":1}}})",  // object for a list
      R"({"success":true,"data":{"count":1,"list":[{"begTime":"x"}]}})",
      R"({"code":"0","msg":"ok","success":true)",  // truncated
  };
  for (const char* text : cases) {
    EXPECT_EQ(ParseRecord<SeasonPageListResult>(text), nullptr) << text;
  }
  // The JSON parser takes a NUL byte for the end of the text; JSON has none, so this is no JSON.
  const std::string cut = std::string(R"({"success":true})") + '\0' + R"(,"data":{"count":1}})";
  // What stands before the NUL is a complete object by itself. Read that far only, it would pass
  // for an answer that merely lacks its data.
  EXPECT_EQ(ParseRecord<SeasonPageListResult>(cut), nullptr);
  EXPECT_EQ(ReadRecord<SeasonPageListResult>(cut), nullptr);
}

// Copying or writing a parsed value recurses once a level, so outside text nested deeper than
// anything we read is refused as it is parsed; text just within the bound reads.
TEST(JsonReading, NestingPastTheBoundIsNoJson) {
  // The outer object is one level and the arrays make up the rest: nested(3) is {"data":[[]]}.
  // depth must be at least 1, as depth - 1 becomes a string length.
  auto nested = [](int depth) {
    return R"({"data":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(ParseJsonObject(nested(boundedjson::kMaxJsonDepth)));
  EXPECT_FALSE(ParseJsonObject(nested(boundedjson::kMaxJsonDepth + 1)));
  EXPECT_FALSE(ParseJsonObject(nested(200000)));
  SeasonCurrentResult out;
  // FromText, which fills a record the caller owns, must keep the same bound as ParseJsonObject.
  EXPECT_FALSE(FromText(nested(200000), out));
}

// The lenient reader of answers: each member that does not fit costs only itself and is named;
// what it reads over (members the record lacks) is not.
TEST(LenientReading, EachMisfitIsLeftOutAndNamed) {
  struct Case {
    const char* label;
    const char* text;
    // Paths to the members left out, in the order they are met: names joined by dots, list
    // elements by their index in the text.
    std::vector<std::string> skipped;
  };
  // In the third row the list has four elements. The first loses its fractional id but stays, the
  // second and fourth are no objects and are dropped. The paths count positions in the text, so
  // data.list[3] is named although only two records remain.
  const std::vector<Case> cases = {
      {"fits", R"({"success":true,"data":{"count":2,"list":[{"id":1},null,{"id":3}]}})", {}},
      {"unknown members of any shape",
       R"({"x":{"list":[{"id":"no"}]},"success":true,"y":[[1],
       {"count":"no"}],"data":{"count":2,"z":null,"list":[{"id":1},null,{"id":3,"w":[]}]}})",
       {}},
      {"misfits at each level",
       R"({"success":"yes","data":{"count":2147483648,"list":[{"id":1.5,"begTime":5},
       "row",{"id":3},[{"id":4}]]}})",
       {"success", "data.count", "data.list[0].id", "data.list[1]", "data.list[3]"}},
      {"list given as an object",
       R"({"success":true,"data":{"count":2,"list":{"id":1}}})",
       {"data.list"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReadReport report;
    const auto r = ReadRecord<SeasonPageListResult>(c.text, &report);
    // Misfits alone do not give a null result here, unlike with ParseRecord.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(report.skipped, c.skipped);
    EXPECT_EQ(report.skippedCount, c.skipped.size());
    // What fits is kept whatever stood beside it.
    if (c.skipped.empty()) {
      // The rows without misfits carry the same values, so one set of checks serves both. count is
      // 2 beside three elements because it is taken as sent, not worked out from the list.
      EXPECT_TRUE(r->success);
      EXPECT_EQ(r->data.count, 2);
      ASSERT_EQ(r->data.list.size(), 3u);
      EXPECT_EQ(r->data.list[1].id, 0);  // a null element is a default one
      EXPECT_EQ(r->data.list[2].id, 3);
    }
  }
  // Reads the third row again by its index, so the order of the table matters. The first record
  // left has its begTime of 5 without the id, the second is the one with id 3.
  ReadReport misfits;
  const auto r = ReadRecord<SeasonPageListResult>(cases[2].text, &misfits);
  ASSERT_EQ(r->data.list.size(), 2u);
  EXPECT_EQ(r->data.list[0].begTime, 5);
  EXPECT_EQ(r->data.list[1].id, 3);
}

// A number is taken for a text field as the characters it was written with, while a boolean or a
// list is a misfit. So code 0 becomes "0", and the asset given as true is left out and named.
TEST(LenientReading, NumbersInTextFieldsAndDictionaryEntries) {
  ReadReport report;
  const auto r = ReadRecord<StoreItemsListResult>(R"({"code":0,"data":{"list":[
    {"propsId":7,"title":{"en":"Rocket","fr":1.50,"de":["x"],"it":null},
     "prices":[{"amount":-2,"asset":true,"payee":{"bsc":12345678901234567890}}]}]}})",
                                                  &report);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->code, "0");
  const auto& item = r->data.list.at(0);
  // 1.50 keeps its last zero, a null entry stays with an empty text, and the list under "de" costs
  // only that entry.
  EXPECT_EQ(item.title, (Dictionary{{"en", "Rocket"}, {"fr", "1.50"}, {"it", ""}}));
  EXPECT_EQ(item.prices.at(0).amount, "-2");
  // Larger than a signed 64-bit integer and beyond a double's exact range, so the digits survive
  // only if the number is not converted on the way.
  EXPECT_EQ(item.prices.at(0).payee.at("bsc"), "12345678901234567890");
  EXPECT_EQ(report.skipped, (std::vector<std::string>{R"(data.list[0].title["de"])",
                                                      "data.list[0].prices[0].asset"}));
}

// Leniency ends at the text itself: a list or a bare number, a truncated object and a second
// object behind the first are all refused whole.
TEST(LenientReading, TextsThatAreNoObjectGiveNothing) {
  for (const char* text : {"", "not json", "[]", "5", R"({"code":"0")", R"({"code":"0"} {})"}) {
    EXPECT_EQ(ReadRecord<SeasonPageListResult>(text), nullptr) << text;
  }
}

// One step past a limit must refuse the text, not wrap round: -2147483649 cut to 32 bits would
// turn into 2147483647.
TEST(JsonReading, IntegerLimitsOfEachWidth) {
  auto r = ParseRecord<SeasonUserScoreTopResult>(R"({"data":9223372036854775807})");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->data, INT64_MAX);
  EXPECT_EQ(ParseRecord<SeasonUserScoreTopResult>(R"({"data":9223372036854775808})"), nullptr);
  auto g = ParseRecord<GameEndResult>(R"({"data":-2147483648})");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->data, INT32_MIN);
  EXPECT_EQ(ParseRecord<GameEndResult>(R"({"data":-2147483649})"), nullptr);
}

// Members left unset are written out as well, numbers as 0 and lists as [], so the set of names
// does not depend on the run.
TEST(JsonWriting, RunWithoutPropsOrPickUpsWritesEmptyArrays) {
  GameEndRquestData run;
  run.seasonId = "7";
  run.gameToken = "g";
  run.runTime = 61000;
  EXPECT_EQ(WriteJson(run),
            R"({"seasonId":"7","gameToken":"g","props":[],"runTime":61000,"totalAwardsScore":0,)"
            R"("totalScore":0,"distance":0,"distanceScore":0,"awardsCount":0,"blocks":[]})");
}

// The text is compact, and lists keep the order they were filled in: star stays before coin.
// Quote, backslash and newline each become a two-character escape.
TEST(JsonWriting, NestedRecordsInTheirOwnOrderWithEscapes) {
  GameEndRquestData run;
  run.seasonId = "a\"b\\c\n";
  run.props.push_back({"20001", 1500});
  run.blocks.push_back({"003", {{"star", 2}, {"coin", 1}}});
  run.blocks.push_back({"004", {}});
  EXPECT_EQ(
      WriteJson(run),
      R"({"seasonId":"a\"b\\c\n","gameToken":"","props":[{"propsId":"20001","useTime":1500}],)"
      R"("runTime":0,"totalAwardsScore":0,"totalScore":0,"distance":0,"distanceScore":0,)"
      R"("awardsCount":0,"blocks":[{"serial":"003","awards":[{"id":"star","count":2},)"
      R"({"id":"coin","count":1}]},{"serial":"004","awards":[]}]})");
}

TEST(JsonWriting, ReadBackGivesTheSameRecord) {
  StoreOrderResultData order;
  order.payee = {{"bsc", "0x1"}, {"bsc-testnet", "0x2"}};
  order.order.orderId = 42;
  order.order.price = "12.5";
  order.order.createTime = 1700000000000;
  const auto text = WriteJson(order);
  const auto back = ParseRecord<StoreOrderResultData>(text);
  ASSERT_NE(back, nullptr);
  // Comparing the two texts covers all written members at once, without a check for each.
  EXPECT_EQ(WriteJson(*back), text);
  EXPECT_EQ(back->payee.at("bsc-testnet"), "0x2");
}

// The direct writer must give the tree's text byte for byte: answers of the server and of the
// client's own records go through it.
template <class T>
void ExpectSameAsTree(const T& value) {
  EXPECT_EQ(WriteJson(value), Dump(ToJson(value))) << typeid(T).name();
}

// Default records test names, order and empty values for each type; the filled records below add
// escapes and number limits.
template <class... T>
void ExpectDefaultsAsTree(std::tuple<T...>*) {
  (ExpectSameAsTree(T{}), ...);
  (ExpectSameAsTree(typename T::Result{}), ...);
}

TEST(JsonWriting, DirectWriterGivesTheTreesTextForEveryRecord) {
  ExpectDefaultsAsTree(static_cast<AllRquests*>(nullptr));

  SeasonCurrentResult season;
  season.code = "0";
  season.msg = "ok";
  season.success = true;
  season.data.id = 2;
  // Holds sequences of two, three and four bytes, which must pass unchanged, beside a quote, a
  // backslash and two control characters, which must be escaped.
  season.data.title = "Saison d\xC3\xA9j\xC3\xA0 \"vu\" \\ \xE2\x9C\x93 \xF0\x9F\x8F\x83\t\x01";
  season.data.begTime = -1;
  season.data.endTime = INT64_MAX;
  season.data.images = "[\"a.png\"]\n";
  // The lowest value has no positive counterpart, so writing the sign and then negating would
  // overflow.
  season.data.createTime = INT64_MIN;
  season.data.chain = "bsc-testnet";
  season.data.status = true;
  ExpectSameAsTree(season);

  SeasonRankResult rank;
  rank.code = "0";
  rank.success = true;
  // strlen stops at the NUL in the last name and gives 2. As that name starts with 0x7F, one is
  // added, and the string holds the three bytes 7F 1F 00. The other names get their plain length.
  for (const char* name : {"0x00000000000000000000000000000000000000aa", "\xE5\xA5\xBD\xE5\x8F\x8B",
                           "bad \xC3\x28 utf8", "cut \xE2\x82", "\x7F\x1F\x00 nul"})
    rank.data.push_back({INT32_MIN, std::string(name, std::strlen(name) + (name[0] == '\x7F'))});
  rank.data.push_back({INT32_MAX, ""});
  ExpectSameAsTree(rank);

  SeasonPageListResult pages;
  pages.data.count = 3;
  pages.data.list = {{1, 2, 3}, {4, 5, 6}};
  ExpectSameAsTree(pages);

  StoreOrderResultData order;
  // Dictionary keys are outside text too, so a key needs the same escaping and replacement as a
  // value.
  order.payee = {{"bsc", "0x1"}, {"k\"ey\n\xFF", "v\xED\xA0\x80"}};
  order.order.orderId = 42;
  ExpectSameAsTree(order);

  GameEndRquestData run;
  run.blocks.push_back({"003", {{"star", 2}, {"coin", 1}}});
  run.props.push_back({"20001", 1500});
  ExpectSameAsTree(run);
}

TEST(JsonWriting, StringsEscapedAndInvalidUtf8ReplacedAsTheTreeDoes) {
  // U+FFFD, the replacement character, in its three UTF-8 bytes.
  const std::string fffd = "\xEF\xBF\xBD";
  // The number of replacements counts too. A0 may not follow ED, so ED A0 80 gives three, one a
  // byte; E2 82 is a proper start, so before "(" it gives just one. A slash and 0x7F go out
  // unescaped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x1f\x7f", 3), "\"\\u0000\\u001f\x7f\""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      // a lone continuation byte, an overlong form, a surrogate, beyond U+10FFFF
      {"a\x80z", "\"a" + fffd + "z\""},
      {"\xC0\xAF", "\"" + fffd + fffd + "\""},
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
      // a cut sequence: its valid prefix is one replacement, the byte that broke it is read again
      {"\xE2\x82(", "\"" + fffd + "(\""},
      {"\xF0\x9F\x98", "\"" + fffd + "\""},
      {"\xE2\x82\xE2\x82\xAC", "\"" + fffd + "\xE2\x82\xAC\""},
  };
  for (const auto& [text, json] : cases) {
    // Text already in the buffer shows that the function appends and does not overwrite.
    std::string out = "x";
    AppendJsonString(out, text);
    EXPECT_EQ(out, "x" + json);
    // Holds the expected text of the table against the tree writer as well, so the two cannot
    // part.
    EXPECT_EQ(out.substr(1), Dump(OrderedJson(text)));
  }
  // Random bytes, weighted towards the ones that start, continue or break sequences.
  std::uint32_t seed = 12345;
  // Relies on unsigned 32-bit wraparound. The fixed start gives the same texts on each run, so a
  // failure can be repeated.
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const unsigned char picks[] = {'a',  '"',  '\\', 0x00, 0x1F, 0x7F, 0x80, 0x9F, 0xA0, 0xBF,
                                 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (int round = 0; round < 2000; ++round) {
    std::string text(next() % 12, ' ');
    // The low bits of such a generator repeat quickly, the lowest merely alternating, so they are
    // shifted out before the remainder picks a byte.
    for (char& ch : text) ch = char(picks[(next() >> 8) % sizeof picks]);
    std::string out;
    AppendJsonString(out, text);
    // Stops at the first difference instead of reporting up to 2000. PrintToString makes bytes
    // that are no text readable.
    ASSERT_EQ(out, Dump(OrderedJson(text))) << ::testing::PrintToString(text);
  }
}

TEST(FieldTexts, ValuesAsTheWireWantsThem) {
  SeasonRankRquest rank;
  rank.seasonId = "12";
  rank.pageSize = 100;
  EXPECT_EQ(rank.datas(), (NameValueList{{"seasonId", "12"}, {"pageSize", "100"}}));

  SeasonRankRquest unset;  // an unset string goes out empty
  EXPECT_EQ(unset.datas(), (NameValueList{{"seasonId", ""}, {"pageSize", "0"}}));

  StoreOrderGetRquest get;
  // This is 2^53 + 1; by way of a double it would go out ending in 992.
  get.orderId = 9007199254740993LL;  // beyond a double's exact range
  EXPECT_EQ(get.datas(), (NameValueList{{"orderId", "9007199254740993"}}));

  StoreOrderCancelRquest cancel;
  cancel.orderId = 42;
  // cancellationReason was not set here; 1 is its default.
  EXPECT_EQ(cancel.datas(), (NameValueList{{"orderId", "42"}, {"cancellationReason", "1"}}));

  EXPECT_TRUE(RefreshTokenRquest{}.datas().empty());

  GameStartRquest start;  // a nested record as a field: its compact JSON
  start.data.seasonId = "3";
  EXPECT_EQ(start.datas().at(0).second, start.Json().value());
}

TEST(FieldTexts, ReceivingSideReadsThemBack) {
  StoreOrderPaidRquest paid;
  // A name the record lacks, "x", is ignored, and the missing chain stays empty.
  ASSERT_TRUE(FromFieldList({{"receipt", "0xfeed"}, {"orderId", "42"}, {"x", "y"}}, paid));
  EXPECT_EQ(paid.orderId, 42);
  EXPECT_EQ(paid.receipt, "0xfeed");
  EXPECT_EQ(paid.chain, "");

  // The whole text must be a number, with no space before it and nothing after. 99999999999 is
  // refused as too large for this orderId, though StoreOrderGetRquest above carries a larger one.
  for (const char* bad : {"4x", "x", "1.0", " 1", "99999999999"}) {
    StoreOrderPaidRquest r;
    EXPECT_FALSE(FromFieldList({{"orderId", bad}}, r)) << bad;
  }
  GameStartRquest start;
  // The reverse of datas() above: the JSON text in the field is read into the nested record.
  ASSERT_TRUE(FromFieldList({{"data", R"({"wallet":"0xw","seasonId":"5"})"}}, start));
  EXPECT_EQ(start.data.wallet, "0xw");
  EXPECT_EQ(start.data.seasonId, "5");
}

TEST(FieldTexts, QueryEncodingKeepsIdentifiersAndEscapesTheRest) {
  // Unescaped, the value 1&admin=true would be read as two parameters. Encoding works on bytes, so
  // the two bytes of "é" give two escapes, in upper-case hex.
  const struct {
    const char* value;
    const char* encoded;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"", ""},
      {"a b", "a%20b"},
      {"1&admin=true", "1%26admin%3Dtrue"},
      {"x+y/z?#%", "x%2By%2Fz%3F%23%25"},
      {"é", "%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentEncode(c.value), c.encoded) << c.value;
  EXPECT_EQ(EncodeQuery({{"seasonId", "7"}, {"pageSize", "50"}}), "seasonId=7&pageSize=50");
  // An empty value keeps its name and equals sign, so the receiver can tell it from a parameter
  // not sent.
  EXPECT_EQ(EncodeQuery({{"seasonId", ""}}), "seasonId=");
  EXPECT_EQ(EncodeQuery({}), "");
}

TEST(RquestRecords, PathMethodAndBodyKind) {
  // Without a client environment (the server side) the address is the bare path.
  const RquestEnvironment client = ClientEnvironment();
  // The environment is shared by the whole program, so it is emptied only for the next checks and
  // then put back. Those checks must stay EXPECTs: a failing ASSERT would leave the test before it
  // is restored.
  ClientEnvironment() = RquestEnvironment{};
  EXPECT_EQ(SeasonCurrentRquest{}.url(), "/season:current");
  EXPECT_TRUE(SeasonCurrentRquest{}.headers().empty());
  ClientEnvironment() = client;
  EXPECT_EQ(SeasonCurrentRquest{}.Mod(), RquestMod::Get);
  EXPECT_EQ(GameEndRquest{}.Mod(), RquestMod::Post);
  // Being a Post does not settle the kind of body: this record is one and still offers no JSON.
  EXPECT_FALSE(GameEndRquest{}.Json().has_value());
  EXPECT_TRUE(AssetWithdrawRquest{}.Json().has_value());

  PlarixRquest base;
  // No address at all, which is different from the bare path a real request gives without an
  // environment.
  EXPECT_FALSE(base.url().has_value());
  EXPECT_EQ(base.Mod(), RquestMod::None);
  EXPECT_TRUE(base.datas().empty());

  AssetWithdrawRquest withdraw;
  // Filled by position as asset, amount, fee, wallet. All four are texts, so a changed member
  // order would still compile and shift the values; the expected JSON below shows it.
  withdraw.data = {"VRT", "10", "0.5", "0xw"};
  EXPECT_EQ(withdraw.Json(), R"({"asset":"VRT","amount":"10","fee":"0.5","wallet":"0xw"})");
}

}  // namespace
