// The threat-actor reference queries, the filter and the technique table's
// order and links.
#include <gtest/gtest.h>

#include "tests/ui/ui_fixture.h"
#include "velka-ti-ui/views/actors_view.h"
#include "velka-ti-ui/views/ref_intel.h"
#include "velka-ti/ref_intel/ref_schema.h"

namespace velka::test {
namespace {

// Fields left at their defaults are passed on as empty optionals. The returned id is the one
// SQLite keeps for the latest insert on this connection, so it has to be read before anything else
// is inserted through conn.
std::int64_t add_actor(db::Connection& conn, const std::string& name, std::optional<std::string> short_name = {},
                       std::optional<std::string> country = {}, std::optional<std::string> motivation = {},
                       std::optional<std::string> description = {}) {
  conn.execute(
      "INSERT INTO ref_actors(canonical_name, short_name, origin_country, motivation, description) VALUES "
      "(?1, ?2, ?3, ?4, ?5)",
      name, short_name, country, motivation, description);
  return conn.last_insert_rowid();
}

// Makes a row in memory for the filter and label tests, with no database behind it. The members
// not set here, the id among them, keep their defaults.
ui::ActorRow row(std::string name, std::optional<std::string> short_name, std::optional<std::string> country,
                 std::optional<std::string> motivation, std::optional<std::string> description = {}) {
  ui::ActorRow r;
  r.canonical_name = std::move(name);
  r.short_name = std::move(short_name);
  r.origin_country = std::move(country);
  r.motivation = std::move(motivation);
  r.description = std::move(description);
  return r;
}

TEST(ActorQueries, ListAndDetail) {
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  auto& conn = app->conn;
  auto& panel = app->view<ui::ActorsView>();
  // select_actor returns before the detail is loaded, and settle then lets the result arrive. Code
  // after a call to this helper can therefore read actor_detail and actor_error as final.
  auto select = [&](std::int64_t id) {
    panel.select_actor(*app, id);
    EXPECT_EQ(panel.selected_actor_id, id);  // at once, before the detail comes
    settle(*app);
  };

  // Before the console program made the reference tables: the empty states.
  EXPECT_TRUE(ui::load_actor_list(conn).empty());
  // With no tables at all, both functions answer with an empty list and false, where a plain query
  // would raise SQLite's "no such table".
  EXPECT_FALSE(ui::has_reference_data(conn));
  select(1);
  EXPECT_EQ(panel.actor_error, "Actor not found");
  EXPECT_EQ(panel.selected_actor_id, 1);

  ref_intel::init_ref_schema(conn);
  EXPECT_TRUE(ui::load_actor_list(conn).empty());
  auto beta = add_actor(conn, "beta");
  add_actor(conn, "Gamma");
  auto alpha = add_actor(conn, "Alpha", "A1", "Russia", "espionage", "long text");
  std::vector<std::string> names;
  for (const auto& a : ui::load_actor_list(conn)) names.push_back(a.canonical_name);
  // The order ignores case: by byte value "beta" would follow "Gamma", because lower-case ASCII
  // letters sort after the capitals. The rows went in as beta, Gamma, Alpha, so insertion order
  // would fail here as well.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Gamma"}));

  conn.execute("INSERT INTO ref_actor_aliases(actor_id, alias, alias_norm) VALUES (?1,'zeta','zeta'),"
               "(?1,'Eta','eta')", alpha);
  conn.execute("INSERT INTO ref_techniques(technique_id, technique_name, tactic) VALUES "
               "('T1566','Phishing','initial-access'), ('T1059.001','PowerShell',NULL)");
  conn.execute("INSERT INTO ref_actor_techniques(actor_id, technique_id, prevalence, confidence, note) VALUES "
               "(?1,'T1566','high','HIGH','seen often'), (?1,'T1059.001',NULL,NULL,NULL)", alpha);
  // A link whose technique is gone is dropped by the join.
  conn.execute("PRAGMA foreign_keys = OFF");
  // With enforcement off SQLite accepts the unknown T9999. The setting stays off for this
  // connection, so malware id 999 on the next line goes in too, and each list in the detail must
  // leave out its dangling link.
  conn.execute("INSERT INTO ref_actor_techniques(actor_id, technique_id) VALUES (?1,'T9999')", alpha);
  conn.execute("INSERT INTO ref_actor_malware(actor_id, malware_id) VALUES (?1, 999)", alpha);
  auto mw = ref_intel::upsert_ref_malware(conn, "Loader", std::string("trojan"), std::nullopt);
  conn.execute("INSERT INTO ref_actor_malware(actor_id, malware_id, confidence) VALUES (?1, ?2, 'medium')", alpha, mw);
  conn.execute("INSERT INTO ref_sectors(sector_name) VALUES ('Energy')");
  // The last_insert_rowid argument is evaluated before this insert runs, so it still names the
  // Energy sector from the line above.
  conn.execute("INSERT INTO ref_actor_sectors(actor_id, sector_id, note) VALUES (?1, ?2, 'grid')", alpha,
               conn.last_insert_rowid());

  select(alpha);
  ASSERT_TRUE(panel.actor_detail);
  EXPECT_FALSE(panel.actor_error);
  // Refers into the panel's own detail and is valid until the next select replaces it. The ASSERT
  // above has to stop the test first if the optional is empty.
  const ui::ActorDetail& d = *panel.actor_detail;
  EXPECT_EQ(d.actor.short_name, "A1");
  EXPECT_TRUE(d.actor.active);
  EXPECT_EQ(d.aliases, (std::vector<std::string>{"Eta", "zeta"}));
  // Three links were stored, but T9999 has no technique row. The two that remain come back in the
  // reverse of the order they were inserted.
  ASSERT_EQ(d.techniques.size(), 2u);
  EXPECT_EQ(d.techniques[0].technique_id, "T1059.001");
  EXPECT_EQ(d.techniques[1].note, "seen often");
  ASSERT_EQ(d.malware.size(), 1u);
  EXPECT_EQ(d.malware[0].malware_type, "trojan");
  EXPECT_EQ(d.malware[0].confidence, "medium");
  ASSERT_EQ(d.sectors.size(), 1u);
  EXPECT_EQ(d.sectors[0].note, "grid");

  // An actor without links is a normal result with four empty lists, and nothing of alpha's detail
  // may be left in it.
  select(beta);
  ASSERT_TRUE(panel.actor_detail);
  EXPECT_TRUE(panel.actor_detail->aliases.empty() && panel.actor_detail->techniques.empty() &&
              panel.actor_detail->malware.empty() && panel.actor_detail->sectors.empty());

  // An unknown id drops beta's detail from the panel but keeps the new selection, so the error
  // shown belongs to the actor that was asked for.
  select(4242);
  EXPECT_FALSE(panel.actor_detail);
  EXPECT_EQ(panel.actor_error, "Actor not found");
  EXPECT_EQ(panel.selected_actor_id, 4242);

  // A reference table gone since the list was loaded is an error.
  conn.execute("DROP TABLE ref_actor_aliases");
  // The actor row still exists, so this fails in the alias query. SQLite's own text follows the
  // prefix, and no partly filled detail is kept.
  select(alpha);
  EXPECT_EQ(panel.actor_error, "Failed to load actor detail: no such table: ref_actor_aliases");
  EXPECT_FALSE(panel.actor_detail);

  // A value of the wrong storage class fails the whole list.
  conn.execute("UPDATE ref_actors SET first_seen = x'00ff' WHERE id = ?1", beta);
  // One blob in beta's first_seen makes the whole call throw, so a caller never gets a list that
  // silently lacks a row.
  EXPECT_THROW(ui::load_actor_list(conn), Error);
}

TEST(ActorQueries, FilterMatchesNameShortNameCountryAndMotivationOnly) {
  const std::vector<ui::ActorRow> actors = {
      row("Alpha", std::nullopt, std::string("Russia"), std::nullopt),
      row("Beta", std::string("B2"), std::nullopt, std::string("Rush for money")),
      row("Gamma", std::nullopt, std::nullopt, std::nullopt, std::string("ru in description")),
      row("\xC3\x96" "ffnung", std::nullopt, std::nullopt, std::nullopt),
  };
  // The literals are split after \x96 because a hex escape takes in every hex digit that follows,
  // and the ff of "ffnung" would become part of it.
  static const struct {
    const char* filter;
    std::vector<std::string> want;
  } cases[] = {
      {" Ru ", {"Alpha", "Beta"}},
      {"   ", {"Alpha", "Beta", "Gamma", "\xC3\x96" "ffnung"}},
      {"b2", {"Beta"}},
      {"description", {}},
      {"\xC3\xB6" "ff", {"\xC3\x96" "ffnung"}},  // Ö matches ö
      {"\xC3\x96" "FF", {"\xC3\x96" "ffnung"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // The needle is trimmed and matched without regard to case. " Ru " finds Alpha through
    // "Russia" and Beta through "Rush for money", but not Gamma, whose "ru" is in the description.
    // Three blanks trim to nothing and let all four rows through in their given order.
    for (const auto& a : ui::collect_filtered_actors(actors, ui::actor_needle(c.filter))) got.push_back(a.canonical_name);
    EXPECT_EQ(got, c.want) << "filter: " << c.filter;
  }
}

TEST(ActorPanel, LabelsChipsOrderAndLinks) {
  EXPECT_EQ(ui::actor_card_label(row("North Star", std::string("NS1"), {}, {})), "North Star (NS1)");
  EXPECT_EQ(ui::actor_card_label(row("North Star", std::string(""), {}, {})), "North Star ()");
  EXPECT_EQ(ui::actor_card_label(row("North Star", std::nullopt, {}, {})), "North Star");

  EXPECT_EQ(ui::detail_chip_text("Last seen", std::string("2019 ")), " Last seen: 2019 ");
  // A value of blanks counts as absent and yields no chip, so the panel has no label standing
  // without a value.
  EXPECT_EQ(ui::detail_chip_text("First seen", std::string("   ")), std::nullopt);
  EXPECT_EQ(ui::detail_chip_text("Origin", std::nullopt), std::nullopt);

  static const struct {
    const char* id;
    const char* path;
  } links[] = {{"T1059.001", "/techniques/T1059/001/"}, {"T1566", "/techniques/T1566/"}, {"T1.2.3", "/techniques/T1/2/3/"}};
  // Each dot becomes a slash, not just the first: T1.2.3 turns into /techniques/T1/2/3/.
  for (const auto& l : links) EXPECT_EQ(ui::technique_page_url(l.id), std::string("https://attack.mitre.org") + l.path);

  EXPECT_TRUE(ui::is_high_confidence(std::string("HIGH")));
  EXPECT_TRUE(ui::is_high_confidence(std::string("High")));
  // Case is ignored but blanks are not trimmed, so a trailing space is enough to miss.
  EXPECT_FALSE(ui::is_high_confidence(std::string("high ")));
  EXPECT_FALSE(ui::is_high_confidence(std::nullopt));

  auto tech = [](const char* id, std::optional<std::string> prevalence) {
    ui::ActorTechniqueRow t;
    t.technique_id = id;
    t.prevalence = std::move(prevalence);
    return t;
  };
  const std::vector<ui::ActorTechniqueRow> loaded = {
      tech("T1", std::string("high")), tech("T2", std::nullopt),       tech("T3", std::string("low")),
      tech("T4", std::string("medium")), tech("T5", std::string("10")), tech("T6", std::string("9")),
      tech("T7", std::string("low")),  tech("T8", std::string("")),
  };
  std::vector<std::string> order;
  // Prevalence is compared as text, so "medium" comes before "low" and "high", letters come before
  // digits, and "9" beats "10" because '9' is greater than '1'. T3 and T7 are both "low" and stay
  // in load order, which needs a stable sort.
  for (const auto& t : ui::techniques_by_prevalence(loaded)) order.push_back(t.technique_id);
  // Text order, largest first; equals keep their load order; absent and
  // empty last.
  EXPECT_EQ(order, (std::vector<std::string>{"T4", "T3", "T7", "T1", "T6", "T5", "T2", "T8"}));
  // The sort works on a copy; the loaded rows keep their order.
  EXPECT_EQ(loaded[0].technique_id, "T1");
}

}  // namespace
}  // namespace velka::test
