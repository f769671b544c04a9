#pragma once
// Report-like article text for the tagging tests, the benchmarks and the
// fuzz seeds: threat-reporting prose with indicators, CVEs, malware-family
// names and technique phrases, drawn from a seeded generator so that every
// run sees the same articles.
//
// The plain form reads like a vendor report. The odd form also writes what
// tries the word and case rules of tagging: names in other letter cases
// (with the non-ASCII letters that fold to ASCII ones), glued to letters,
// digits, marks and punctuation of several scripts, and CVE and
// family-suffix look-alikes.
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace velka::test {

struct ReportMaterial {
  std::vector<std::string> families;  // names to mention
  std::vector<std::string> phrases;   // technique phrases to mention
  // CVEs and made-up family-suffix words to mention; drawn afresh for every
  // mention when empty.
  std::vector<std::string> cves;
  std::vector<std::string> suffix_words;
};

namespace report_detail {

// Sentences of threat reporting (also the prose of the text-pipeline
// benchmarks), and more of them for the articles here.
inline const char* const kReportProse[] = {
    "The threat actor delivered a malicious attachment through spearphishing emails sent to finance staff.",
    "Once opened, the document dropped a loader that created a scheduled task for persistence.",
    "The loader contacted its command-and-control server over HTTPS and downloaded a second stage.",
    "Analysts observed credential dumping from LSASS memory followed by lateral movement over SMB.",
    "The campaign overlaps with earlier activity attributed to the same group by several vendors.",
    "Victims were concentrated in the energy, government and telecommunications sectors in Europe.",
    "Defenders should block the indicators below and hunt for the behaviours described in this report.",
    "The payload is packed with a custom packer and checks for sandboxes before it unpacks itself.",
};
inline const char* const kMoreProse[] = {
    "The operators continued to archive stolen data in password-protected archives before exfiltration.",
    "Several agents of the intrusion set registered look-alike domains in the weeks before the attack.",
    "PowerShell scripts disabled Windows Defender and removed shadow copies with vssadmin.",
    "The implant beacons every sixty seconds with a jittered interval and a custom user agent.",
    "Our telemetry shows the activity continuing through the holiday period at a lower rate.",
    "The group's tooling has evolved, but the infrastructure patterns remain recognisable.",
    "Contingency plans at the affected firms limited the outage to a few hours in most cases.",
    "The dropper writes its configuration to the registry under a random-looking key name.",
    "Initial access brokers sold the foothold on a criminal forum two days after the compromise.",
    "The ransom note demanded payment in Monero and threatened to publish the stolen files.",
};

inline const char* const kMonths[] = {"January", "March", "May", "July", "September", "November"};
inline const char* const kClasses[] = {"Loader", "Stealer", "RAT", "Botnet", "Wiper", "Backdoor", "Banker"};
inline const char* const kStems[] = {"Xyz", "Nova", "Grim", "Pulse", "Lynx", "Kraken", "Sable", "Quill"};

// What the odd form puts on either side of a name: word characters of
// several scripts, marks, digits, punctuation and spaces.
inline const char* const kNeighbours[] = {
    "", "", "", " ", " ", ".", ",", "(", "\"", "-", "_", "x", "Z", "9", "\xC3\xA9" /* é */,
    "\xC3\x89" /* É */, "\xC3\x9F" /* ß */, "\xCE\xA9" /* Ω */, "\xE4\xB8\xAD" /* 中 */,
    "\xCC\x81" /* combining acute */, "\xC2\xB2" /* superscript two */, "\xD9\xA3" /* Arabic-Indic three */,
    "\xE2\x84\xAA" /* Kelvin sign */, "\xC5\xBF" /* long s */, "\xC2\xA0" /* no-break space */,
    "\xE2\x80\x99" /* right quote */, "\xF0\x9F\x98\x80" /* emoji */, "\xCA\xBC" /* modifier apostrophe */,
    "\xEF\xBC\xA1" /* full-width A */, "\xE2\x80\x8B" /* zero-width space */, "\n", "\t"};

inline const char* const kCveForms[] = {
    "CVE-2024-1234", "CVE-2023-44487", "CVE-2021-1234567", "cve-2024-1234", "Cve-2024-1235",
    "CVE-2024-123", "CVE-2024-12345678", "XCVE-2024-1234", "CVE-2024-1234X", "_CVE-2024-1111",
    "CVE-\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94",
    "CVE-2024-1234\xC3\xA9", "\xC3\xA9" "CVE-2024-1234", "CVE-CVE-2024-9999", "CVE-2024-12345-6789"};

inline const char* const kSuffixForms[] = {
    "XYZLoader", "XYLoader", "7zipLoader", "Bumble-Loader", "Foo.BarRAT", "SomethingStealer",
    "smokeLoader", "AbcLoaderXyzLoader", "x_yBanker", "\xC3\xA9XYZLoader", "XYZLoader\xC3\xA9",
    "a..Wiper", "LoaderLoader", "RATRAT", "Ab_Botnet_Backdoor", "abc.RAT.", "QQQBankers"};

inline std::size_t pick(std::mt19937& rng, std::size_t n) { return static_cast<std::size_t>(rng() % n); }

// The name in another letter case, or with a letter swapped for one of the
// non-ASCII letters that match it (or nearly) without regard to case.
inline std::string odd_case(std::mt19937& rng, const std::string& name) {
  std::string out;
  const std::size_t mode = pick(rng, 6);
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    if (!letter || mode == 0) {
      out += ch;
    } else if (mode == 1) {
      out += static_cast<char>(c | 0x20);
    } else if (mode == 2) {
      out += static_cast<char>(c & ~0x20);
    } else if (mode == 3) {
      out += (rng() & 1) ? static_cast<char>(c ^ 0x20) : ch;
    } else if ((c | 0x20) == 'k' && (rng() & 1)) {
      out += "\xE2\x84\xAA";  // Kelvin sign
    } else if ((c | 0x20) == 's' && (rng() & 1)) {
      out += "\xC5\xBF";  // long s
    } else if ((c | 0x20) == 'i' && (rng() & 1)) {
      out += (rng() & 1) ? "\xC4\xB0" : "\xC4\xB1";  // dotted capital I, dotless i
    } else if (mode == 5 && (rng() % 8) == 0) {
      out += "\xC3\xA5";  // å: a near miss
    } else {
      out += ch;
    }
  }
  return out;
}

inline std::string cve_id(std::mt19937& rng) {
  return "CVE-202" + std::to_string(pick(rng, 5)) + "-" + std::to_string(1000 + pick(rng, 90000));
}

inline std::string suffix_word(std::mt19937& rng) {
  return std::string(kStems[pick(rng, std::size(kStems))]) + kClasses[pick(rng, std::size(kClasses))];
}

inline std::string family_mention(std::mt19937& rng, const ReportMaterial& m, bool odd) {
  if (m.families.empty()) return "the malware";
  const std::string& name = m.families[pick(rng, m.families.size())];
  if (!odd) {
    switch (pick(rng, 8)) {
      case 0: return "the " + name + " operators";
      case 1: return "(" + name + ")";
      case 2: {
        std::string lower;
        for (char c : name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
        return lower;
      }
      default: return name;
    }
  }
  return std::string(kNeighbours[pick(rng, std::size(kNeighbours))]) + odd_case(rng, name) +
         kNeighbours[pick(rng, std::size(kNeighbours))];
}

inline std::string indicator(std::mt19937& rng, int n) {
  char hash[65];
  switch (pick(rng, 5)) {
    case 0: return "hxxps://update-check" + std::to_string(n) + "[.]example-cdn[.]com/api/v2/beacon";
    case 1: return "185.220." + std::to_string(n % 250) + "." + std::to_string((n * 7) % 250);
    case 2:
      std::snprintf(hash, sizeof hash, "%016x%016x%016x%016x", n, n * 3, n * 7, n * 11);
      return std::string("SHA256 ") + hash;
    case 3: return "drop" + std::to_string(n) + "@mailbox-example.net";
    default: return "cdn-" + std::to_string(n) + "[.]example[.]org";
  }
}

inline std::string sentence(std::mt19937& rng, const ReportMaterial& m, bool odd, int n) {
  const std::string family = family_mention(rng, m, odd);
  std::string phrase = m.phrases.empty() ? "persistence" : m.phrases[pick(rng, m.phrases.size())];
  if (odd && (rng() & 1)) {
    // As a phrase of the map stands for it: hyphens and underscores as blanks.
    for (char& c : phrase) {
      if (c == '-' || c == '_') c = ' ';
    }
  }
  switch (pick(rng, odd ? 12 : 10)) {
    case 0: return "The " + family + " sample contacted " + indicator(rng, n) + " over port 443.";
    case 1: return "Analysts tied the " + family + " payload to operators who also used " + family_mention(rng, m, odd) + ".";
    case 2: return "The operators relied on " + phrase + " to move through the network.";
    case 3: return "Reports describe " + phrase + " shortly after the first " + family + " infections.";
    case 4: return "The exploit for " + (m.cves.empty() ? cve_id(rng) : m.cves[pick(rng, m.cves.size())]) +
                   " was patched in " + kMonths[pick(rng, std::size(kMonths))] + ".";
    case 5: return "Files were staged at " + indicator(rng, n) + " before exfiltration.";
    case 6: return "A new " + (m.suffix_words.empty() ? suffix_word(rng) : m.suffix_words[pick(rng, m.suffix_words.size())]) +
                   " variant appeared beside " + family + ".";
    case 10: return std::string("Look-alikes: ") + kCveForms[pick(rng, std::size(kCveForms))] + " " +
                    kNeighbours[pick(rng, std::size(kNeighbours))] + kSuffixForms[pick(rng, std::size(kSuffixForms))] +
                    kNeighbours[pick(rng, std::size(kNeighbours))] + ".";
    case 11: return family + family_mention(rng, m, odd) + (pick(rng, 40) == 0 ? "\xFF" : "");
    default: {
      const std::size_t i = pick(rng, std::size(kReportProse) + std::size(kMoreProse));
      return i < std::size(kReportProse) ? kReportProse[i] : kMoreProse[i - std::size(kReportProse)];
    }
  }
}

// The few families, techniques and CVEs one article is about: a report
// names a handful of each, many times over. `few` = false leaves CVEs and
// suffix words to be drawn afresh for every mention.
inline ReportMaterial cast(std::mt19937& rng, const ReportMaterial& m, std::size_t families, std::size_t phrases,
                           bool few) {
  ReportMaterial out;
  for (std::size_t i = 0; few && i < 4; ++i) out.cves.push_back(cve_id(rng));
  for (std::size_t i = 0; few && i < 2; ++i) out.suffix_words.push_back(suffix_word(rng));
  for (std::size_t i = 0; i < families && !m.families.empty(); ++i)
    out.families.push_back(m.families[pick(rng, m.families.size())]);
  for (std::size_t i = 0; i < phrases && !m.phrases.empty(); ++i)
    out.phrases.push_back(m.phrases[pick(rng, m.phrases.size())]);
  return out;
}

}  // namespace report_detail

// About `bytes` of report text (paragraphs of five sentences, blank lines
// between them) about a few of the families and phrases of `m` (more of
// them in the odd form).
inline std::string report_text(std::mt19937& rng, std::size_t bytes, const ReportMaterial& m, bool odd = false) {
  const ReportMaterial c = report_detail::cast(rng, m, odd ? 40 : 6, 20, !odd);
  std::string text;
  for (int n = 0; text.size() < bytes; ++n) {
    for (int s = 0; s < 5; ++s) text += report_detail::sentence(rng, c, odd, n * 5 + s) + ' ';
    text += "\n\n";
  }
  return text;
}

// An article page around report text: a header, the article in <p>
// paragraphs, a footer.
inline std::string report_page(std::mt19937& rng, std::size_t bytes, const ReportMaterial& m,
                               const std::string& title) {
  const ReportMaterial c = report_detail::cast(rng, m, 6, 20, true);
  std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
                     "</title></head><body><header><nav><a href=\"/\">Home</a> <a href=\"/blog\">Blog</a></nav>"
                     "</header><main><article><h1>" + title + "</h1>";
  std::size_t start = html.size();
  for (int n = 0; html.size() - start < bytes; ++n) {
    html += "<p>";
    for (int s = 0; s < 5; ++s) html += report_detail::sentence(rng, c, false, n * 5 + s) + ' ';
    html += "</p>\n";
  }
  return html + "</article></main><footer><p>Copyright 2026 Example Security.</p></footer></body></html>";
}

}  // namespace velka::test
