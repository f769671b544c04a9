// PDF reports: text out of real PDF files written by the test, the private
// temporary file, and `ingest-pdf-url` through the built program against a
// local server (rows, counts, refusals, timeout).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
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

TEST(PdfToText, PagesInOrderAndNoFileLeft) {
  TempDir tmp;
  std::string text = ingest::pdf_to_text(make_pdf(kReport), tmp.path());
  const std::size_t first = text.find("Threat report: the Evil loader");
  const std::size_t rule = text.find("rule Evil_Pdf_Loader");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(rule, std::string::npos) << text;
  EXPECT_LT(first, rule);
  EXPECT_NE(text.find("hxxps://evil[.]example/payload.bin"), std::string::npos) << text;
  EXPECT_NE(text.find("$a = \"evil-loader\" ascii"), std::string::npos) << text;
  // Latin-1 text of the page comes out as UTF-8.
  EXPECT_NE(ingest::pdf_to_text(make_pdf({{"Caf\xE9 r\xE9sum\xE9"}}), tmp.path()).find("Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9"),
            std::string::npos);
  EXPECT_TRUE(leftovers(tmp.path()).empty());
}

TEST(PdfToText, UnreadableInputFailsAndLeavesNoFile) {
  TempDir tmp;
  std::string truncated = make_pdf(kReport).substr(0, 40);
  static const struct {
    std::string bytes;
  } cases[] = {{""}, {"<html><body>not a report</body></html>"}, {truncated}, {"%PDF-1.4\n%%EOF\n"}};
  for (const auto& c : cases) {
    try {
      ingest::pdf_to_text(c.bytes, tmp.path());
      ADD_FAILURE() << "no error for " << c.bytes;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), "pdf_extract failed") << c.bytes;
      EXPECT_EQ(e.causes().size(), 1u);
    }
    EXPECT_TRUE(leftovers(tmp.path()).empty()) << c.bytes;
  }
  EXPECT_EQ(error_of([&] { ingest::pdf_to_text(make_pdf(kReport), tmp / "missing"); }), "write temp pdf");
}

// A report server with one slow route.
struct ReportSite : FakeSite {
  ReportSite() {
    route("/slow.pdf", {200, "late", "application/pdf", {}, std::chrono::seconds(3)});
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
      {"/slow.pdf", "1", "Operation timed out after 10"},  // ms: the 1 s limit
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

}  // namespace
}  // namespace velka::test
