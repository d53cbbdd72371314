/*
 * Checks which set of models is picked for a machine, and which language models are offered to the
 * user. Made-up hardware figures and the compiled catalogue go in; out comes a tier, a refusal
 * with its reason, or a list of options. Expected JSON is compared as text, so changes to field
 * order, wording or catalogue sizes show up here too.
 */
#include "models/tier.h"

#include <gtest/gtest.h>

#include "models/llm_options.h"

using namespace kavo::models;

namespace {
// Memory is given in GiB but free disk in bytes. Without video memory the profile keeps its
// default card.
HardwareProfile machine(double ram_gib, uint64_t free_disk, double vram_gib = 0) {
  HardwareProfile hw;
  hw.ram_bytes = static_cast<uint64_t>(ram_gib * kGiB);
  hw.free_disk_bytes = free_disk;
  if (vram_gib > 0) hw.gpu = {GpuInfo::Kind::Nvidia, static_cast<uint64_t>(vram_gib * kGiB)};
  return hw;
}
// Loads a new copy on each call, so a test can change its tiers without touching the others.
ModelCatalog catalog() { return *load_model_catalog(); }
constexpr uint64_t kPlenty = 100'000'000'000;
}  // namespace

TEST(TierChoice, TableOfMachines) {
  struct Case {
    const char* what;
    HardwareProfile hw;
    std::string expect;  // tier id, or the refusal JSON
  };
  const std::vector<Case> cases = {
      {"6e9 bytes: does not fit",
       [] {
         // Set directly because machine() takes GiB. Half the memory is the budget: 3000000000
         // bytes, less than the 3173262792 needed.
         HardwareProfile h;
         h.ram_bytes = 6'000'000'000;
         h.free_disk_bytes = kPlenty;
         return h;
       }(),
       R"({"result":"unsupported","why":{"kind":"does-not-fit","memory_needed_bytes":3173262792,"budget_bytes":3000000000},"reason":"The smallest language model needs about 3.2 GB of memory but only 3.0 GB can be used."})"},
      {"5.4 GiB", machine(5.4, kPlenty),
       R"({"result":"unsupported","why":{"kind":"ram-too-low","ram_gb":5,"min_gb":6},"reason":"This computer has 5 GB of memory; Kavo needs at least 6 GB."})"},
      {"16 GiB no card", machine(16, kPlenty), "mid"},
      {"8 GiB with a 12 GiB card", machine(8, kPlenty, 12), "high"},
      {"8 GiB, 12 GiB card, 4e9 free", machine(8, 4'000'000'000, 12),
       R"({"result":"unsupported","why":{"kind":"disk-too-small","needed_bytes":4332529073,"available_bytes":4000000000},"reason":"Kavo needs about 4.3 GB of free disk space for its models; only 4.0 GB is free."})"},
      {"8 GiB no card", machine(8, kPlenty), "low"},
      {"64 GiB", machine(64, kPlenty), "high"},
      {"32 GiB, disk only for mid", machine(32, 5'000'000'000), "mid"},
  };
  for (const auto& c : cases) {
    auto answer = choose_tier(c.hw, catalog());
    // A refusal is compared as its whole JSON, a tier by its id. std::get throws if a refusal
    // comes where a tier was expected.
    if (c.expect.front() == '{')
      EXPECT_EQ(to_json(answer).dump(), c.expect) << c.what;
    else
      EXPECT_EQ(std::get<TierChoice>(answer).id, c.expect) << c.what;
  }
}

TEST(TierChoice, MidFiguresAndEqualMinimums) {
  auto mid = std::get<TierChoice>(choose_tier(machine(16, kPlenty), catalog()));
  // The disk figure is one and a half times the installed size, rounded up: 3286125063 * 1.5 gives
  // 4929187595. The extra room is part of the requirement.
  EXPECT_EQ(
      to_json(mid).dump(),
      R"({"result":"tier","id":"mid","llm_model_id":"llm-qwen3-4b-instruct-2507","llm_tag":"qwen3:4b-instruct-2507-q4_K_M","stt_final_model_id":"stt-final-whisper-base-en","stt_stream_model_id":"stt-stream-zipformer-en-2023-06-26","installed_bytes":3286125063,"disk_needed_bytes":4929187595,"memory_needed_bytes":3571035140})");
  auto c = catalog();
  // Mid needs 3571035140 bytes and the budget is 4294967296, so on 8 GiB its minimum was what kept
  // it from being chosen.
  c.llm_tiers[1].min_ram_gb = 8;  // low and mid equal: the later one is tried first
  EXPECT_EQ(std::get<TierChoice>(choose_tier(machine(8, kPlenty), c)).id, "mid");
  c.llm_tiers.clear();
  // With no tiers to try, the answer is still a refusal, with zero as the memory needed.
  EXPECT_EQ(to_json(choose_tier(machine(8, kPlenty), c))["why"]["memory_needed_bytes"], 0);
}

TEST(TierChoice, UserLanguageModelReplacesTheTiersOne) {
  auto mid = std::get<TierChoice>(choose_tier(machine(16, kPlenty), catalog()));
  auto chosen = apply_llm_choice(mid, catalog(), "llm-gemma4-e4b");
  EXPECT_EQ(chosen.id, "mid");
  EXPECT_EQ(chosen.llm_tag, "gemma4:e4b");
  // The figures fit together: a model of 6583656264 bytes plus 1 GiB gives this need, and the same
  // model plus the tier's unchanged 788831747 bytes of speech models gives the installed size
  // below.
  EXPECT_EQ(chosen.memory_needed_bytes, 7657398088u);
  EXPECT_EQ(chosen.installed_bytes, 7372488011u);
  EXPECT_EQ(chosen.disk_needed_bytes, disk_needed(7372488011u));
  // A speech model, an unknown id and no id at all leave the tier as it was.
  for (auto id : {std::optional<std::string>("stt-final-whisper-base-en"), std::optional<std::string>("nope"),
                  std::optional<std::string>()})
    EXPECT_EQ(to_json(apply_llm_choice(mid, catalog(), id)), to_json(mid));
}

TEST(LlmOptions, EightGibMachine) {
  auto rows = llm_options(machine(8, kPlenty), catalog());
  ASSERT_EQ(rows.size(), 7u);
  // The columns are tag, fits, recommended and tested, in the order the rows are expected. Being
  // tested does not depend on fitting: qwen3:8b is too large here and still marked as tested.
  const std::vector<std::tuple<std::string, bool, bool, bool>> want = {
      {"qwen3:1.7b", true, false, true},     {"granite4:3b", true, true, true},
      {"phi4-mini:3.8b", true, false, true}, {"qwen3:4b-instruct-2507-q4_K_M", true, false, true},
      {"gemma4:e2b", false, false, false},   {"qwen3:8b", false, false, true},
      {"gemma4:e4b", false, false, false}};
  for (size_t i = 0; i < rows.size(); ++i) {
    auto [tag, fits, recommended, tested] = want[i];
    EXPECT_EQ(rows[i].tag, tag);
    EXPECT_EQ(rows[i].fits, fits) << tag;
    EXPECT_EQ(rows[i].recommended, recommended) << tag;
    EXPECT_EQ(rows[i].tested, tested) << tag;
    EXPECT_EQ(rows[i].warning.has_value(), !fits);
  }
  EXPECT_EQ(*rows[4].warning,
            "This model needs about 5.3 GB of memory and Kavo can use about 4.0 GB on this computer. It may be very "
            "slow or fail to load.");
  // The warning counts in units of 1024 * 1024 * 1024: 7657398088 bytes become 7.1.
  EXPECT_NE(rows[6].warning->find("7.1 GB"), std::string::npos);
  EXPECT_EQ(
      to_json(rows[0]).dump(),
      R"({"id":"llm-qwen3-1-7b","tag":"qwen3:1.7b","size_bytes":1359292957,"memory_needed_bytes":2433034781,"recommended":false,"fits":true,"warning":null,"tested":true})");

  // With 1000 bytes of free disk no tier can be chosen, so nothing is recommended, though the
  // options are still listed.
  for (auto& r : llm_options(machine(8, 1000), catalog())) EXPECT_FALSE(r.recommended);
  // Exactly at the budget fits.
  HardwareProfile exact;
  // Twice the smallest model's need, so the budget equals it to the byte. That is about 4.5 GiB,
  // below the tiers' 6 GB minimum, which does not affect whether an option fits.
  exact.ram_bytes = 2 * 2433034781ull;
  exact.free_disk_bytes = kPlenty;
  auto first = llm_options(exact, catalog()).front();
  EXPECT_TRUE(first.fits);
  EXPECT_FALSE(first.warning);
}
