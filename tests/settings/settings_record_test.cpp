/*
 * Checks the settings record at each stage between text and memory: the strict reader, the
 * sanitiser, the two JSON forms and the file on disk. The reader judges only types and shape and
 * refuses the whole record on one bad member, while the sanitiser takes any typed record and pulls
 * its values into range. Reading a file joins the two and turns every failure into the defaults.
 * Most tests are tables whose rows state the difference from a default record, built by with().
 */
#include <gtest/gtest.h>

#include <fstream>

#include "host/kv_store.h"
#include "settings/forms.h"
#include "settings/parse.h"
#include "settings/sanitize.h"
#include "settings/store.h"
#include "support/temp_dir.h"

using namespace kavo::settings;
using nlohmann::json;

namespace {
// Applies the change to a default record, so a row stays correct when it says nothing about the
// other members.
Settings with(std::function<void(Settings&)> change) {
  Settings s;
  change(s);
  return s;
}
}  // namespace

TEST(ParseSettings, ReadsByTheStrictRules) {
  struct Case {
    const char* input;
    std::optional<Settings> expect;  // none: the read fails
    const char* error = "";          // the failure text, when the read fails
  };
  const Settings defaults;
  // Missing members take their defaults and unknown ones are ignored, with names matched by exact
  // case, so "Summon" is simply unknown. Values are not cleaned here: a threshold of 100, a
  // timeout of 0 and the spaces in a model id come through as written. Integers must fit 32
  // unsigned bits: 4294967295 is accepted and 4294967296 refused. A number written as 400.0 or 4e2
  // counts as floating point and is refused, although its value is whole.
  const std::vector<Case> cases = {
      {"{}", defaults},
      {R"({"summon":{"mode":"chord"}})", with([](Settings& s) { s.summon.mode = SummonMode::Chord; })},
      {R"({"summon":{"mode":{"chord":null}}})", with([](Settings& s) { s.summon.mode = SummonMode::Chord; })},
      {R"({"summon":{"threshold_ms":100}})", with([](Settings& s) { s.summon.threshold_ms = 100; })},
      {R"({"summon":{"threshold_ms":4294967295}})", with([](Settings& s) { s.summon.threshold_ms = 4294967295u; })},
      {R"({"finalPass":{"timeout_seconds":0,"enabled":false}})", with([](Settings& s) {
         // Set by position: enabled first, then timeout_seconds.
         s.finalPass = {false, 0};
       })},
      {R"({"microphone":{"device":null},"llm":{"model_id":"  m "}})",
       with([](Settings& s) { s.llm.model_id = "  m "; })},
      {R"({"appearance":{"animations":false}})", with([](Settings& s) { s.appearance.animations = false; })},
      {R"({"Summon":{"mode":7},"summon":{"Mode":"x","extra":[1]},"other":null})", defaults},
      {R"([{"mode":"chord"},{"enabled":false},{"device":"mic"},{"model_id":"m"},{"animations":false}])",
       with([](Settings& s) {
         // The input is an array, which fills the sections in declaration order: summon,
         // finalPass, microphone, llm, appearance. A shorter array leaves the rest at their
         // defaults, and one with more elements than members is refused.
         s.summon.mode = SummonMode::Chord;
         s.finalPass.enabled = false;
         s.microphone.device = "mic";
         s.llm.model_id = "m";
         s.appearance.animations = false;
       })},
      {R"({"summon":["chord",500],"finalPass":[false],"microphone":[]})", with([](Settings& s) {
         // Sections may be arrays too: "chord" and 500 fill mode and threshold_ms, and the chord
         // text, third in line, keeps its default.
         s.summon.mode = SummonMode::Chord;
         s.summon.threshold_ms = 500;
         s.finalPass.enabled = false;
       })},
      {"[]", defaults},
      // Failures: the whole record, with the reader's description.
      {R"({"summon":{"threshold_ms":4294967296}})", std::nullopt, "invalid value: integer `4294967296`, expected u32"},
      {R"({"summon":{"threshold_ms":-1}})", std::nullopt, "invalid value: integer `-1`, expected u32"},
      {R"({"summon":{"threshold_ms":400.0}})", std::nullopt, "invalid type: floating point `400`, expected u32"},
      {R"({"summon":{"threshold_ms":4e2}})", std::nullopt, "invalid type: floating point `400`, expected u32"},
      {R"({"summon":{"threshold_ms":"400"}})", std::nullopt, "invalid type: string, expected u32"},
      {R"({"finalPass":{"timeout_seconds":null}})", std::nullopt, "invalid type: null, expected u32"},
      {R"({"microphone":null})", std::nullopt, "invalid type: null, expected struct MicrophoneSettings"},
      {R"({"summon":"chord"})", std::nullopt, "invalid type: string, expected struct Summon"},
      {R"({"finalPass":true})", std::nullopt, "invalid type: boolean, expected struct FinalPassSettings"},
      {R"({"llm":5})", std::nullopt, "invalid type: number, expected struct LlmSettings"},
      {R"({"appearance":null})", std::nullopt, "invalid type: null, expected struct AppearanceSettings"},
      {R"("settings")", std::nullopt, "invalid type: string, expected struct Settings"},
      {"null", std::nullopt, "invalid type: null, expected struct Settings"},
      {R"({"summon":{"chord":null}})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"summon":{"mode":"Chord"}})", std::nullopt, "unknown variant `Chord`, expected `longpress-k` or `chord`"},
      {R"({"summon":{"mode":{"Chord":null}}})", std::nullopt,
       "unknown variant `Chord`, expected `longpress-k` or `chord`"},
      {R"({"summon":{"mode":{"chord":1}}})", std::nullopt,
       "invalid type: number, expected null for the variant `chord`"},
      {R"({"summon":{"mode":{"chord":null,"longpress-k":null}}})", std::nullopt,
       "invalid type: object, expected `longpress-k` or `chord`"},
      {R"({"summon":{"mode":1}})", std::nullopt, "invalid type: number, expected `longpress-k` or `chord`"},
      {R"({"summon":{"mode":null}})", std::nullopt, "invalid type: null, expected `longpress-k` or `chord`"},
      {R"({"finalPass":{"enabled":1}})", std::nullopt, "invalid type: number, expected a boolean"},
      {R"({"appearance":{"animations":"true"}})", std::nullopt, "invalid type: string, expected a boolean"},
      {R"({"microphone":{"device":3}})", std::nullopt, "invalid type: number, expected a string"},
      {R"([{},{},{},{},{},{}])", std::nullopt, "invalid length 6, expected struct Settings with at most 5 elements"},
      {R"({"summon":["chord",400,"Alt+K",1]})", std::nullopt,
       "invalid length 4, expected struct Summon with at most 3 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // The JSON parser throws on malformed text, so each row must be valid JSON; broken text is
    // covered by the file test.
    auto got = parse_settings(json::parse(c.input));
    if (c.expect) {
      // Stops the test before the result is dereferenced; a failed read holds no record to
      // compare.
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.expect);
    } else {
      ASSERT_FALSE(got);
      // The exact text matters, because the set_settings command passes it on to its caller.
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(SanitizeSettings, CleansEveryMember) {
  // One string over the 200-character limit for device names and one exactly at it.
  const std::string a250(250, 'a'), a200(200, 'a');
  std::string umlauts200;
  // This letter takes two bytes in UTF-8, so the string has 200 characters but 400 bytes. A limit
  // counted in bytes would cut it in half.
  for (int i = 0; i < 200; ++i) umlauts200 += "ä";
  // Cutting this to 200 characters removes the b and leaves 199 spaces at the end. Trimming
  // happens before the cut and is not repeated, so those spaces stay.
  const std::string spaced = "a" + std::string(199, ' ') + "b";  // 201 characters
  struct Case {
    const char* name;
    std::function<void(Settings&)> input;
    std::function<void(Settings&)> expect;
  };
  // The limits are 250 to 900 for the threshold, 5 to 120 for the timeout, 200 characters for the
  // device and 100 for the model id. Device, model id and chord go back to their defaults when
  // nothing is left after trimming. Trimming knows Unicode spaces such as the no-break space, but
  // U+200B is not white space and stays. A chord is trimmed without being checked, so "Foo+ +"
  // passes here and is left for the command to refuse.
  const std::vector<Case> cases = {
      {"defaults stay", [](Settings&) {}, [](Settings&) {}},
      {"threshold below", [](Settings& s) { s.summon.threshold_ms = 100; },
       [](Settings& s) { s.summon.threshold_ms = 250; }},
      {"threshold above", [](Settings& s) { s.summon.threshold_ms = 5000; },
       [](Settings& s) { s.summon.threshold_ms = 900; }},
      {"threshold edges", [](Settings& s) { s.summon.threshold_ms = 250; },
       [](Settings& s) { s.summon.threshold_ms = 250; }},
      {"timeout below", [](Settings& s) { s.finalPass.timeout_seconds = 0; },
       [](Settings& s) { s.finalPass.timeout_seconds = 5; }},
      {"timeout above", [](Settings& s) { s.finalPass.timeout_seconds = 121; },
       [](Settings& s) { s.finalPass.timeout_seconds = 120; }},
      {"device of spaces", [](Settings& s) { s.microphone.device = " \t\u00a0\u3000"; }, [](Settings&) {}},
      {"device trimmed", [](Settings& s) { s.microphone.device = "\u2028 USB Mic\u00a0"; },
       [](Settings& s) { s.microphone.device = "USB Mic"; }},
      {"zero-width space is no white space", [](Settings& s) { s.microphone.device = "\u200b"; },
       [](Settings& s) { s.microphone.device = "\u200b"; }},
      {"device cut", [&](Settings& s) { s.microphone.device = a250; },
       [&](Settings& s) { s.microphone.device = a200; }},
      {"device by code points", [&](Settings& s) { s.microphone.device = umlauts200 + "ö"; },
       [&](Settings& s) { s.microphone.device = umlauts200; }},
      {"cut not trimmed again", [&](Settings& s) { s.microphone.device = " " + spaced; },
       [&](Settings& s) { s.microphone.device = spaced.substr(0, 200); }},
      {"model id cut", [&](Settings& s) { s.llm.model_id = a200; },
       [&](Settings& s) { s.llm.model_id = std::string(100, 'a'); }},
      {"model id empty", [](Settings& s) { s.llm.model_id = ""; }, [](Settings&) {}},
      {"chord empty", [](Settings& s) { s.summon.chord = "   "; }, [](Settings&) {}},
      {"chord trimmed, not checked", [](Settings& s) { s.summon.chord = " Foo+ + "; },
       [](Settings& s) { s.summon.chord = "Foo+ +"; }},
      {"mode and switches kept",
       [](Settings& s) {
         // Neither the mode nor the switches have a range, so values that differ from the defaults
         // must come out unchanged.
         s.summon.mode = SummonMode::Chord;
         s.finalPass.enabled = false;
         s.appearance.animations = false;
       },
       [](Settings& s) {
         s.summon.mode = SummonMode::Chord;
         s.finalPass.enabled = false;
         s.appearance.animations = false;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides start from the defaults, so a row also fails when the sanitiser changes a member
    // it does not name.
    EXPECT_EQ(sanitize_settings(with(c.input)), with(c.expect));
  }
}

TEST(SettingsForms, IpcFormInDeclarationOrder) {
  // Compared as text, because comparing parsed values would not show the member order reliably.
  // Unset options are written as null and not left out.
  EXPECT_EQ(to_ipc_json(Settings{}).dump(),
            R"({"summon":{"mode":"longpress-k","threshold_ms":400,"chord":"CommandOrControl+Shift+K"},)"
            R"("finalPass":{"enabled":true,"timeout_seconds":20},"microphone":{"device":null},)"
            R"("llm":{"model_id":null},"appearance":{"animations":true}})");
  auto s = with([](Settings& s) {
    s.summon.mode = SummonMode::Chord;
    s.microphone.device = "Mic ä";
    s.llm.model_id = "qwen";
  });
  EXPECT_EQ(to_ipc_json(s)["summon"]["mode"], "chord");
  EXPECT_EQ(to_ipc_json(s)["microphone"]["device"], "Mic ä");
  // Converting to the plain JSON type sorts the members by name, so the round trip also shows that
  // the reader does not depend on their order.
  EXPECT_EQ(parse_settings(json(to_ipc_json(s))), s);
}

TEST(SettingsForms, StoredFileBytes) {
  // The plain JSON type keeps members sorted by name, which is why appearance comes first here
  // while the IPC form starts with summon.
  json file = {{"settings", to_stored_json(Settings{})}};
  // Fixes the file byte for byte: two spaces for each level and no newline at the end.
  EXPECT_EQ(kavo::host::Store::serialize(file),
            "{\n"
            "  \"settings\": {\n"
            "    \"appearance\": {\n"
            "      \"animations\": true\n"
            "    },\n"
            "    \"finalPass\": {\n"
            "      \"enabled\": true,\n"
            "      \"timeout_seconds\": 20\n"
            "    },\n"
            "    \"llm\": {\n"
            "      \"model_id\": null\n"
            "    },\n"
            "    \"microphone\": {\n"
            "      \"device\": null\n"
            "    },\n"
            "    \"summon\": {\n"
            "      \"chord\": \"CommandOrControl+Shift+K\",\n"
            "      \"mode\": \"longpress-k\",\n"
            "      \"threshold_ms\": 400\n"
            "    }\n"
            "  }\n"
            "}");
}

TEST(SettingsFile, UnusableContentReadsAsDefaults) {
  struct Case {
    const char* content;  // nullptr: no file
    Settings expect;
  };
  const Settings defaults;
  // Text after the JSON value makes the whole file unusable, but trailing white space does not. In
  // the row with a null microphone the valid chord mode is lost too, because the record is refused
  // as a whole. The last row is readable but out of range, so it is sanitised instead of dropped:
  // 2000 becomes 900 and 1 becomes 5.
  const std::vector<Case> cases = {
      {nullptr, defaults},
      {"", defaults},
      {"not json", defaults},
      {"[1,2]", defaults},
      {R"({"settings":{}} x)", defaults},
      {R"({"settings":"chord"})", defaults},
      {R"({"settings":{"microphone":null,"summon":{"mode":"chord"}}})", defaults},
      {R"({"other":1})", defaults},
      {"{\"settings\":{\"summon\":{\"mode\":\"chord\"}}}\n\t ",
       with([](Settings& s) { s.summon.mode = SummonMode::Chord; })},
      {R"({"settings":{"summon":{"threshold_ms":2000},"finalPass":{"timeout_seconds":1}}})", with([](Settings& s) {
         s.summon.threshold_ms = 900;
         s.finalPass.timeout_seconds = 5;
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(no file)");
    // A new folder for each row, so the row without a file cannot find one left by another.
    kavo::testing::TempDir dir;
    auto file = dir.path() / kSettingsFile;
    // The temporary stream closes with this statement, so both readers below see the complete
    // text.
    if (c.content) std::ofstream(file) << c.content;
    EXPECT_EQ(read_settings_file(file), c.expect);
    // The app reads through its store by the same rules.
    auto store = kavo::host::Store::open_file(file);
    // Goes through the store's own parsing and key lookup, a second path that must give the same
    // record as the direct read, even when the file is missing or broken.
    EXPECT_EQ(settings_from_stored(store->get(kSettingsKey)), c.expect);
  }
}
