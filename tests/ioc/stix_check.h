#pragma once
// A check of a STIX 2.1 bundle of indicators against the rules of the
// OASIS JSON schemas that a consumer enforces: required members, the forms
// of identifiers and timestamps, no null values and no empty lists, custom
// property names, and the comparison-expression form of the patterns this
// program writes. Returns the problems found (empty when the bundle passes).
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velka::test {

inline bool is_stix_id(const nlohmann::json& v, const std::string& type) {
  static const std::regex uuid(
      "[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  if (!v.is_string()) return false;
  const std::string s = v.get<std::string>();
  const std::string prefix = type + "--";
  return s.rfind(prefix, 0) == 0 && std::regex_match(s.substr(prefix.size()), uuid);
}

inline bool is_stix_timestamp(const nlohmann::json& v) {
  static const std::regex ts(R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])T([01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3}Z)");
  return v.is_string() && std::regex_match(v.get<std::string>(), ts);
}

// No null anywhere, no empty list anywhere.
inline void check_no_null_or_empty(const nlohmann::json& v, const std::string& where,
                                   std::vector<std::string>& problems) {
  if (v.is_null()) problems.push_back(where + ": null value");
  if (v.is_array() && v.empty()) problems.push_back(where + ": empty list");
  if (v.is_structured()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      check_no_null_or_empty(*it, where + "/" + (v.is_object() ? it.key() : "[]"), problems);
    }
  }
}

inline std::vector<std::string> check_stix_bundle(const nlohmann::json& b) {
  std::vector<std::string> problems;
  auto need = [&](bool ok, const std::string& what) {
    if (!ok) problems.push_back(what);
  };
  check_no_null_or_empty(b, "", problems);
  need(b.is_object(), "bundle is no object");
  if (!b.is_object()) return problems;
  need(b.value("type", "") == "bundle", "bundle type");
  need(is_stix_id(b.value("id", nlohmann::json()), "bundle"), "bundle id");
  for (auto it = b.begin(); it != b.end(); ++it) {
    need(it.key() == "type" || it.key() == "id" || it.key() == "objects", "bundle member " + it.key());
  }
  if (!b.contains("objects")) return problems;
  need(b["objects"].is_array(), "objects is no list");
  // A comparison of one object path with one quoted string; inside the
  // quotes only escaped backslashes and quotes.
  static const std::regex pattern(
      R"(\[(ipv4-addr|ipv6-addr|domain-name|url|email-addr|file|vulnerability):)"
      R"((value|name|hashes\.'(MD5|SHA-1|SHA-256)') = '([^'\\]|\\['\\])*'\])");
  static const std::regex custom_name("[a-z0-9_]{3,250}");
  static const std::set<std::string> known = {
      "type", "spec_version", "id", "created", "modified", "created_by_ref", "revoked", "labels",
      "confidence", "lang", "external_references", "object_marking_refs", "granular_markings",
      "extensions", "name", "description", "indicator_types", "pattern", "pattern_type",
      "pattern_version", "valid_from", "valid_until", "kill_chain_phases"};
  for (const auto& o : b["objects"]) {
    const std::string id = o.value("id", "?");
    need(o.value("type", "") == "indicator", id + ": type");
    need(o.value("spec_version", "") == "2.1", id + ": spec_version");
    need(is_stix_id(o.value("id", nlohmann::json()), "indicator"), id + ": id form");
    for (const char* t : {"created", "modified", "valid_from"}) {
      need(is_stix_timestamp(o.value(t, nlohmann::json())), id + ": " + t);
    }
    need(o.value("modified", "") >= o.value("created", ""), id + ": modified before created");
    need(o.value("pattern_type", "") == "stix", id + ": pattern_type");
    need(o.contains("pattern") && o["pattern"].is_string() &&
             std::regex_match(o["pattern"].get<std::string>(), pattern),
         id + ": pattern " + o.value("pattern", ""));
    if (o.contains("confidence")) {
      need(o["confidence"].is_number_integer() && o["confidence"] >= 0 && o["confidence"] <= 100,
           id + ": confidence");
    }
    if (o.contains("labels")) {
      need(o["labels"].is_array(), id + ": labels");
      for (const auto& l : o["labels"]) need(l.is_string() && !l.get<std::string>().empty(), id + ": label");
    }
    for (auto it = o.begin(); it != o.end(); ++it) {
      need(known.count(it.key()) || std::regex_match(it.key(), custom_name), id + ": property " + it.key());
    }
  }
  return problems;
}

}  // namespace velka::test
