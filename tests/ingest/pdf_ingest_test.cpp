// PDF reports: text out of real PDF files written by the test (page order,
// the exact joined text, the reading's limits), and `ingest-pdf-url` through
// the built program against a local server (rows, counts, refusals, limits,
// signals, the download's own time limits).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/store/seeded_db.h"
#include "tests/support/fake_site.h"
#include "tests/support/pdf_maker.h"
#include "tests/support/support.h"
#include "velka-ti/ingest/pdf_text.h"

namespace velka::test {
namespace {

// Names in `dir` that a run may have left behind.
std::vector<std::string> leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

const std::vector<PdfPage> kReport = {
    {"Threat report: the Evil loader", "The loader calls home to 185.220.101[.]45 and fetches",
     "hxxps://evil[.]example/payload.bin once a day.", "Seen again: 185.220.101[.]45 (same server)."},
    {"Appendix: detection", "rule Evil_Pdf_Loader", "{", "strings:", "$a = \"evil-loader\" ascii", "condition:", "$a",
     "}"},
};

TEST(PdfToText, PagesInOrder) {
  std::string text = ingest::pdf_to_text(make_pdf(kReport));
  const std::size_t first = text.find("Threat report: the Evil loader");
  const std::size_t rule = text.find("rule Evil_Pdf_Loader");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(rule, std::string::npos) << text;
  EXPECT_LT(first, rule);
  EXPECT_NE(text.find("hxxps://evil[.]example/payload.bin"), std::string::npos) << text;
  EXPECT_NE(text.find("$a = \"evil-loader\" ascii"), std::string::npos) << text;
  // Latin-1 text of the page comes out as UTF-8.
  EXPECT_NE(ingest::pdf_to_text(make_pdf({{"Caf\xE9 r\xE9sum\xE9"}})).find("Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9"),
            std::string::npos);
}

// The text is poppler's text of each page in order (a page without text
// gives its page break alone), one line break between pages; pinned byte
// for byte, on a short report and on one long enough to be read in parts,
// however many processes read it.
TEST(PdfToText, PageTextsJoinedByLineBreaks) {
  EXPECT_EQ(ingest::pdf_to_text(make_pdf({{"Threat report", "line two  with  spaces"}, {}, {"Caf\xE9", "x"}, {"last"}})),
            "Threat report\nline two with spaces\n\n\f\n\f\nCaf\xC3\xA9\nx\n\n\f\nlast\n\n\f");
  std::vector<PdfPage> pages;
  std::string want;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    if (i % 37 == 5) {
      pages.push_back({});
      want += "\f";
    } else {
      pages.push_back({"Page " + n, "C2 10.0." + n + ".1"});
      want += "Page " + n + "\nC2 10.0." + n + ".1\n\n\f";
    }
    if (i + 1 < 300) want += "\n";
  }
  const std::string pdf = make_pdf(pages);
  EXPECT_EQ(ingest::pdf_to_text(pdf), want);
  for (int workers : {1, 3, 7}) EXPECT_EQ(ingest::pdf_to_text(pdf, {.workers = workers}), want) << workers;
  EXPECT_EQ(ingest::detail::pdf_text_here(pdf), want);
}

TEST(PdfToText, UnreadableInputFails) {
  std::string truncated = make_pdf(kReport).substr(0, 40);
  const struct {
    std::string bytes;
  } cases[] = {{""}, {"<html><body>not a report</body></html>"}, {truncated}, {"%PDF-1.4\n%%EOF\n"}};
  for (const auto& c : cases) {
    try {
      ingest::pdf_to_text(c.bytes);
      ADD_FAILURE() << "no error for " << c.bytes;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), "pdf_extract failed") << c.bytes;
      EXPECT_EQ(e.causes().size(), 1u);
    }
  }
}

// Each limit ends the reading with its own reason, whether one process or
// several read the pages; a form drawn a billion times from a 3 KB file is
// cut at the time limit, or at the memory limit, which the file would
// otherwise fill by gigabytes.
TEST(PdfToText, LimitsEndTheReadingWithTheirReason) {
  std::vector<PdfPage> pages(40, PdfPage{"C2 at 185.220.101[.]45 on port 443"});
  const std::string report = make_pdf(pages);
  const std::string bomb = make_form_bomb(9, 10, "a");
  const struct {
    const std::string& pdf;
    ingest::PdfLimits limits;
    const char* reason;
  } cases[] = {
      {bomb, {.time = std::chrono::seconds(1)}, "reading the PDF took longer than 1 s"},
      {report, {.max_pages = 39}, "the PDF has more than 39 pages"},
      {report, {.max_text = 1000}, "the text of the PDF is larger than 1000 bytes"},
      {report, {.max_text = 1000, .workers = 4}, "the text of the PDF is larger than 1000 bytes"},
  };
  for (const auto& c : cases) {
    try {
      ingest::pdf_to_text(c.pdf, c.limits);
      ADD_FAILURE() << "no error for " << c.reason;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), "pdf_extract failed");
      EXPECT_EQ(e.causes(), std::vector<std::string>{c.reason});
    }
  }
  // The limits themselves are allowed.
  const std::string text = ingest::pdf_to_text(report);
  EXPECT_EQ(ingest::pdf_to_text(report, {.max_pages = 40, .max_text = text.size(), .workers = 4}), text);
#if !defined(__SANITIZE_ADDRESS__)
  try {
    ingest::pdf_to_text(bomb, {.time = std::chrono::seconds(60), .memory = std::size_t{64} << 20});
    ADD_FAILURE() << "no error for the memory limit";
  } catch (const Error& e) {
    ASSERT_EQ(e.causes().size(), 1u);
    EXPECT_NE(e.causes()[0].find("64 MiB of memory"), std::string::npos) << e.causes()[0];
  }
#endif
}

// A report server with one slow route.
struct ReportSite : FakeSite {
  ReportSite() {
    route("/slow.pdf", {200, make_pdf(kReport), "application/pdf", {}, std::chrono::seconds(2)});
    route("/reports/evil-loader.pdf", make_pdf(kReport), "application/pdf");
    route("/files/", make_pdf(std::vector<PdfPage>{{"Quarterly summary, no indicators."}}), "application/pdf");
    route("/html.pdf", "<html><body><p>Please log in</p></body></html>", "application/pdf");
    route("/broken.pdf", make_pdf(kReport), "application/pdf", 500);
  }
};

struct PdfRun {
  Installation inst;
  TempDir tmp;
  ProgramRun run(const std::vector<std::string>& args) {
    RunOptions o;
    o.set_env["TMPDIR"] = tmp.path().string();
    ProgramRun r = inst.run(args, o);
    EXPECT_TRUE(leftovers(tmp.path()).empty()) << "temporary file left behind";
    return r;
  }
  db::Connection db() { return open_seeded((inst.bin_dir() / "ti.db").string()); }
};

TEST(IngestPdfUrl, StoresReportRulesAndIndicatorsOnce) {
  ReportSite site;
  PdfRun p;
  const std::string url = site.url("/reports/evil-loader.pdf");
  ProgramRun r = p.run({"ingest-pdf-url", "--url", url});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The address appears twice in the text but is one row.
  EXPECT_EQ(r.out, "[ingest:pdf] item_id=1 extracted_rules=1 extracted_iocs=2 url=" + url + "\n");
  EXPECT_EQ(site.last_header("User-Agent"), "VelKA-CTI/v1.4");

  db::Connection conn = p.db();
  EXPECT_EQ(rows(conn, "SELECT id, source, source_url, item_url, title, author, published_at, country, confidence,"
                       " first_seen_at IS NOT NULL FROM items"),
            std::vector<std::string>{"1 | 127.0.0.1 | http://127.0.0.1/ | " + url +
                                     " | evil-loader.pdf |  | NULL | NULL | Medium | 1"});
  EXPECT_EQ(rows(conn, "SELECT item_id, type, value FROM iocs ORDER BY type"),
            (std::vector<std::string>{"1 | ip | 185.220.101.45", "1 | url | https://evil.example/payload.bin"}));
  EXPECT_EQ(rows(conn, "SELECT item_id, kind, name FROM artifacts"),
            std::vector<std::string>{"1 | yara | Evil_Pdf_Loader"});
  EXPECT_NE(rows(conn, "SELECT content FROM items")[0].find("Threat report: the Evil loader"), std::string::npos);

  // Again, with a label: the same row, nothing new to count.
  r = p.run({"ingest-pdf-url", "--url", url, "--source", "Vendor X"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "[ingest:pdf] item_id=1 extracted_rules=0 extracted_iocs=0 url=" + url + "\n");
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM items"), 1);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM iocs"), 2);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM artifacts"), 1);
}

TEST(IngestPdfUrl, PathEndingInSlashGivesEmptyTitleAndZeroCounts) {
  ReportSite site;
  PdfRun p;
  const std::string url = site.url("/files/");
  ProgramRun r = p.run({"ingest-pdf-url", "--url", url, "--source", ""});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "[ingest:pdf] item_id=1 extracted_rules=0 extracted_iocs=0 url=" + url + "\n");
  db::Connection conn = p.db();
  EXPECT_EQ(rows(conn, "SELECT source, source_url, title FROM items"),
            std::vector<std::string>{" | http://127.0.0.1/ | "});
}

TEST(IngestPdfUrl, FailuresEndWithStatusOneAndStoreNothing) {
  ReportSite site;
  static const struct {
    const char* path;
    const char* timeout;
    const char* error;  // part of the report on standard error
  } cases[] = {
      {"/html.pdf", "30", "Error: pdf_extract failed\n"},
      {"/missing.pdf", "30", "Error: HTTP 404 Not Found for "},
      {"/broken.pdf", "30", "Error: HTTP 500 Internal Server Error for "},
  };
  for (const auto& c : cases) {
    PdfRun p;
    ProgramRun r = p.run({"--timeout", c.timeout, "ingest-pdf-url", "--url", site.url(c.path)});
    EXPECT_EQ(r.exit_status, 1) << c.path << r.err;
    EXPECT_EQ(r.out, "") << c.path;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.path << r.err;
    db::Connection conn = p.db();
    EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM items"), 0) << c.path;
  }
}

// The readers module is looked for beside the program and nowhere else: a
// copy of the program without it does not pick up the one of the build.
TEST(IngestPdfUrl, LoadsTheReadersOnlyFromBesideTheProgram) {
  ReportSite site;
  Installation inst(InstallOptions{.copy_readers = false});
  ProgramRun r = inst.run({"ingest-pdf-url", "--url", site.url("/reports/evil-loader.pdf")});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("the document readers could not be loaded"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find((inst.bin_dir() / "libvelka-ti-readers.so").string()), std::string::npos) << r.err;
}

// A failure after the report is stored (here a refused insert) ends the
// run with status 1 and keeps the report with what was stored for it
// before the failure.
TEST(IngestPdfUrl, FailureAfterTheStoreKeepsTheReport) {
  ReportSite site;
  static const struct {
    const char* refused;
    const char* kept;
  } cases[] = {
      {"artifacts", "1 | 0 | 0"},
      {"iocs", "1 | 1 | 0"},
  };
  for (const auto& c : cases) {
    PdfRun p;
    db::Connection conn = p.db();
    conn.execute_batch(std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + c.refused +
                       " BEGIN SELECT RAISE(ABORT, 'insert refused'); END;");
    ProgramRun r = p.run({"ingest-pdf-url", "--url", site.url("/reports/evil-loader.pdf")});
    EXPECT_EQ(r.exit_status, 1) << c.refused;
    EXPECT_EQ(r.out, "") << c.refused;
    EXPECT_NE(r.err.find("insert refused"), std::string::npos) << r.err;
    EXPECT_EQ(rows(conn, "SELECT (SELECT COUNT(*) FROM items), (SELECT COUNT(*) FROM artifacts),"
                         " (SELECT COUNT(*) FROM iocs)"),
              std::vector<std::string>{c.kept})
        << c.refused;
  }
}

// A report past the page limit is refused before any page is read, and
// nothing is stored.
TEST(IngestPdfUrl, RefusesAReportOfTooManyPages) {
  FakeSite site;
  site.route("/huge.pdf", make_pdf(std::vector<PdfPage>(5001, PdfPage{"page"})), "application/pdf");
  PdfRun p;
  ProgramRun r = p.run({"ingest-pdf-url", "--url", site.url("/huge.pdf")});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("the PDF has more than 5000 pages"), std::string::npos) << r.err;
  db::Connection conn = p.db();
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM items"), 0);
}

// The processes a process started, as the system lists them.
std::vector<int> children_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<int> out;
  for (int child; in >> child;) out.push_back(child);
  return out;
}

bool has_ended(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && line.compare(close, 4, ") Z ") == 0;
}

template <class Condition>
bool eventually(Condition&& condition) {
  for (int i = 0; i < 3000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

// Ended by Ctrl+C or SIGTERM while poppler reads a report (here one that
// would keep it busy for hours), the program leaves no file behind, and its
// reader does not outlive it.
TEST(IngestPdfUrl, SignalWhileReadingLeavesNothingBehind) {
  FakeSite site;
  for (int signal : {SIGINT, SIGTERM}) {
    const std::string target = "/bomb-" + std::to_string(signal) + ".pdf";
    site.route(target, make_form_bomb(9, 10, "a"), "application/pdf");
    PdfRun p;
    const std::filesystem::path pid_file = p.inst.root() / "pid";
    RunOptions o;
    o.set_env["TMPDIR"] = p.tmp.path().string();
    ProgramRun r;
    std::thread program([&] {
      r = run_process("/bin/sh",
                      {"-c", "echo $$ > '" + pid_file.string() + "'; exec '" + p.inst.exe().string() +
                                 "' ingest-pdf-url --url " + site.url(target)},
                      p.inst.environment(o), p.inst.work_dir(), "");
    });
    int pid = 0;
    EXPECT_TRUE(eventually([&] {
      std::ifstream in(pid_file);
      return site.hits(target) > 0 && (in >> pid) && pid > 0;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<int> readers = pid > 0 ? children_of(pid) : std::vector<int>{};
    if (pid > 0) ::kill(pid, signal);
    program.join();
    EXPECT_EQ(r.exit_status, 128 + signal) << r.err;
    EXPECT_TRUE(leftovers(p.tmp.path()).empty()) << "temporary file left behind";
    for (int reader : readers) EXPECT_TRUE(eventually([&] { return has_ended(reader); })) << reader;
  }
}

// A large report on a slow link takes longer than other requests may: the
// run's --timeout is not the download's limit, which the help states.
TEST(IngestPdfUrl, GlobalTimeoutDoesNotCutTheDownload) {
  ReportSite site;
  PdfRun p;
  ProgramRun r = p.run({"--timeout", "1", "ingest-pdf-url", "--url", site.url("/slow.pdf")});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  db::Connection conn = p.db();
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM items"), 1);
  ProgramRun help = p.run({"ingest-pdf-url", "--help"});
  EXPECT_NE(help.out.find("10 minutes"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("1 KB/s for 60 s"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace velka::test
