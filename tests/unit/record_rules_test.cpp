// The record rules: forms, presence, repeated keys, type faults and their
// exact texts, the lenient integer, and the written form.
#include <gtest/gtest.h>

#include "model/app_version.hpp"
#include "model/core_records.hpp"
#include "model/inbox_submit_payload.hpp"
#include "model/record.hpp"
#include "model/watched_folder_records.hpp"

namespace qv {

// A record with one field of every kind the rules distinguish.
struct Sample {
  // A plain member without a default must be present: {} is refused for ok before count or size is
  // mentioned.
  bool ok = false;
  std::int64_t count = 0;
  // An optional may be left out of an object, which reads the same as null.
  std::optional<std::int64_t> maybe;
  std::optional<std::int64_t> size;  // key required, value may be null; lenient
  std::optional<std::string> note;
  std::vector<WatchedFolder> folders;
  // Takes any JSON value, kept as parsed instead of being matched to a record.
  std::optional<Json> extra;
  // This initializer serves a Sample built in code, as in the writing test; the spec names seven()
  // for texts that lack the key. The two have to agree.
  std::int64_t level = 7;  // with a default
};

namespace {
// Defaults are given to the spec as functions, whose addresses can stand in a constexpr table
// where a filled vector could not.
std::vector<WatchedFolder> no_folders() {
  return {};
}
std::int64_t seven() {
  return 7;
}
}  // namespace

// A specialization has to stand in a namespace that encloses the template's own, so the unnamed
// namespace is closed before it and opened again after.
template <>
struct RecordSpec<Sample> {
  // Appears in fault texts, as in "expected struct Sample with 8 elements".
  static constexpr std::string_view name = "Sample";
  // The order here is the order of array elements, of written keys and of the search for missing
  // fields. In [true,1,null,2,null,[],null] the 2 is therefore size and [] is folders, and level,
  // the eighth, takes its default.
  static constexpr auto fields = std::make_tuple(
      field("ok", &Sample::ok), field("count", &Sample::count), field("maybe", &Sample::maybe),
      lenient_i64("size", &Sample::size, Presence::kKeyRequired), field("note", &Sample::note),
      with_default("folders", &Sample::folders, &no_folders), field("extra", &Sample::extra),
      with_default("level", &Sample::level, &seven));
};

namespace {

struct ReadCase {
  const char* text;
  const char* fault;  // nullptr: reads
};

TEST(RecordRules, ReadsOrRefusesSampleTexts) {
  // The length in a short array's fault is the index of the first element that is missing and has
  // no default. [true,1,null,2,null] holds five, folders at index 5 is filled by its default, and
  // extra at index 6 is not, hence "invalid length 6". For count, 9223372036854775807 reads and
  // one more is refused, while -0 counts as floating point. A repeated key is a fault even when
  // its first value was null.
  const ReadCase cases[] = {
      {R"({"ok":true,"count":1,"size":null})", nullptr},
      {R"({})", "missing field `ok`"},
      {R"({"ok":true,"size":1})", "missing field `count`"},
      {R"({"ok":true,"count":1})", "missing field `size`"},
      {R"({"ok":true,"count":1,"size":1,"note":null,"note":"x"})", "duplicate field `note`"},
      {R"({"ok":true,"ok":true,"count":1,"size":1})", "duplicate field `ok`"},
      {R"({"ok":1,"count":1,"size":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"ok":true,"count":"1","size":1})", "invalid type: string \"1\", expected i64"},
      {R"({"ok":true,"count":9223372036854775807,"size":1})", nullptr},
      {R"({"ok":true,"count":9223372036854775808,"size":1})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"ok":true,"count":-9223372036854775808,"size":1})", nullptr},
      {R"({"ok":true,"count":5.0,"size":1})", "invalid type: floating point `5.0`, expected i64"},
      {R"({"ok":true,"count":-0,"size":1})", "invalid type: floating point `-0.0`, expected i64"},
      {R"({"ok":true,"count":1,"size":1,"count":2})", "duplicate field `count`"},
      {R"({"ok":true,"count":null,"size":1})", "invalid type: null, expected i64"},
      {R"({"ok":true,"count":1,"size":1,"level":null})", "invalid type: null, expected i64"},
      {R"({"ok":true,"count":1,"size":1,"folders":{}})", "invalid type: map, expected a sequence"},
      {R"({"ok":true,"count":1,"size":1,"folders":[{"path":"/a"}]})", "missing field `recursive`"},
      {R"({"ok":true,"count":1,"size":1,"folders":[["/a",true]]})", nullptr},
      {R"({"ok":true,"count":1,"size":1,"folders":[["/a"]]})",
       "invalid length 1, expected struct WatchedFolder with 2 elements"},
      {R"({"ok":true,"count":1,"size":1,"folders":[7]})",
       "invalid type: integer `7`, expected struct WatchedFolder"},
      {R"({"ok":true,"count":1,"size":1,"note":"tab\there"})", nullptr},
      {R"({"ok":true,"count":1,"size":1,"note":["x"]})",
       "invalid type: sequence, expected a string"},
      // Keys match after escapes are resolved; letter case counts.
      {R"({"\u006fk":true,"count":1,"size":1})", nullptr},
      {R"({"OK":true,"count":1,"size":1})", "missing field `ok`"},
      // Undeclared members are skipped whatever they hold, but must be JSON.
      {R"({"ok":true,"count":1,"size":1,"junk":{"a":[1,{"b":null}]}})", nullptr},
      {R"({"ok":true,"count":1,"size":1,"junk":[1,}})", "malformed"},
      // Array form: defaults fill a short array; an optional without one
      // must be present.
      {R"([true,1,null,2,null,[],null])", nullptr},
      {R"([true,1,null,2,null])", "invalid length 6, expected struct Sample with 8 elements"},
      {R"([true,1])", "invalid length 2, expected struct Sample with 8 elements"},
      {R"([true,1,null,2,null,[],null,3,4])", "invalid length 9, expected fewer elements in array"},
      {R"("text")", "invalid type: string \"text\", expected struct Sample"},
      {R"(null)", "invalid type: null, expected struct Sample"},
      {R"()", "malformed"},
      {R"({"ok":true,"count":1,"size":1} x)", "malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_text<Sample>(c.text);
    if (!c.fault) {
      // The streamed error is evaluated only when the check fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(r.has_value()) << r.error();
    } else if (std::string_view(c.fault) == "malformed") {
      // "malformed" is a marker of this table, not a fault text: for broken JSON only the refusal
      // is checked.
      EXPECT_FALSE(r.has_value());
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.fault);
    }
  }
}

TEST(RecordRules, AbsentFieldsTakeNoneOrDefault) {
  // The keys are out of declared order and size is a string, so this also shows that order is free
  // and that "007" reads as 7.
  auto r = read_text<Sample>(R"({"size":"007","count":-3,"ok":false})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->count, -3);
  EXPECT_EQ(r->size, 7);
  EXPECT_FALSE(r->maybe.has_value());
  EXPECT_FALSE(r->note.has_value());
  EXPECT_FALSE(r->extra.has_value());
  EXPECT_EQ(r->level, 7);
  EXPECT_TRUE(r->folders.empty());
}

TEST(RecordRules, LenientInteger) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> read;
    const char* fault;
  };
  // Strings may carry a sign and leading zeros but no spaces, point or exponent. Bare numbers that
  // are not held as a 64-bit signed integer give "i64 overflow" whatever their size, so 1.0 and -0
  // get the same text as 9223372036854775808.
  const Case cases[] = {
      {"null", std::nullopt, nullptr},
      {"42", 42, nullptr},
      {"-42", -42, nullptr},
      {R"("42")", 42, nullptr},
      {R"("+42")", 42, nullptr},
      {R"("-42")", -42, nullptr},
      {R"("007")", 7, nullptr},
      {R"("-9223372036854775808")", INT64_MIN, nullptr},
      {R"("")", std::nullopt, "cannot parse '' as i64"},
      {R"(" 42")", std::nullopt, "cannot parse ' 42' as i64"},
      {R"("4 2")", std::nullopt, "cannot parse '4 2' as i64"},
      {R"("42.0")", std::nullopt, "cannot parse '42.0' as i64"},
      {R"("1e3")", std::nullopt, "cannot parse '1e3' as i64"},
      {R"("-")", std::nullopt, "cannot parse '-' as i64"},
      {R"("9223372036854775808")", std::nullopt, "cannot parse '9223372036854775808' as i64"},
      {"9223372036854775808", std::nullopt, "i64 overflow"},
      {"1.0", std::nullopt, "i64 overflow"},
      {"1e2", std::nullopt, "i64 overflow"},
      {"-0", std::nullopt, "i64 overflow"},
      {"true", std::nullopt, "unexpected type for i64 field: Bool(true)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The value is spliced in unquoted, so the table itself decides between the number 42 and the
    // string "42".
    auto r = read_text<Sample>(std::string(R"({"ok":true,"count":1,"size":)") + c.value + "}");
    if (c.fault) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.fault);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error();
      // Both sides are optionals, so the null case checks that size is empty.
      EXPECT_EQ(r->size, c.read);
    }
  }
}

TEST(RecordRules, WritesEveryFieldInDeclarationOrder) {
  Sample s;
  s.ok = true;
  s.count = -1;
  s.note = "q\"b\\t\té/\x01";
  // Keys inside a free JSON value are sorted at each level, so b, a becomes a, b and d, c becomes
  // c, d, while array elements stay in place.
  s.extra = Json::parse(R"({"b":1,"a":{"d":2,"c":[0.5,true]}})");
  EXPECT_EQ(write_record(s),
            R"({"ok":true,"count":-1,"maybe":null,"size":null,"note":"q\"b\\t\té/\u0001",)"
            R"("folders":[],"extra":{"a":{"c":[0.5,true],"d":2},"b":1},"level":7})");
}

// Repeats are a fault only among the record's own keys; inside a free value the later one wins, so
// z is 3.
TEST(RecordRules, AnyJsonFieldKeepsLaterRepeatAndSortsKeys) {
  auto r = read_text<Sample>(R"({"ok":true,"count":1,"size":1,"extra":{"z":1,"a":2,"z":3}})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(write_json(*r->extra), R"({"a":2,"z":3})");
}

TEST(RecordRules, HostileTextsFailCleanly) {
  // Deep enough that a parser recursing without a limit could exhaust the stack; both entry points
  // have to return a failure instead.
  const std::string deep_array = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(read_text<Sample>(deep_array).has_value());
  EXPECT_FALSE(parse_json(deep_array).has_value());
  // Nesting of a read value counts from the outermost object: 127 levels read.
  auto nested = [](int levels) {
    // The arrays sit inside the outer object, which is a level itself: 126 arrays make 127 levels
    // and read, 127 make 128 and are refused.
    return std::string(R"({"ok":true,"count":1,"size":1,"extra":)") + std::string(levels, '[') +
           std::string(levels, ']') + "}";
  };
  EXPECT_TRUE(read_text<Sample>(nested(126)).has_value());
  EXPECT_FALSE(read_text<Sample>(nested(127)).has_value());
  // ... but an undeclared member may be deeper: it is skipped, not read.
  std::string deep_junk = R"({"ok":true,"count":1,"size":1,"junk":)" + std::string(300, '[') +
                          std::string(300, ']') + "}";
  EXPECT_TRUE(read_text<Sample>(deep_junk).has_value());
  // The byte 0xFF cannot occur in UTF-8, so the string is refused.
  EXPECT_FALSE(
      read_text<Sample>("{\"ok\":true,\"count\":1,\"size\":1,\"note\":\"\xff\"}").has_value());
  // 1e999 is beyond the range of a double.
  EXPECT_FALSE(read_text<Sample>(R"({"ok":true,"count":1e999,"size":1})").has_value());
  // The length 12 is given because building from the bare literal would stop at the NUL and lose
  // the closing brace.
  EXPECT_FALSE(read_text<Sample>(std::string("{\"ok\":true\0}", 12)).has_value());
}

TEST(RecordRules, WriterReplacesInvalidUtf8InsteadOfThrowing) {
  // File names on Linux are bytes and need not be UTF-8, so a path like this can reach the writer.
  // The test asks only that the result parses, not how the bad bytes are shown.
  WatchedFolder f{"/tmp/\xff\xfe", true};
  std::string text = write_record(f);
  EXPECT_TRUE(parse_json(text).has_value()) << text;
}

TEST(RecordRules, TasksRequestArgsFromParsedValue) {
  struct Case {
    const char* args;
    const char* fault;
  };
  // These start from a parsed value instead of text, with the same faults. Here the array may stop
  // before body, so two elements read, while one element fails at path with length 1. When both
  // members are wrong, the first is reported.
  const Case cases[] = {
      {R"({"method":"GET","path":"/app/tasks"})", nullptr},
      {R"({"method":"GET","path":"/app/tasks","body":null})", nullptr},
      {R"({"method":"POST","path":"/app/tasks","body":"x"})", nullptr},
      {R"({"method":1,"path":2})", "invalid type: integer `1`, expected a string"},
      {R"({})", "missing field `method`"},
      {R"({"method":"GET"})", "missing field `path`"},
      {R"(["GET","/app/tasks"])", nullptr},
      {R"(["GET"])", "invalid length 1, expected struct TasksRequestArgs with 3 elements"},
      {R"([])", "invalid length 0, expected struct TasksRequestArgs with 3 elements"},
      {R"(["GET","/a",null,1])", "invalid length 4, expected fewer elements in array"},
      {R"(true)", "invalid type: boolean `true`, expected struct TasksRequestArgs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = read_record<TasksRequestArgs>(Json::parse(c.args));
    if (c.fault) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.fault);
    } else {
      EXPECT_TRUE(r.has_value()) << r.error();
    }
  }
  auto body =
      read_record<TasksRequestArgs>(Json::parse(R"({"method":"PUT","path":"/p","body":5})"));
  ASSERT_TRUE(body.has_value());
  // The body keeps its JSON type: 5 stays a number.
  EXPECT_EQ(body->body, Json(5));
}

TEST(RecordRules, CoreRecordsWrittenForms) {
  EXPECT_EQ(
      write_record(AppInfo{"0.3.2", "linux", "x86_64", "http://h", 0}),
      R"({"version":"0.3.2","platform":"linux","arch":"x86_64","base_url":"http://h","agent_unread":0})");
  EXPECT_EQ(write_record(TasksRequestResult{404, Json::parse(R"({"z":1,"a":null})")}),
            R"({"status":404,"json":{"a":null,"z":1}})");
  // An explicit null for client_version is kept and written as null, whereas the absent source is
  // filled with "desktop".
  auto payload =
      read_record<InboxSubmitPayload>(Json::parse(R"({"payload":null,"client_version":null})"));
  ASSERT_TRUE(payload.has_value()) << payload.error();
  EXPECT_EQ(
      write_record(*payload),
      R"({"source_url":null,"page_title":null,"selected_text":null,"intent":null,"payload":null,)"
      R"("tags":null,"notes":null,"source":"desktop","client_version":null})");
  // With the key absent, client_version takes the program's version, so absent and null mean
  // different things for this field.
  auto defaults = read_record<InboxSubmitPayload>(Json::parse(R"({"payload":{"k":1}})"));
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(defaults->client_version, kAppVersion);
  // A default covers only an absent key: source is a plain string, so null is a type fault.
  EXPECT_EQ(read_record<InboxSubmitPayload>(Json::parse(R"({"payload":1,"source":null})")).error(),
            "invalid type: null, expected a string");
}

}  // namespace
}  // namespace qv
