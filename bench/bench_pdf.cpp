// Text extraction of a PDF report: a 50-page report of prose with defanged
// indicators, hashes and a rule appendix, through the temporary file and
// poppler as `ingest-pdf-url` does it. Target: at least 100 pages per
// second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/support/pdf_maker.h"
#include "velka-ti/ingest/pdf_text.h"

namespace {

const char* const kProse[] = {
    "The threat actor delivered a malicious attachment through spearphishing emails to finance staff.",
    "Once opened, the document dropped a loader that created a scheduled task for persistence.",
    "The loader contacted its command-and-control server over HTTPS and downloaded a second stage.",
    "Analysts observed credential dumping from LSASS memory followed by lateral movement over SMB.",
    "Victims were concentrated in the energy, government and telecommunications sectors in Europe.",
};

// A page of a report: about 45 lines, as dense as a real report page.
velka::test::PdfPage report_page(int n) {
  velka::test::PdfPage page;
  page.push_back("Section " + std::to_string(n + 1) + ": observed activity");
  for (int line = 0; line < 44; ++line) {
    switch (line % 11) {
      case 3: page.push_back("C2: hxxps://update" + std::to_string(n) + "[.]example-cdn[.]com/api/beacon"); break;
      case 7: page.push_back("Server 185.220." + std::to_string(n % 250) + "[.]" + std::to_string(line) + " on 443"); break;
      case 9: page.push_back("SHA-256 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"); break;
      default: page.push_back(kProse[(n + line) % std::size(kProse)]);
    }
  }
  return page;
}

void BM_PdfToText50Pages(benchmark::State& state) {
  constexpr int kPages = 50;
  std::vector<velka::test::PdfPage> pages;
  for (int i = 0; i < kPages; ++i) pages.push_back(report_page(i));
  pages.back() = {"Appendix: detection", "rule Report_Loader", "{", "strings:", "$a = \"loader\" ascii",
                  "condition:", "$a", "}"};
  const std::string pdf = velka::test::make_pdf(pages);
  std::size_t text_bytes = 0;
  for (auto _ : state) {
    std::string text = velka::ingest::pdf_to_text(pdf);
    text_bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPages,
                                                 benchmark::Counter::kIsRate);
  state.counters["text_bytes"] = static_cast<double>(text_bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pdf.size()));
}
BENCHMARK(BM_PdfToText50Pages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
