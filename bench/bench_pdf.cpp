// PDF reports. The text of a report of 50 and of 200 pages (prose with
// defanged indicators, hashes and a rule appendix) as `ingest-pdf-url`
// extracts it (in reader processes), and in this process alone; and the whole command on a 200-page report from a local
// server beside `curl | pdftotext` on the same file, run in pairs in
// alternating order (each a whole process; medians and their ratio, where
// 1 or less means the command keeps up with the two tools). Target for the
// text: at least 100 pages per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/pdf_maker.h"
#include "tests/support/support.h"
#include "velka-ti/ingest/pdf_text.h"

namespace {

using velka::test::Installation;
using velka::test::ProgramRun;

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

std::string report_pdf(int pages) {
  std::vector<velka::test::PdfPage> content;
  for (int i = 0; i < pages; ++i) content.push_back(report_page(i));
  content.back() = {"Appendix: detection", "rule Report_Loader", "{", "strings:", "$a = \"loader\" ascii",
                    "condition:", "$a", "}"};
  return velka::test::make_pdf(content);
}

void BM_PdfToText(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const std::string pdf = report_pdf(pages);
  std::size_t text_bytes = 0;
  for (auto _ : state) {
    std::string text = velka::ingest::pdf_to_text(pdf);
    text_bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * pages,
                                                 benchmark::Counter::kIsRate);
  state.counters["text_bytes"] = static_cast<double>(text_bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pdf.size()));
}
BENCHMARK(BM_PdfToText)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdfTextInOneProcess(benchmark::State& state) {
  const std::string pdf = report_pdf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(velka::ingest::detail::pdf_text_here(pdf));
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PdfTextInOneProcess)->Arg(200)->Unit(benchmark::kMillisecond);

double seconds_of(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const Installation& inst, benchmark::State& state, long& peak) {
  const auto start = std::chrono::steady_clock::now();
  ProgramRun r = velka::test::run_process(program, args, inst.environment(), inst.work_dir(), "");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.exit_status != 0) state.SkipWithError((program.string() + ": " + r.err).c_str());
  peak = std::max(peak, r.peak_rss_kib);
  return seconds;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Each iteration stores the report under a new URL, as a first ingest does,
// on a database whose schema and reference tables an earlier run made.
void BM_IngestPdfUrlBesideCurlPdftotext(benchmark::State& state) {
  const std::filesystem::path shell = "/bin/sh";
  for (const char* tool : {"/usr/bin/curl", "/usr/bin/pdftotext"}) {
    if (!std::filesystem::exists(tool)) {
      state.SkipWithError((std::string(tool) + " is not installed").c_str());
      return;
    }
  }
  const std::string pdf = report_pdf(200);
  velka::test::LocalServer server;
  server.server().Get(R"(/reports/.*)", [&pdf](const httplib::Request&, httplib::Response& res) {
    res.set_content(pdf, "application/pdf");
  });
  server.start();
  Installation inst;
  inst.run({"stats"});
  const std::string text_file = (inst.work_dir() / "report.txt").string();

  std::vector<double> ours, theirs;
  long ours_peak = 0, theirs_peak = 0;
  for (auto _ : state) {
    const std::string url = server.url("/reports/r" + std::to_string(ours.size()) + ".pdf");
    auto command = [&] {
      return seconds_of(inst.exe(), {"ingest-pdf-url", "--url", url}, inst, state, ours_peak);
    };
    auto tools = [&] {
      return seconds_of(shell, {"-c", "/usr/bin/curl -s '" + url + "' | /usr/bin/pdftotext - '" + text_file + "'"},
                        inst, state, theirs_peak);
    };
    if (ours.size() % 2 == 0) {
      ours.push_back(command());
      theirs.push_back(tools());
    } else {
      theirs.push_back(tools());
      ours.push_back(command());
    }
    state.SetIterationTime(ours.back());
  }
  if (ours.empty()) return;
  state.counters["command_ms"] = median(ours) * 1000;
  state.counters["curl_pdftotext_ms"] = median(theirs) * 1000;
  state.counters["ratio"] = median(ours) / median(theirs);
  state.counters["command_peak_MiB"] = static_cast<double>(ours_peak) / 1024.0;
  state.counters["curl_pdftotext_peak_MiB"] = static_cast<double>(theirs_peak) / 1024.0;
}
BENCHMARK(BM_IngestPdfUrlBesideCurlPdftotext)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
