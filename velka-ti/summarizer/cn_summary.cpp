/*
 * Reduces Chinese portal pages to their article lines and picks sentences for a summary. The line
 * tests look for fixed words as substrings and combine the hits with length limits, so that short
 * menu rows are dropped while longer prose mostly stays. clean_cn_portal_page finds where the body
 * starts, then filters lines until a footer. summarize_cn_text filters with stricter tests, takes
 * the first sentences and removes a leading title. Neither keeps state between calls; the cleaner
 * holds views into its input until it joins the result.
 */
#include "velka-ti/summarizer/cn_summary.h"

#include <algorithm>
#include <array>
#include <optional>

#include "shared/core/text.h"

namespace velka::summarizer {

namespace {

constexpr std::array<std::string_view, 40> kNavWords = {
    "主站",    "分类",     "特色",     "热点",     "工具",     "漏洞",     "人物志",   "活动",
    "安全招聘", "攻防演练", "政策法规", "报告",     "专辑",     "培训站",   "商城",     "用户服务",
    "行业服务", "政 府",    "CNCERT",  "CNNVD",    "会员体系", "产品名录", "企业空间", "知识大陆",
    "搜索",    "创作中心", "登录",     "注册",     "云安全",   "AI安全",   "开发安全", "终端安全",
    "数据安全", "Web安全",  "基础安全", "企业安全", "关基安全", "移动安全", "系统安全", "其他安全"};

constexpr std::array<std::string_view, 17> kWidgetPhrases = {
    "关注", "展开更多", "相关推荐", "文章目录", "被以下专辑收录", "收入我的专辑", "关 注", "文章数", "关注者",
    "所属地", "客服", "微信", "阅读", "评论", "点赞", "分享", "收藏"};

constexpr std::array<std::string_view, 3> kBannerWords = {"主站", "分类", "网络安全行业门户"};

constexpr std::array<std::string_view, 16> kMenuWords = {"云安全", "AI安全", "开发安全", "终端安全",
                                                         "数据安全", "Web安全", "基础安全", "资讯",
                                                         "快讯",   "专题",   "专栏",     "工具",
                                                         "招聘",   "投稿",   "登录",     "注册"};

constexpr std::array<std::string_view, 19> kBoilerplate = {
    "上一篇", "下一篇", "相关阅读", "相关文章", "热门文章", "推荐阅读", "标签",   "版权", "免责声明", "转载",
    "来源：", "编辑：", "作者：",   "收藏",     "点赞",     "分享",     "评论", "扫码", "关注公众号"};

constexpr std::array<std::string_view, 9> kFooterMarkers = {
    "Copyright", "All Rights Reserved", "沪ICP备", "公安网备", "var _czc", "function(){", "document.", "<script",
    "</script"};

constexpr std::array<std::string_view, 5> kClauseMarks = {"，", "。", "！", "？", "；"};

bool contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

// Counts how many list entries occur, not how often: "登录 登录" counts once. An entry contained in
// another one counts along with it, as "关注" does in "关注者".
template <std::size_t N>
std::size_t count_present(std::string_view s, const std::array<std::string_view, N>& words) {
  return static_cast<std::size_t>(std::count_if(words.begin(), words.end(), [&](std::string_view w) { return contains(s, w); }));
}

template <std::size_t N>
bool any_present(std::string_view s, const std::array<std::string_view, N>& words) {
  return count_present(s, words) > 0;
}

// The ASCII marks and their Chinese forms 。 ！ ？. Commas and semicolons do not end a sentence; they
// only count as clause marks.
bool is_sentence_mark(char32_t cp) {
  return cp == U'!' || cp == U'.' || cp == U'?' || cp == 0x3002 || cp == 0xFF01 || cp == 0xFF1F;
}

// CJK punctuation, ideographs (Extension A and the main block) and full-width forms, so Chinese
// punctuation raises the share measured in opens_body.
bool is_cjk(char32_t cp) {
  return (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
         (cp >= 0xFF00 && cp <= 0xFFEF);
}

// True for an empty string; the callers pass pieces of fixed, non-zero length.
bool is_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "12:34", "12:34:56" or "2024-05-01".
bool is_timestamp_token(std::string_view t) {
  // Positions 2 and 5 must be colons and the others digits. Only the shape is checked, so "99:99"
  // passes too.
  if (t.size() == 5 || t.size() == 8) {
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (i % 3 == 2 ? t[i] != ':' : !is_digits(t.substr(i, 1))) return false;
    }
    return true;
  }
  return t.size() == 10 && is_digits(t.substr(0, 4)) && t[4] == '-' && is_digits(t.substr(5, 2)) && t[7] == '-' &&
         is_digits(t.substr(8, 2));
}


// Makes the key by which summarize_cn_text recognises sentences that differ only in spacing.
// Ill-formed bytes are kept.
std::string without_white_space(std::string_view s) {
  std::string out;
  for (auto c : text::CodePoints(s)) {
    if (!(c.valid && text::is_white_space(c.code_point))) out.append(s.substr(c.offset, c.size));
  }
  return out;
}

// The prefix must be followed by the end, a space or a colon; "本文由此" goes on as ordinary text and
// is kept.
bool is_attribution(std::string_view line) {
  static constexpr std::string_view kPrefix = "本文由";
  if (!line.starts_with(kPrefix)) return false;
  std::string_view rest = line.substr(kPrefix.size());
  return rest.empty() || rest.starts_with(" ") || rest.starts_with("：") || rest.starts_with(":");
}

// Where the article body starts when the title does not say.
bool opens_body(std::string_view line) {
  const std::size_t chars = text::count_chars(line);
  // This check also keeps the division below away from zero characters.
  if (chars <= 27 || is_cn_portal_nav_line(line) || is_cn_portal_chrome_line(line)) return false;
  std::size_t cjk = 0;
  for (auto c : text::CodePoints(line)) cjk += (c.valid && is_cjk(c.code_point)) ? 1 : 0;
  // At least 40% must be CJK: of 30 characters, 11 (0.37) are too few and 15 (0.5) are enough.
  if (static_cast<float>(cjk) / static_cast<float>(chars) < 0.4f) return false;
  return any_present(line, kClauseMarks);
}

}  // namespace

bool is_cn_portal_nav_line(std::string_view line) {
  line = text::trim(line);
  // Two different menu words mark a line of up to 80 characters, four mark one of any length. A
  // 100-character line with three of them is kept.
  const std::size_t n = count_present(line, kNavWords);
  if (n < 2) return false;
  return text::count_chars(line) <= 80 || n >= 4;
}

bool is_cn_portal_chrome_line(std::string_view line) {
  line = text::trim(line);
  const std::vector<std::string_view> tokens = text::split_words(line);
  if (!tokens.empty() && std::all_of(tokens.begin(), tokens.end(), is_timestamp_token)) return true;
  // The limit of 40 characters spares body sentences that merely mention a word such as "评论".
  if (any_present(line, kWidgetPhrases) && text::count_chars(line) <= 40) return true;
  for (auto c : text::CodePoints(line)) {
    if (!c.valid) return false;
    const char32_t cp = c.code_point;
    if (!(cp == U'-' || cp == U'.' || cp == 0x2022 || cp == 0x00B7)) return false;
  }
  return true;  // empty, or separators only
}

bool is_cn_portal_junk_line(std::string_view line) {
  line = text::trim(line);
  // The site name with a banner word is enough at any length; the menu test below needs three
  // words within 60 characters.
  if (contains(line, "FreeBuf") && any_present(line, kBannerWords)) return true;
  if (count_present(line, kMenuWords) < 3) return false;
  return text::count_chars(line) <= 60;
}

// One phrase anywhere in the line is enough, with no length limit, unlike the widget test.
bool is_cn_boilerplate_line(std::string_view line) { return any_present(text::trim(line), kBoilerplate); }

std::string clean_cn_portal_page(std::string_view input, std::string_view title_in) {
  const std::string_view title = text::trim(title_in);
  std::vector<std::string_view> lines;
  for (std::string_view line : text::split_lines(input)) {
    line = text::trim(line);
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.empty()) return {};

  std::optional<std::size_t> start;
  if (!title.empty()) {
    std::vector<std::size_t> hits;
    // Looks for the first two lines containing the title and starts after the later one: hits at 0
    // and 12 give start 13, a single hit at 4 gives 5. The clamp keeps the index valid when the
    // title is on the last line.
    for (std::size_t i = 0; i < lines.size() && hits.size() < 2; ++i) {
      if (contains(lines[i], title)) hits.push_back(i);
    }
    if (!hits.empty()) start = std::min(hits.back() + 1, lines.size() - 1);
  }
  if (!start) {
    start = 0;
    // Without a title hit, the first line that reads like prose starts the body. If none of the
    // first 250 does, the page is taken from the top.
    for (std::size_t i = 0; i < lines.size() && i < 250; ++i) {
      if (opens_body(lines[i])) {
        start = i;
        break;
      }
    }
  }
  std::size_t from = *start;
  // Only a start at the top can still have the menu before it. If all lines are menu rows, nothing
  // is left and the result is empty.
  if (from == 0) {
    while (from < lines.size() && is_cn_portal_nav_line(lines[from])) ++from;
  }

  std::vector<std::string_view> taken;
  for (std::size_t i = from; i < lines.size(); ++i) {
    // A footer marker ends the article, and everything after it is dropped; the test below skips
    // single lines only.
    if (any_present(lines[i], kFooterMarkers)) break;
    if (is_cn_portal_chrome_line(lines[i]) || is_attribution(lines[i])) continue;
    taken.push_back(lines[i]);
  }
  if (!title.empty()) {
    // Removes one title line that is still there, as happens when the clamp above started on the
    // title itself.
    auto first = std::find_if(taken.begin(), taken.end(), [&](std::string_view l) { return contains(l, title); });
    if (first != taken.end()) taken.erase(first);
  }
  std::string out;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (i) out += '\n';
    out += taken[i];
  }
  return out;
}

std::vector<std::string> split_cn_sentences(std::string_view s) {
  std::vector<std::string> out;
  std::size_t begin = 0;
  // Ends a piece at byte offset `end` and starts the next one there. Marks stay with their
  // sentence, so "甲。乙" gives "甲。" and "乙"; blank pieces are dropped.
  auto take = [&](std::size_t end) {
    std::string_view piece = text::trim(s.substr(begin, end - begin));
    if (!piece.empty()) out.emplace_back(piece);
    begin = end;
  };
  for (auto c : text::CodePoints(s)) {
    if (c.valid && is_sentence_mark(c.code_point)) take(c.offset + c.size);
  }
  take(s.size());
  return out;
}

std::string summarize_cn_text(std::string_view title, std::string_view input, const SummaryOptions& options) {
  // A summary found in the text is returned as it is, without the filters and the byte limit
  // below.
  if (auto section = find_summary_section(input)) return *section;
  const std::string cleaned = strip_title_byline_date(title, drop_boilerplate_lines(input));

  std::string body;
  for (std::string_view line : text::split_lines(cleaned)) {
    line = text::trim(line);
    if (line.empty() || is_cn_portal_junk_line(line) || is_cn_boilerplate_line(line)) continue;
    if (!body.empty()) body += '\n';
    body += line;
  }

  // Each pick has its key at the same index while sentences are being chosen.
  std::vector<std::string> picks;
  std::vector<std::string> keys;
  if (!body.empty()) {
    // Up to the first sentence mark; without one, the first line.
    std::string_view first = std::string_view(body).substr(0, body.find('\n'));
    for (auto c : text::CodePoints(body)) {
      if (c.valid && is_sentence_mark(c.code_point)) {
        first = std::string_view(body).substr(0, c.offset + c.size);
        break;
      }
    }
    first = text::trim(first);
    if (!first.empty()) {
      picks.emplace_back(first);
      keys.push_back(without_white_space(first));
    }
  }
  if (picks.size() < options.min_sentences) {
    // The split begins again at the start of the body, so the first sentence comes up a second
    // time; its key keeps it from being added twice.
    for (std::string& sentence : split_cn_sentences(body)) {
      if (picks.size() >= options.min_sentences) break;
      std::string key = without_white_space(sentence);
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(std::move(key));
      picks.push_back(std::move(sentence));
    }
  }
  std::string joined;
  for (const std::string& p : picks) joined += p;

  const std::vector<std::string> sentences = split_cn_sentences(joined);
  const std::string_view trimmed_title = text::trim(title);
  // A lead that contains the title or is a menu row is dropped only if another sentence follows,
  // so this step cannot empty the summary.
  if (sentences.size() >= 2) {
    const std::string_view lead = text::trim(sentences.front());
    if ((!trimmed_title.empty() && contains(lead, trimmed_title)) || is_cn_portal_junk_line(lead)) {
      joined.clear();
      for (std::size_t i = 1; i < sentences.size(); ++i) joined += sentences[i];
    }
  }
  // The limit counts bytes, and common Chinese characters take three in UTF-8: 300 bytes hold
  // about 100 of them. Trimming comes last because the cut can leave white space at the end.
  return std::string(text::trim(text::cut_at_byte_limit(joined, options.max_bytes)));
}

}  // namespace velka::summarizer
