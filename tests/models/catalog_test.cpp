/*
 * Loads the catalogue compiled into the program and checks its contents, then edits copies of that
 * same JSON to break one rule at a time and compares the full error text. Documents that cannot be
 * read at all get errors with a "models.json: " prefix, while broken rules are reported without
 * it. Because the real catalogue is the test data, renaming a model or a tier, or changing their
 * number or order, means changing these tests too.
 */
#include "models/catalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "models/recognizer_models.h"

using namespace kavo::models;
using ojson = nlohmann::ordered_json;

namespace {
// Parses the text again on each call, so one case's edits cannot leak into the next.
ojson compiled() { return ojson::parse(compiled_catalog_text()); }
// Returns a reference into `doc`, so assigning through it edits the document in place. An id that
// is not found throws, so a stale id in the table fails loudly instead of editing nothing.
ojson& model(ojson& doc, const std::string& id) {
  for (auto& m : doc["models"])
    if (m["id"] == id) return m;
  throw std::runtime_error("no model " + id);
}
const char* kStream = "stt-stream-zipformer-en-20m";
}  // namespace

TEST(ModelCatalog, CompiledInCatalogueLoadsInDocumentOrder) {
  auto c = load_model_catalog();
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->version, 1u);
  ASSERT_EQ(c->models.size(), 12u);
  EXPECT_EQ(c->models.front().id, kStream);
  EXPECT_EQ(c->models[4].id, "stt-final-whisper-small-en");
  EXPECT_EQ(c->models.back().id, "llm-gemma4-e4b");
  int speech = 0;
  // Adds 1 for each model that is not an LLM: 5 of the 12, which leaves 7 LLMs.
  for (auto& m : c->models) speech += m.kind != ModelKind::Llm;
  EXPECT_EQ(speech, 5);
  ASSERT_EQ(c->llm_tiers.size(), 3u);
  EXPECT_EQ(c->llm_tiers[2].id, "high");
  EXPECT_EQ(c->llm_tiers[2].min_vram_gb, 12u);
  // Tests that the value is absent, which is different from a minimum of 0.
  EXPECT_FALSE(c->llm_tiers[0].min_vram_gb);
}

TEST(ModelCatalog, ValidationRulesAndTheirTexts) {
  struct Case {
    const char* what;
    std::function<void(ojson&)> edit;
    std::string error;  // empty: loads
  };
  // Some cases sit right at the edge of a rule. The bad hash has the full 64 characters, so only
  // its capital A is wrong. A size of 0 counts as missing. Equal tier minimums pass, and only a
  // decrease is refused, reported for the later tier: after the swap that is 'low'. Renaming
  // llm-gemma4-e2b loads only as long as no tier refers to it.
  const std::vector<Case> cases = {
      {"underscore in id", [](ojson& d) { model(d, kStream)["id"] = "stt_x"; },
       "model id 'stt_x' must be non-empty and use only letters, digits, '-' and '.'"},
      {"dots and hyphens pass", [](ojson& d) { model(d, "llm-gemma4-e2b")["id"] = "a.B-9"; }, ""},
      {"upper-case scheme", [](ojson& d) { model(d, kStream)["url"] = "HTTPS://h/x.tar.bz2"; },
       "model 'stt-stream-zipformer-en-20m': url must be https"},
      {"upper-case hex", [](ojson& d) { model(d, kStream)["sha256"] = std::string(63, 'a') + "A"; },
       "model 'stt-stream-zipformer-en-20m': sha256 must be 64 lowercase hex characters"},
      {"size 0 present", [](ojson& d) { model(d, kStream)["size_bytes"] = 0; },
       "model 'stt-stream-zipformer-en-20m' needs a size_bytes"},
      {"gzip tar suffix", [](ojson& d) { model(d, kStream)["url"] = "https://h/m.tar.gz"; },
       "model 'stt-stream-zipformer-en-20m': url must end in .tar.bz2 or .zip"},
      {"upper-case zip and query", [](ojson& d) { model(d, kStream)["url"] = "https://h/M.ZIP?x=1"; }, ""},
      {"no installed_bytes", [](ojson& d) { model(d, kStream).erase("installed_bytes"); },
       "model 'stt-stream-zipformer-en-20m' needs installed_bytes (its size once unpacked)"},
      {"null counts as absent", [](ojson& d) { model(d, kStream)["url"] = nullptr; },
       "model 'stt-stream-zipformer-en-20m' needs a url"},
      {"blank ollama tag", [](ojson& d) { model(d, "llm-qwen3-8b")["ollama_tag"] = "   "; },
       "LLM 'llm-qwen3-8b' needs an ollama_tag"},
      {"blank licence", [](ojson& d) { model(d, "llm-qwen3-8b")["license_id"] = " "; },
       "model 'llm-qwen3-8b' has no license_id"},
      {"duplicate id", [](ojson& d) { model(d, "llm-qwen3-8b")["id"] = "llm-granite4-3b"; },
       "duplicate model id 'llm-granite4-3b'"},
      {"tiers out of order", [](ojson& d) { std::swap(d["llm_tiers"][0], d["llm_tiers"][1]); },
       "tier 'low': tiers must be ordered from smallest to largest min_ram_gb"},
      {"equal tier minimums", [](ojson& d) { d["llm_tiers"][1]["min_ram_gb"] = 8; }, ""},
      {"wrong kind", [](ojson& d) { d["llm_tiers"][0]["stt_final_model_id"] = kStream; },
       "tier 'low': stt_final_model_id 'stt-stream-zipformer-en-20m' has the wrong kind"},
      {"unknown reference", [](ojson& d) { d["llm_tiers"][1]["llm_model_id"] = "nope"; },
       "tier 'mid': llm_model_id 'nope' is not in the catalogue"},
      {"duplicate tier", [](ojson& d) { d["llm_tiers"][1]["id"] = "low"; }, "duplicate tier 'low'"},
      {"no tiers", [](ojson& d) { d.erase("llm_tiers"); }, ""},
      {"unknown keys ignored",
       [](ojson& d) {
         model(d, kStream)["extra"] = {1, 2};
       },
       ""},
  };
  for (const auto& c : cases) {
    ojson doc = compiled();
    c.edit(doc);
    // Goes through text again, so the edited document takes the same path as any other catalogue.
    auto r = parse_model_catalog(doc.dump());
    if (c.error.empty()) {
      // googletest evaluates the streamed message only on failure, so error() is not called on a
      // successful result.
      EXPECT_TRUE(r) << c.what << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
  }
}

TEST(ModelCatalog, ReadErrorsCarryThePrefix) {
  // 4294967296 is 2^32, one more than a 32-bit version can hold; it must be refused, not wrapped
  // to 0.
  const std::vector<std::string> docs = {
      R"({"models": []})",                                          // no version
      R"({"version": 1, "version": 2, "models": []})",              // listed key twice
      R"({"version": 1, "models": [{"id": "a", "kind": "tts"}]})",  // unknown kind
      R"({"version": 4294967296, "models": []})",                   // out of width
      R"({"version": 1, "models": [], "llm_tiers": 3})",            // wrong type
      R"({"version": 1, "models": [)",                              // not JSON
  };
  for (const auto& d : docs) {
    auto r = parse_model_catalog(d);
    ASSERT_FALSE(r) << d;
    EXPECT_EQ(r.error().rfind("models.json: ", 0), 0u) << r.error();
    // The prefix is 13 characters long, so a bare prefix without any explanation fails here.
    EXPECT_GT(r.error().size(), 14u);
  }
  // A key listed twice is refused among the members that are read, as with "version" above, but
  // not inside an unknown member.
  auto empty = parse_model_catalog(R"({"version": 1, "models": [], "other": {"x": 1, "x": 2}})");
  EXPECT_TRUE(empty);
  EXPECT_NE(parse_model_catalog(R"({"models": []})").error().find("version"), std::string::npos);
}

TEST(ModelCatalog, ArchiveFileName) {
  // The query and the fragment are cut off before the last slash is looked for; otherwise
  // `m.zip?x=/y.tar.gz` would give y.tar.gz. Case and percent escapes are kept as written, and a
  // name without an archive suffix gives no value.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://h/a/Model.Tar.Bz2#frag", "Model.Tar.Bz2"},
      {"https://h/a/", std::nullopt},
      {"https://h/a/file.zip.part", std::nullopt},
      {"https://h/a/m.zip?x=/y.tar.gz", "m.zip"},
      {"plain.tar.bz2", "plain.tar.bz2"},
      {"https://h/a/%41.zip", "%41.zip"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(archive_file_name(url), want) << url;
}

// The recognisers look models up by id: each id they try must be a catalogue
// model of their kind, so a renamed model cannot silently never be used.
TEST(ModelCatalog, RecognizerModelIdsAreCatalogueModelsOfTheirKind) {
  auto c = load_model_catalog();
  ASSERT_TRUE(c) << c.error();
  auto check = [&](auto& ids, ModelKind kind) {
    for (std::string_view id : ids) {
      auto* m = c->find(id);
      // Leaves only the lambda when an id is missing, so the other list is still checked.
      ASSERT_NE(m, nullptr) << id;
      EXPECT_EQ(m->kind, kind) << id;
    }
  };
  check(kStreamModelIds, ModelKind::SttStream);
  check(kFinalModelIds, ModelKind::SttFinal);
}
