// Start-up of the built program: exit statuses, the database it prepares and
// the start-up messages and failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include "shared/core/db.h"
#include "tests/support/fake_site.h"
#include "tests/support/support.h"

namespace velka::test {
namespace {

namespace fs = std::filesystem;

// Gives the first column of the first row, or -1 when the query returns no row. COUNT(*) cannot
// yield -1, so a comparison with an expected count then fails.
std::int64_t count(db::Connection& c, const std::string& sql) {
  db::Statement st = c.prepare(sql);
  return st.step() ? st.column_int64(0) : -1;
}

// Cuts stderr at the first "Error: " so that notices printed earlier do not disturb exact
// comparisons. Without that marker the whole text comes back, and a failing comparison shows what
// was really printed.
std::string error_part(const ProgramRun& r) {
  std::size_t at = r.err.find("Error: ");
  return at == std::string::npos ? r.err : r.err.substr(at);
}

TEST(ProgramExit, StatusesOfHelpVersionAndUsageErrors) {
  Installation inst;
  static const struct {
    std::vector<std::string> args;
    int status;
    bool help_on_stdout;
  } cases[] = {
      {{"--version"}, 0, false},
      {{"--help"}, 0, true},
      {{"stats", "--help"}, 0, true},
      {{"help", "list"}, 0, true},
      {{}, 2, false},
      {{"bogus"}, 2, false},
      {{"list", "--db", "x.db"}, 2, false},      // a global option after the subcommand
      {{"list", "--limit", "abc"}, 2, false},   // a bad value kind
      {{"add-tag", "--item-url", "u"}, 2, false},  // a required argument missing
  };
  for (const auto& c : cases) {
    ProgramRun r = inst.run(c.args);
    // The run without arguments has no args[0] to read, so its failure label needs a substitute.
    std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.exit_status, c.status) << shown << "\n" << r.err;
    if (c.help_on_stdout) {
      EXPECT_NE(r.out.find("Usage:"), std::string::npos) << shown;
    }
    if (c.status == 2) {
      EXPECT_FALSE(r.err.empty()) << shown;
    }
  }
  EXPECT_EQ(inst.run({"--version"}).out, "velka-ti v1.4.1\n");
  // Without arguments the usage text goes to stderr and stdout stays empty, whereas --help prints
  // it on stdout with status 0.
  ProgramRun bare = inst.run({});
  EXPECT_NE(bare.err.find("Usage:"), std::string::npos);
  EXPECT_EQ(bare.out, "");
  // Nothing was opened for any of these.
  EXPECT_FALSE(fs::exists(inst.bin_dir() / "ti.db"));
}

TEST(ProgramExit, ErrorReportIsTerminalSafe) {
  Installation inst;
  // The URL is echoed in the error; its escape sequence must not reach the terminal.
  ProgramRun r = inst.run({"ingest-single-feed", "http://127.0.0.1:9/\x1B[2J\x07" "feed"});
  // Status 1, not 2: the command line itself is accepted and the failure comes while the command
  // runs.
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
  // EF BF BD is U+FFFD in UTF-8: each control byte is replaced by one such character, while the
  // harmless "[2J" between them stays readable. The literal is split before "feed" because f, e
  // and d are hex digits and would otherwise be read as part of the \xBD escape.
  EXPECT_NE(error_part(r).find("\xEF\xBF\xBD[2J\xEF\xBF\xBD" "feed"), std::string::npos) << r.err;
}

TEST(ProgramExit, EverySubcommandHasHelp) {
  Installation inst;
  // The list is kept by hand, so a new subcommand is covered once its name is added here.
  for (const char* name :
       {"ingest", "list", "retain", "export", "export-iocs", "stats", "ingest-twitter",
        "ingest-twitter-users", "add-tag", "list-tags", "find-by-tag", "add-artifact", "list-artifacts",
        "export-artifacts", "auto-export", "ingest-single-feed", "ingest-single", "ioc-add", "ioc-import",
        "ingest-yesterday-only", "ingest-other", "extract-iocs-from-rules", "enrich-iocs", "export-stix",
        "export-iocs-csv", "summarize-batch", "summarize-one", "update-techniques", "taxii-serve",
        "ingest-stix", "bulk-import-iocs", "taxii-ingest", "ingest-pdf-url", "backfill-tags", "reset-db"}) {
    ProgramRun r = inst.run({name, "--help"});
    EXPECT_EQ(r.exit_status, 0) << name << "\n" << r.err;
    EXPECT_NE(r.out.find(name), std::string::npos) << name;
  }
}

TEST(StartUp, NewDatabaseGetsTheWholeSchemaInWalMode) {
  Installation inst(InstallOptions{.copy_assets = false});  // no packs: the seeds stay
  ProgramRun r = inst.run({"stats"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The run named no database, so this is the default one beside the program. It exists only after
  // a successful run, hence the ASSERT before it.
  db::Connection c = db::Connection::open((inst.bin_dir() / "ti.db").string());
  // Both queries below share this list. It holds 12 names, so the first count reaches 12 only if
  // each table exists; a table added here changes both expected numbers.
  const char* main_tables =
      "('items','iocs','tags','item_tags','artifacts','twitter_checkpoints','twitter_users',"
      "'item_techniques','ioc_enrichment','item_cves','item_malware','app_settings')";
  EXPECT_EQ(count(c, std::string("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN ") +
                         main_tables), 12);
  // SQLite makes indexes of its own for UNIQUE and PRIMARY KEY constraints and stores them with a
  // NULL sql column. Leaving those out counts just the indexes created by an explicit statement.
  EXPECT_EQ(count(c, std::string("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL "
                                 "AND tbl_name IN ") + main_tables), 18);
  // An underscore in LIKE matches any one character, so it is escaped; a plain 'ref_%' would also
  // count a table called "refs1".
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name LIKE 'ref\\_%' ESCAPE '\\'"), 10);
  // WAL mode is recorded in the database file itself, so it outlasts the program run that set it
  // and shows up on a later connection.
  db::Statement mode = c.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.column_text(0), "wal");
  // Sorting by key fixes the row order, which the comparison with a literal vector depends on.
  db::Statement meta = c.prepare("SELECT key, value FROM ref_metadata ORDER BY key");
  std::vector<std::string> rows;
  while (meta.step()) rows.push_back(meta.column_text(0) + "=" + meta.column_text(1));
  EXPECT_EQ(rows, (std::vector<std::string>{"actor_pack_version=none", "last_pack_imported_at=never",
                                            "mitre_pack_version=none", "ref_schema_version=1"}));
  // A second start changes nothing.
  ASSERT_EQ(inst.run({"stats"}).exit_status, 0);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM ref_metadata"), 4);
}

TEST(StartUp, ShippedPacksFillTheReferenceTablesOnce) {
  Installation inst;
  ProgramRun first = inst.run({"stats"});
  ASSERT_EQ(first.exit_status, 0) << first.err;
  // An empty stderr also rules out the "reference packs skipped" notice that a run without the
  // asset folder prints.
  EXPECT_EQ(first.err, "");
  db::Connection c = db::Connection::open((inst.bin_dir() / "ti.db").string());
  // The order matters: counts[i] belongs to tables[i], and the minimums below pick their table by
  // index. Insert a name in the middle and those indexes must move too.
  const char* tables[] = {"ref_actors", "ref_actor_aliases", "ref_techniques", "ref_actor_techniques",
                          "ref_actor_technique_procedures", "ref_malware", "ref_actor_malware", "ref_metadata"};
  std::vector<std::int64_t> counts;
  for (const char* t : tables) counts.push_back(count(c, std::string("SELECT COUNT(*) FROM ") + t));
  // These are lower bounds, so the packs may grow without a change here. Indexes 3, 6 and 7 have
  // no minimum and are only compared after the second start.
  EXPECT_GT(counts[0], 100);   // actors
  EXPECT_GT(counts[1], 300);   // aliases
  EXPECT_GT(counts[2], 500);   // techniques
  EXPECT_GT(counts[4], 1000);  // procedures
  EXPECT_GT(counts[5], 300);   // malware families
  // This row reads "never" in a database whose packs were not imported, so the new value shows
  // that the import also updated the metadata.
  db::Statement last = c.prepare("SELECT value FROM ref_metadata WHERE key='last_pack_imported_at'");
  ASSERT_TRUE(last.step());
  EXPECT_EQ(last.column_text(0), "runtime-seed");

  ASSERT_EQ(inst.run({"stats"}).exit_status, 0);
  for (std::size_t i = 0; i < std::size(tables); ++i)
    EXPECT_EQ(count(c, std::string("SELECT COUNT(*) FROM ") + tables[i]), counts[i]) << tables[i];
}

// The tables and indexes of the schema and the rows of every reference
// table, as one text to compare. (The record that lets a later start skip
// unchanged packs is left out: a start may rightly not make it.)
std::string schema_and_reference_rows(const fs::path& db_path) {
  db::Connection c = db::Connection::open(db_path.string());
  std::string out;
  // Filtering on tbl_name rather than name drops the indexes of pack_import_state along with the
  // table. The sort makes the text independent of the order in which objects were created.
  db::Statement names =
      c.prepare("SELECT type, name FROM sqlite_master WHERE tbl_name <> 'pack_import_state' ORDER BY type, name");
  while (names.step()) out += names.column_text(0) + " " + names.column_text(1) + "\n";
  // Here the row count stands for a table's content; ref_metadata alone is written out row by row
  // below. The name before each number tells which table differs.
  for (const char* t : {"ref_actors", "ref_actor_aliases", "ref_techniques", "ref_actor_techniques", "ref_malware",
                        "ref_actor_technique_procedures", "ref_actor_malware", "ref_sectors", "ref_actor_sectors"}) {
    out += std::string(t) + " " + std::to_string(count(c, std::string("SELECT COUNT(*) FROM ") + t)) + "\n";
  }
  db::Statement meta = c.prepare("SELECT key, value FROM ref_metadata ORDER BY key");
  while (meta.step()) out += meta.column_text(0) + "=" + meta.column_text(1) + "\n";
  return out;
}

// Programs started together on a database file that does not exist yet
// (the desktop program and a scheduled run, two scheduled runs): each
// makes or finds the schema and the reference rows, and none fails.
TEST(StartUp, ProgramsStartingTogetherOnANewDatabaseAllSucceed) {
  // Whether the starts really overlap depends on timing, so one round proves little; 30 rounds of
  // 4 make 120 runs.
  constexpr int kPrograms = 4, kRounds = 30;
  Installation inst;
  const fs::path alone = inst.root() / "alone.db";
  ASSERT_EQ(inst.run({"stats"}, {.set_env = {{"VELKA_TI_DB", alone.string()}}}).exit_status, 0);
  // A database prepared by one program alone sets the expected text, so no row counts need to be
  // kept up to date here.
  const std::string want = schema_and_reference_rows(alone);
  for (int round = 0; round < kRounds; ++round) {
    // A fresh name per round, because the contest to create the schema takes place only while the
    // file does not exist.
    const fs::path db_path = inst.root() / ("together" + std::to_string(round) + ".db");
    // Sized before the threads start and not resized afterwards: each thread writes through a
    // reference to its own element, so the references stay valid and no lock is needed.
    std::vector<ProgramRun> runs(kPrograms);
    std::vector<std::thread> programs;
    for (ProgramRun& r : runs) {
      // Capturing r by reference binds to the vector element, not to the loop variable, so it
      // outlives the iteration. inst is shared by the four threads, so run() must allow concurrent
      // calls.
      programs.emplace_back([&] { r = inst.run({"stats"}, {.set_env = {{"VELKA_TI_DB", db_path.string()}}}); });
    }
    // The results may be read only after the joins, and destroying a thread that is still joinable
    // would terminate the test program.
    for (std::thread& t : programs) t.join();
    for (const ProgramRun& r : runs) {
      EXPECT_EQ(r.exit_status, 0) << "round " << round << "\n" << r.err;
      EXPECT_EQ(r.err, "") << "round " << round;
    }
    EXPECT_EQ(schema_and_reference_rows(db_path), want) << "round " << round;
    // Stops after the first bad round, so the log is not filled with repeats of the same failure.
    if (HasFailure()) break;
  }
}

TEST(StartUp, MissingReferenceFolderIsOneLineAndTheRunGoesOn) {
  Installation inst(InstallOptions{.copy_assets = false});
  ProgramRun r = inst.run({"stats"});
  EXPECT_EQ(r.exit_status, 0);
  // Comparing the whole of stderr, not a part, is what proves that nothing but this one line was
  // printed.
  EXPECT_EQ(r.err, "reference packs skipped: Reference directory not found: " +
                       (inst.bin_dir() / "assets" / "reference").string() + "\n");
  // The variable replaces the default folder, and the message then names the variable so the user
  // knows which setting to correct.
  ProgramRun env = inst.run({"stats"}, {.set_env = {{"VELKA_TI_REFERENCE_DIR", "/no/such/refs"}}});
  EXPECT_EQ(env.err, "reference packs skipped: VELKA_TI_REFERENCE_DIR not found: /no/such/refs\n");
}

TEST(StartUp, PhraseMapIsRequired) {
  Installation inst;
  fs::remove(inst.config_dir() / "attack_map.yaml");
  ProgramRun missing = inst.run({"list"});
  EXPECT_EQ(missing.exit_status, 1);
  // The path in the message is the bare name, not the config folder's: with the config copy gone,
  // the program falls back to the working directory, which has no such file here either.
  EXPECT_EQ(error_part(missing),
            "Error: failed to read attack map yaml at 'attack_map.yaml'\n\nCaused by:\n"
            "    No such file or directory (os error 2)\n");
  EXPECT_EQ(missing.out, "");

  // This is well-formed YAML, so the refusal comes from what the entry contains and not from its
  // syntax.
  write_file(inst.config_dir() / "attack_map.yaml", "- technique_id: T1\n  technique_name: x\n");
  ProgramRun malformed = inst.run({"stats"});
  EXPECT_EQ(malformed.exit_status, 1);
  // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
  // parser's own wording after the indent is left open.
  EXPECT_EQ(error_part(malformed).rfind("Error: failed to parse attack_map.yaml\n\nCaused by:\n    ", 0), 0u)
      << malformed.err;

  // Without the config copy, the working directory's file is read.
  fs::remove(inst.config_dir() / "attack_map.yaml");
  // An empty YAML document is enough: the file must be there, but it need not hold an entry.
  write_file(inst.work_dir() / "attack_map.yaml", "---\n");
  EXPECT_EQ(inst.run({"stats"}).exit_status, 0);
}

TEST(StartUp, FeedListPrecedenceAndFailures) {
  Installation inst;
  // config/feeds.yaml wins over an explicit --feeds.
  write_file(inst.work_dir() / "mine.yaml", "not: [valid");
  // mine.yaml has an unclosed bracket and could not be parsed, so status 0 shows that it was not
  // used.
  EXPECT_EQ(inst.run({"--feeds", "mine.yaml", "stats"}).exit_status, 0);

  fs::remove(inst.config_dir() / "feeds.yaml");
  // The same command as above now fails, since without the config copy the --feeds file is the one
  // that counts.
  ProgramRun bad = inst.run({"--feeds", "mine.yaml", "stats"});
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_NE(bad.err.find("Error: "), std::string::npos);
  ProgramRun none = inst.run({"--feeds", "absent.yaml", "stats"});
  EXPECT_EQ(none.exit_status, 1);
  EXPECT_EQ(error_part(none), "Error: No such file or directory (os error 2)\n");
  write_file(inst.work_dir() / "ok.yaml", "feeds:\n  - https://a.example/rss\n");
  // The counterpart to the two failures: with a valid list the same option works, so they came
  // from the files.
  EXPECT_EQ(inst.run({"--feeds", "ok.yaml", "stats"}).exit_status, 0);
}

TEST(StartUp, DatabasePathFromEnvironmentAndDotenv) {
  Installation inst;
  TempDir elsewhere;
  const std::string env_db = (elsewhere / "env.db").string();
  // VELKA_TI_DB wins over --db and is not resolved against the program folder.
  ASSERT_EQ(inst.run({"--db", "other.db", "stats"}, {.set_env = {{"VELKA_TI_DB", env_db}}}).exit_status, 0);
  EXPECT_TRUE(fs::exists(env_db));
  EXPECT_FALSE(fs::exists(inst.bin_dir() / "other.db"));

  // A relative --db lands beside the program, whatever the working folder.
  ASSERT_EQ(inst.run({"--db", "rel.db", "stats"}).exit_status, 0);
  EXPECT_TRUE(fs::exists(inst.bin_dir() / "rel.db"));

  // ".env" two folders up: its VELKA_TI_DB does not choose the start-up
  // database, its keys are stored protected.
  fs::path deep = inst.work_dir() / "a" / "b";
  fs::create_directories(deep);
  // The file mixes a comment line, a quoted value and a bare one, so the reader has to cope with
  // all three forms.
  write_file(inst.work_dir() / ".env",
             "# keys\nVELKA_TI_DB=" + (elsewhere / "dotenv.db").string() +
                 "\nVT_API_KEY=\"vt-secret-123\"\nURLHAUS_AUTH_KEY=uh-secret-456\n");
  ProgramRun r = inst.run({"stats"}, {.working_dir = deep});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_FALSE(fs::exists(elsewhere / "dotenv.db"));
  // Absence of the plain keys would also hold for an empty file, so the checks for the two field
  // names are needed as well. Note the renaming: URLHAUS_AUTH_KEY is stored as urlhaus_api_key.
  std::string secrets = read_file(inst.config_dir() / "secrets.json");
  EXPECT_EQ(secrets.find("vt-secret-123"), std::string::npos);
  EXPECT_EQ(secrets.find("uh-secret-456"), std::string::npos);
  EXPECT_NE(secrets.find("\"vt_api_key\": \""), std::string::npos) << secrets;
  EXPECT_NE(secrets.find("\"urlhaus_api_key\": \""), std::string::npos);
  // Both test keys contain "secret", so one search per stream covers the two of them.
  EXPECT_EQ(r.out.find("secret"), std::string::npos);
  EXPECT_EQ(r.err.find("secret"), std::string::npos);
  // Owner read and write is mode 0600; the mask limits the comparison to the nine ordinary
  // permission bits.
  EXPECT_EQ(fs::status(inst.config_dir() / "secrets.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // An environment value wins over ".env".
  ProgramRun own = inst.run({"stats"}, {.working_dir = deep, .set_env = {{"VT_API_KEY", "from-env"}}});
  ASSERT_EQ(own.exit_status, 0);
  EXPECT_NE(read_file(inst.config_dir() / "secrets.json"), secrets);
}

TEST(StartUp, KeyThatCannotBeStoredIsOneWarningWithoutTheKey) {
  Installation inst;
  // A directory in the file's place makes writing fail even for root, which removing write
  // permission would not.
  fs::create_directories(inst.config_dir() / "secrets.json");  // the key file cannot be written
  const std::string place = (inst.config_dir() / "secrets.json").string();
  static const struct {
    const char* variable;
    const char* key;
  } cases[] = {{"VT_API_KEY", "vt-env-secret-1"}, {"URLHAUS_AUTH_KEY", "uh-env-secret-2"}};
  for (const auto& c : cases) {
    // The blanks and the newline around the key matter: echoed raw, the value would add a second
    // line to the warning. The search below uses the bare key, so it finds it with or without the
    // padding.
    ProgramRun r = inst.run({"stats"}, {.set_env = {{c.variable, std::string("  ") + c.key + "\n"}}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("TI Stats"), std::string::npos);
    // One line: the variable, then the key store's reason, which names the file.
    EXPECT_EQ(r.err.rfind(std::string(c.variable) + " not stored in the key file: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(place), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.find(c.key), std::string::npos);
  }
}

TEST(StartUp, ClientsSendTheProductUserAgent) {
  FakeSite server;
  server.route("/rss.xml", "<rss version=\"2.0\"><channel><title>t</title></channel></rss>", "application/rss+xml");
  Installation inst;
  write_file(inst.work_dir() / "mine.yaml", "feeds:\n  - " + server.url("/rss.xml") + "\n");
  // "URL" is a placeholder, because the server's address is known only at run time.
  static const std::vector<std::string> runs[] = {
      {"ingest-single-feed", "URL"},    // the shared client of start-up
      {"ingest", "--feeds", "mine.yaml"},  // a client of its own
  };
  int requests = 0;
  // Taken by value, since the placeholder is overwritten and the table is const.
  for (std::vector<std::string> args : runs) {
    if (args.back() == "URL") args.back() = server.url("/rss.xml");
    ProgramRun r = inst.run(args);
    EXPECT_EQ(r.exit_status, 0) << args[0] << "\n" << r.err;
    // The expected total is 1 after the first run and 2 after the second, so each run makes
    // exactly one request. The ASSERT matters: without a new request, the header read next would
    // be the previous run's.
    ASSERT_EQ(server.hits("/rss.xml"), ++requests) << args[0];
    const std::string agent = server.last_header("User-Agent");
    // Must end the test on an empty string, because back() below is undefined for one.
    ASSERT_FALSE(agent.empty()) << args[0];
    EXPECT_EQ(agent.rfind("-VelkaCTI/v1.4 (+", 0), 0u) << agent;
    EXPECT_EQ(agent.back(), ')') << agent;
  }
}

TEST(StartUp, OpenFailureEndsTheRun) {
  Installation inst;
  ProgramRun r = inst.run({"--db", "/no/such/folder/ti.db", "stats"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(error_part(r), "Error: unable to open database file: /no/such/folder/ti.db\n");

  // A FIFO at the path ends the run at once too, however it is named.
  const fs::path fifo = inst.root() / "fifo.db";
  // Opening a FIFO for reading normally blocks until a writer appears, so a program that simply
  // opened this path would hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The second form is an SQLite URI for the same FIFO, and the error must repeat the path as it
  // was given.
  for (const std::string& db_path : {fifo.string(), "file:" + fifo.string() + "?mode=ro"}) {
    // launch::async is required: a deferred task would not start until get(), and wait_for would
    // report "deferred" instead of a timeout.
    auto run = std::async(std::launch::async,
                          [&] { return inst.run({"stats"}, {.set_env = {{"VELKA_TI_DB", db_path}}}); });
    if (run.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
      ADD_FAILURE() << db_path << ": the run waits on the FIFO";
      // Opening the write end releases a blocked reader, so that get() below can return.
      // O_NONBLOCK makes this open fail at once, instead of hanging the test, if there is no
      // reader.
      close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets it go on
    }
    const ProgramRun fifo_run = run.get();
    EXPECT_EQ(fifo_run.exit_status, 1) << db_path;
    EXPECT_EQ(error_part(fifo_run), "Error: unable to open database file: " + db_path + "\n");
  }
}

}  // namespace
}  // namespace velka::test
