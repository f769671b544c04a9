// summarize-batch over 1,000 stored articles of 10-60 KB each. Reported:
// bytes of article text per second, in this process and through the
// program (start-up included), and the peak memory of the program.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "shared/core/db.h"
#include "tests/support/support.h"
#include "velka-ti/store/schema.h"
#include "velka-ti/summarizer/item_summary.h"

namespace {

using velka::test::Installation;
namespace db = velka::db;

// Also the limit handed to summarize_pending_items and the count it must return. The program's
// expected output in BM_SummarizeBatch spells 1000 out as text, so a new value has to be changed
// there too.
constexpr int kArticles = 1000;

// An article as ingestion stores it: a title line, a by-line, a date,
// share buttons, then paragraphs of prose with numbers, abbreviations and
// quotes, and a related-stories tail.
std::string article(std::mt19937& rng, std::size_t target) {
  static const char* const kSentences[] = {
      "The actors sent invoices with a malicious attachment to the finance team of the company.",
      "Researchers at the lab observed version 2.5 of the loader on 14 hosts, e.g. in the U.S. and Europe.",
      "Once run, the dropper wrote a scheduled task named \"UpdateCheck\" and contacted its server.",
      "Dr. Smith said the campaign had been active since March, and that it targeted hospitals.",
      "The payload decrypted its configuration with a fixed key (see fig. 3) before loading the backdoor.",
      "Victims reported encrypted file shares, deleted backups and a ransom note on every desktop!",
      "Is the group linked to earlier intrusions? The overlap in tooling suggests so.",
      "Network defenders should block the listed domains and hunt for the registry keys below.",
  };
  // Indexes kSentences, so the upper bound has to stay one below its number of entries: 7 for
  // eight sentences.
  std::uniform_int_distribution<int> pick(0, 7);
  std::uniform_int_distribution<int> per_paragraph(2, 7);
  std::string out = "Campaign report\nBy Jane Doe\n12 March 2024\nShare\nFacebook\nLinkedIn\n\n";
  // The size is checked only between paragraphs, so an article overshoots the target by up to one
  // paragraph of seven sentences, plus the tail.
  while (out.size() < target) {
    const int n = per_paragraph(rng);
    for (int i = 0; i < n; ++i) out += std::string(i ? " " : "") + kSentences[pick(rng)];
    out += "\n\n";
  }
  out += "Related Stories\nMore like this\n";
  return out;
}

// Builds the installation and its articles on the first call and returns the same ones afterwards.
// The order of the two statics matters: the second one's initialiser writes into the database of
// the first. text_bytes receives the summed size of the article texts, the base of every
// throughput figure.
Installation& seeded(std::uint64_t& text_bytes) {
  static Installation inst;
  static std::uint64_t bytes = [] {
    db::Connection conn = velka::store::open_database((inst.bin_dir() / "ti.db").string());
    velka::store::apply_schema(conn);
    // One transaction around all the inserts spares SQLite a commit per row.
    db::Transaction tx(conn);
    db::Statement st = conn.prepare(
        "INSERT INTO items(source, source_url, item_url, title, content, first_seen_at)"
        " VALUES ('Bench', 'https://feed.example/rss', ?1, 'Campaign report', ?2, datetime('now'))");
    // The fixed seed repeats the same articles in every process, so runs of the same build can be
    // compared.
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::size_t> size(10 * 1024, 60 * 1024);
    std::uint64_t total = 0;
    for (int i = 0; i < kArticles; ++i) {
      const std::string text = article(rng, size(rng));
      total += text.size();
      st.bind(1, "https://news.example/a/" + std::to_string(i)).bind(2, text);
      st.run();
      // SQLite refuses new bindings on a statement that was stepped and not reset.
      st.reset();
    }
    tx.commit();
    return total;
  }();
  text_bytes = bytes;
  return inst;
}

// Makes every article pending again. Without it a second pass would find the summaries of the
// first, and the count checks in BM_SummarizeBatch expect all of them to be redone.
void clear_summaries(const Installation& inst) {
  db::Connection conn = velka::store::open_database((inst.bin_dir() / "ti.db").string());
  conn.execute("UPDATE items SET summary = NULL");
}

void BM_SummarizeBatch(benchmark::State& state) {
  std::uint64_t bytes = 0;
  Installation& inst = seeded(bytes);
  db::Connection conn = velka::store::open_database((inst.bin_dir() / "ti.db").string());
  for (auto _ : state) {
    state.PauseTiming();
    clear_summaries(inst);
    state.ResumeTiming();
    const std::uint64_t n =
        velka::summarizer::summarize_pending_items(conn, velka::summarizer::kSummaryOptions, kArticles);
    // The rate below counts the bytes of all articles, so a pass that handled fewer would report
    // too high a speed.
    if (n != kArticles) state.SkipWithError("not every article was summarised");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["article_MB"] = static_cast<double>(bytes) / 1e6;

  // The whole program on the same articles.
  clear_summaries(inst);
  // Timed by its own clock after the loop, as a single run that adds nothing to the benchmark's
  // iterations.
  const auto start = std::chrono::steady_clock::now();
  velka::test::ProgramRun r = inst.run({"summarize-batch"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.exit_status != 0 || r.out != "[summaries] updated 1000 items\n") state.SkipWithError(r.err.c_str());
  state.counters["program_MB_per_s"] = static_cast<double>(bytes) / 1e6 / seconds;
  state.counters["program_peak_rss_MiB"] = static_cast<double>(r.peak_rss_kib) / 1024.0;
}

// Real time makes the byte rate count waiting on the disk as well, not just CPU time.
BENCHMARK(BM_SummarizeBatch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
