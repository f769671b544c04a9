#include "velka-ti/rules/import_rule_files.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "shared/core/file.h"
#include "shared/core/text.h"
#include "platform/os_text.h"

namespace velka::rules {

namespace {

namespace fs = std::filesystem;

std::int64_t ensure_local_rules_item(db::Connection& conn) {
  conn.execute_batch(
      "INSERT OR IGNORE INTO items (source, source_url, item_url, title, first_seen_at) "
      "VALUES ('local-rule-import', 'file:///', 'local://rules', 'Local Rule Imports', datetime('now'))");
  db::Statement st = conn.prepare("SELECT id FROM items WHERE item_url='local://rules' LIMIT 1");
  if (!st.step()) throw Error("the item for local rule imports could not be found");
  return st.column_int64(0);
}

// Calls `visit` for every regular file of the tree at `root`, depth first:
// a folder's entries are walked as they are listed, each subfolder entered
// as soon as it is met. Anything that cannot be listed or examined is
// passed over, and the walk goes on with the next entry.
template <class Visit>
void walk_regular_files(const fs::path& root, Visit visit) {
  // A name with a NUL byte can name nothing (the system call would stop at
  // the NUL and look at another path).
  if (root.native().find('\0') != std::string::npos) return;
  std::error_code ec;
  // The starting path is taken through a link; entries below it are not.
  fs::file_status root_status = fs::status(root, ec);
  if (ec) return;
  if (fs::is_regular_file(root_status)) {
    visit(root);
    return;
  }
  if (!fs::is_directory(root_status)) return;

  std::vector<fs::directory_iterator> stack;
  fs::directory_iterator first(root, ec);
  if (ec) return;
  stack.push_back(std::move(first));
  while (!stack.empty()) {
    fs::directory_iterator& it = stack.back();
    if (it == fs::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    fs::directory_entry entry = *it;
    it.increment(ec);
    if (ec) {
      // The rest of this folder cannot be listed; its parent goes on.
      stack.back() = fs::directory_iterator();
      ec.clear();
    }
    fs::file_status st = entry.symlink_status(ec);
    if (ec) {
      ec.clear();
      continue;
    }
    if (fs::is_regular_file(st)) {
      visit(entry.path());
    } else if (fs::is_directory(st)) {
      fs::directory_iterator sub(entry.path(), ec);
      if (ec) {
        ec.clear();
        continue;
      }
      stack.push_back(std::move(sub));
    }
  }
}

std::string rule_file_name(const fs::path& path) {
  std::string name = path.filename().native();
  return text::is_valid_utf8(name) ? name : std::string("rule.txt");
}

std::string read_rule_file(const fs::path& path) {
  try {
    return read_text_file(path);
  } catch (const Error& e) {
    throw Error::wrap("failed to read rule file '" + platform::display_path(path) + "'", e);
  }
}

}  // namespace

std::size_t import_rule_files(db::Connection& conn, const std::string& dir, const std::string& kind,
                              std::ostream& out) {
  const std::int64_t item_id = ensure_local_rules_item(conn);
  db::Statement insert =
      conn.prepare("INSERT OR IGNORE INTO artifacts (item_id, kind, name, content) VALUES (?1, ?2, ?3, ?4)");
  std::size_t count = 0;
  walk_regular_files(fs::path(dir), [&](const fs::path& file) {
    std::string content = read_rule_file(file);
    insert.reset();
    insert.bind_all(item_id, kind, rule_file_name(file), content);
    insert.run();
    // A second copy of a text under the same kind is ignored and not counted.
    if (conn.changes() != 0) ++count;
  });
  out << "[+] Ingested " << count << ' ' << kind << " rules from " << dir << '\n';
  return count;
}

}  // namespace velka::rules
