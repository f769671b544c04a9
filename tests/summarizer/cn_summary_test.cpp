/*
 * Checks the path from a Chinese portal page to its summary, stage by stage. Line tests tell
 * menus, page furniture and boilerplate from prose, clean_cn_portal_page cuts the page down to its
 * body, and summarize_cn_text joins sentences of that body up to a byte limit. The Article test
 * runs the last two in that order, the output of one being the input of the other. Length rules
 * for lines count characters, while the limit of the summary counts bytes.
 */
#include "velka-ti/summarizer/cn_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/core/text.h"

namespace velka::summarizer {
namespace {

// Gives an empty string when n is zero or negative.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(CnLineTests, Cases) {
  // 30 times three characters plus ten make 100, though the line takes 300 bytes in UTF-8.
  const std::string long_sentence = repeat("攻击者", 30) + "利用漏洞和工具入侵。";  // 100 characters
  // 44 times two characters plus eight make 96: a line this long still counts as navigation when
  // it holds four menu words, while two words do not suffice at 100.
  const std::string four_menu = repeat("文字", 44) + "主站分类特色热点";          // 96 characters
  static const struct {
    const char* name;
    // A function pointer lets one table serve all four line tests.
    bool (*test)(std::string_view);
    std::string line;
    bool want;
  } kCases[] = {
      {"nav: two words, short", is_cn_portal_nav_line, "首页 主站 分类", true},
      {"nav: long sentence with two words", is_cn_portal_nav_line, long_sentence, false},
      {"nav: long line with four words", is_cn_portal_nav_line, four_menu, true},
      {"chrome: date and time", is_cn_portal_chrome_line, "2024-05-01 10:30", true},
      {"chrome: seconds", is_cn_portal_chrome_line, "10:30:15", true},
      {"chrome: widget phrase, short", is_cn_portal_chrome_line, "阅读 1234", true},
      {"chrome: widget phrase, 60 characters", is_cn_portal_chrome_line, repeat("内容", 29) + "分享", false},
      {"chrome: separators", is_cn_portal_chrome_line, "•••", true},
      {"chrome: hyphens", is_cn_portal_chrome_line, "---", true},
      {"chrome: empty", is_cn_portal_chrome_line, "", true},
      {"chrome: spaced bullets", is_cn_portal_chrome_line, "• • •", false},
      {"chrome: slashed date", is_cn_portal_chrome_line, "2024/05/01", false},
      {"junk: banner", is_cn_portal_junk_line, "FreeBuf 主站", true},
      {"junk: three menu words", is_cn_portal_junk_line, "资讯 快讯 专题", true},
      {"junk: 70 characters", is_cn_portal_junk_line, "资讯 快讯 专题" + repeat("文", 62), false},
      {"boilerplate: phrase in a sentence", is_cn_boilerplate_line, "欢迎分享这篇文章的内容给朋友们看看吧", true},
      {"boilerplate: plain", is_cn_boilerplate_line, "攻击者利用漏洞。", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.test(c.line), c.want) << c.name;
}

TEST(CnSentences, Split) {
  EXPECT_EQ(split_cn_sentences("攻击者利用漏洞。随后部署后门！"),
            (std::vector<std::string>{"攻击者利用漏洞。", "随后部署后门！"}));
  // The ASCII full stop ends a sentence even inside a number, and blanks around a sentence are
  // trimmed.
  EXPECT_EQ(split_cn_sentences("Version 3.5 fixed it."), (std::vector<std::string>{"Version 3.", "5 fixed it."}));
  EXPECT_EQ(split_cn_sentences("  "), std::vector<std::string>{});
}

TEST(CnPortalPage, BodyStart) {
  const std::string title = "新型勒索软件攻击医院";
  const std::string body1 = "研究人员发现，一个新的勒索软件团伙正在攻击多家医院的网络系统并加密数据。";
  const std::string body2 = "该团伙利用未修补的漏洞进入内网，随后横向移动并窃取敏感资料。";
  static const struct {
    const char* name;
    std::string text;
    std::string want;
  } kCases[] = {
      {"title on a breadcrumb and a heading: body after the second",
       "首页 主站 分类\n登录\n资讯 > " + title + "\n2024-05-01 10:30\n关注\nx\ny\nz\n" + title + "\n" + body1 +
           "\n本文由 某作者 发布\n" + body2 + "\n再看" + title + "一次\nCopyright 2024 沪ICP备\n尾部",
       body1 + "\n" + body2},
      {"no title match: first long Chinese line with a clause mark",
       "首页 主站 分类\n短句，不够长\n" + body1 + "\n" + body2, body1 + "\n" + body2},
      {"no qualifying line: leading nav lines skipped", "首页 主站 分类\n搜索 登录\n正文内容", "正文内容"},
      {"empty", "\n  \n", ""},
  };
  for (const auto& c : kCases) {
    // Cases whose name starts with "title" search for the real title, the others for one that
    // their text does not contain, so a new case must be named accordingly. The reference keeps
    // the temporary string alive until the end of the loop body.
    const std::string& t = std::string(c.name).starts_with("title") ? title : std::string("不存在的标题");
    EXPECT_EQ(clean_cn_portal_page(c.text, t), c.want) << c.name;
  }
}

TEST(CnSummary, Article) {
  const std::string title = "新型勒索软件攻击医院";
  const std::string page =
      "首页 主站 分类\nFreeBuf 网络安全行业门户\n资讯 > " + title + "\n" + title +
      "\n2024-05-01 10:30\n阅读 1234\n"
      "研究人员发现，一个新的勒索软件团伙正在攻击多家医院。该团伙利用未修补的漏洞进入内网！\n"
      "随后攻击者部署后门并窃取资料。医院已经报警。\n"
      "相关阅读：其他文章\n"
      "All Rights Reserved 沪ICP备12345号";
  // Cleaning comes first: the summary takes sentences as they come and would otherwise start with
  // menu text.
  const std::string cleaned = clean_cn_portal_page(page, title);
  EXPECT_EQ(summarize_cn_text(title, cleaned, kSummaryOptions),
            "研究人员发现，一个新的勒索软件团伙正在攻击多家医院。该团伙利用未修补的漏洞进入内网！"
            "随后攻击者部署后门并窃取资料。医院已经报警。");
}

// Repeats are compared without blanks and the first spelling is kept. The opening sentence is
// dropped for containing the title when another one follows it; alone it stays, so that the
// summary is not empty.
TEST(CnSummary, Rules) {
  static const struct {
    const char* name;
    std::string title;
    std::string text;
    std::string want;
  } kCases[] = {
      {"three sentences joined without separator", "", "第一句话很重要。第二句话。第三句话！",
       "第一句话很重要。第二句话。第三句话！"},
      {"a repeat differing only in blanks is skipped", "", "同一句话。\n同 一句话。\n另一句话。",
       "同一句话。另一句话。"},
      {"first sentence with the title is dropped", "标题词", "关于标题词的报道。正文第一句。", "正文第一句。"},
      {"a single sentence is kept", "标题词", "关于标题词的报道。", "关于标题词的报道。"},
      // The whole text is then one sentence that differs from the first line.
      {"no sentence mark: the first line, then the text", "", "没有句号的第一行\n第二行",
       "没有句号的第一行没有句号的第一行\n第二行"},
  };
  for (const auto& c : kCases) EXPECT_EQ(summarize_cn_text(c.title, c.text, kSummaryOptions), c.want) << c.name;
}

TEST(CnSummary, CutAtBytesOnCharacter) {
  // 2000 bytes of three-byte characters in one sentence.
  const std::string sentence = repeat("中", 666) + "。";
  // The sentence has 667 characters of three bytes, 2001 in all. The 1800 bytes that remain are
  // exactly 600 characters.
  std::string got = summarize_cn_text("", sentence, kSummaryOptions);
  EXPECT_EQ(got.size(), 1800u);
  SummaryOptions odd = kSummaryOptions;
  // Byte 1801 would be the first of the 601st character, so the cut has to step back to 1800.
  odd.max_bytes = 1801;
  got = summarize_cn_text("", sentence, odd);
  EXPECT_EQ(got.size(), 1800u);
  EXPECT_TRUE(text::is_valid_utf8(got));
}

}  // namespace
}  // namespace velka::summarizer
