// Tagging of one article on one core, without the database: the CVE and
// malware-family tags of report-sized articles (30-40 KB of report-like
// text) with the shipped family list, and the ATT&CK technique phrases of
// the shipped phrase map in their body sentences. Reported in bytes of
// article text per second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "tests/rules/report_corpus.h"
#include "velka-ti/ref_intel/malware_families.h"
#include "velka-ti/rules/attack_map.h"
#include "velka-ti/rules/tag_item_cves_malware.h"
#include "velka-ti/rules/tag_item_techniques.h"

namespace {

const std::string kSource = VELKA_SOURCE_DIR;

const std::vector<velka::rules::TechRule>& shipped_map() {
  static const auto map = velka::rules::load_attack_map(kSource + "/config/attack_map.yaml");
  return map;
}

velka::test::ReportMaterial material() {
  velka::test::ReportMaterial m;
  m.families = velka::ref_intel::load_malware_families({kSource + "/assets/reference/malware_families.json"});
  for (const auto& rule : shipped_map()) m.phrases.insert(m.phrases.end(), rule.phrases.begin(), rule.phrases.end());
  return m;
}

// Report-sized articles as tagging reads them: title, summary, content.
const std::vector<std::string>& articles() {
  static const std::vector<std::string> all = [] {
    const velka::test::ReportMaterial m = material();
    std::mt19937 rng(24);
    std::vector<std::string> out;
    for (int i = 0; i < 32; ++i) {
      std::size_t bytes = 30'000 + rng() % 10'000;
      out.push_back("Campaign report " + std::to_string(i) + "\nA short summary of the campaign.\n" +
                    velka::test::report_text(rng, bytes, m));
    }
    return out;
  }();
  return all;
}

std::int64_t total_bytes(const std::vector<std::string>& texts) {
  std::int64_t n = 0;
  for (const std::string& t : texts) n += static_cast<std::int64_t>(t.size());
  return n;
}

void BM_CveAndFamilyTagging(benchmark::State& state) {
  const auto& families = velka::rules::compile_family_matchers(material().families);
  const auto& texts = articles();
  std::size_t tags = 0;
  for (auto _ : state) {
    tags = 0;
    for (const std::string& t : texts) {
      velka::rules::ItemTags found = velka::rules::find_item_tags(t, families);
      tags += found.cves.size() + found.families.size();
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(texts));
  state.counters["tags_per_article"] = static_cast<double>(tags) / static_cast<double>(texts.size());
}

void BM_TechniqueMatching(benchmark::State& state) {
  std::vector<std::string> scopes;
  for (const std::string& t : articles()) scopes.push_back(velka::rules::technique_scope(t, {5, 5}));
  const velka::rules::TechniqueMatcher matcher(shipped_map());
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const std::string& s : scopes) hits += matcher.find(s).size();
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(scopes));
  state.counters["techniques_per_article"] = static_cast<double>(hits) / static_cast<double>(scopes.size());
}

// What the first tagging job of a process pays: the matchers of the
// shipped family list (and, per `update-techniques`, the phrase index of
// the shipped map with one article's search).
void BM_FamilyMatchersBuild(benchmark::State& state) {
  const std::vector<std::string> names = material().families;
  for (auto _ : state) benchmark::DoNotOptimize(velka::rules::compile_family_matchers(names));
}

void BM_OneArticleTechniques(benchmark::State& state) {
  const std::string scope = velka::rules::technique_scope(articles().front(), {5, 5});
  for (auto _ : state) benchmark::DoNotOptimize(velka::rules::find_techniques(scope, shipped_map()));
}

BENCHMARK(BM_CveAndFamilyTagging)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TechniqueMatching)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FamilyMatchersBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneArticleTechniques)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
