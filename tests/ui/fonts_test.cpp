// Every script the window shows has its glyphs, in every face it draws
// with; and its own label symbols show without the system's fonts.
#include <imgui.h>

#include "tests/ui/frame_driver.h"
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/glyphs.h"
#include "velka-ti-ui/app/icons.h"
#include "velka-ti-ui/views/items_view.h"
#include "velka-ti-ui/views/weekly_view.h"
#include "shared/core/text.h"

namespace velka::test {
namespace {

// A face lacks `cp` when the toolkit would draw its fallback glyph for it.
std::vector<std::string> missing_glyphs(std::string_view text) {
  std::vector<std::string> missing;
  const ui::Fonts& f = ui::fonts();
  const std::pair<const char*, ImFont*> faces[] = {
      {"body", f.body}, {"mono", f.mono}, {"strong", f.strong}, {"heading", f.heading}};
  for (auto c : text::CodePoints(text)) {
    if (c.code_point < 0x80 || c.code_point == ' ') continue;
    for (const auto& [name, font] : faces) {
      if (font && font->FindGlyphNoFallback(static_cast<ImWchar>(c.code_point))) continue;
      std::string ch;
      text::append_utf8(ch, c.code_point);
      missing.push_back(std::string(name) + " " + ch);
    }
  }
  return missing;
}

void build_atlas() {
  unsigned char* pixels;
  int w, h;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

TEST_F(FrameDriver, EveryScriptOfTheShownTextsHasItsGlyphs) {
  static const char* const titles[] = {
      "Microsoft\xE8\xA3\xBD\xE5\x93\x81\xE3\x81\xAE\xE8\x84\x86\xE5\xBC\xB1\xE6\x80\xA7\xE5\xAF\xBE\xE7\xAD\x96"
      "\xE3\x81\xAB\xE3\x81\xA4\xE3\x81\x84\xE3\x81\xA6",  // Japanese: 製品の脆弱性対策について
      "\xE5\xBE\xAE\xE8\xBD\xAF\xE5\x8F\x91\xE5\xB8\x83\xE5\xAE\x89\xE5\x85\xA8\xE6\x9B\xB4\xE6\x96\xB0\xEF\xBC\x8C"
      "\xE4\xBF\xAE\xE5\xA4\x8D\xE9\x9B\xB6\xE6\x97\xA5\xE6\xBC\x8F\xE6\xB4\x9E",  // Chinese: 微软发布安全更新，修复零日漏洞
      "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x8F \xD1\x84\xD0\xB8\xD1\x88\xD0\xB8\xD0\xBD\xD0\xB3\xD0\xBE\xD0\xB2"
      "\xD0\xB0\xD1\x8F \xD0\xBA\xD0\xB0\xD0\xBC\xD0\xBF\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x8F",  // Russian
      "Gr\xC3\xB6\xC3\x9F" "ere Sicherheitsl\xC3\xBC" "cke in \xC3\x9C" "berwachungssoftware",  // German
  };
  ui::install_fonts(ImGui::GetIO());
  build_atlas();
  // Before the texts are shown, the Japanese, Chinese and Russian
  // characters are not in the fonts yet.
  for (const char* t : {titles[0], titles[1], titles[2]}) EXPECT_FALSE(missing_glyphs(t).empty()) << t;

  auto app = make_app(dir_ / "ti.db");
  for (int i = 0; i < 4; ++i)
    insert_item(app->conn, {.url = "https://news.example/" + std::to_string(i), .title = titles[i],
                            .source = titles[(i + 1) % 4]});
  settle_frames(*app);
  // New characters came with the data: the fonts are built again before
  // the next frame (as the program's loop does), and every face has them.
  ASSERT_TRUE(ui::fonts_out_of_date());
  ui::install_fonts(ImGui::GetIO());
  build_atlas();
  EXPECT_FALSE(ui::fonts_out_of_date());
  frame(*app);
  for (const char* t : titles) EXPECT_EQ(missing_glyphs(t), std::vector<std::string>{}) << t;
  ASSERT_EQ(app->view<ui::ItemsView>().items.size(), 4u);
}

TEST_F(FrameDriver, LabelSymbolsShowWithoutTheSystemFonts) {
  ui::FontFiles none;
  none.sans = none.sans_bold = none.mono = none.cjk = (dir_ / "no-such-font.ttf").string();
  ui::install_fonts(ImGui::GetIO(), none);
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  ASSERT_TRUE(ui::fonts().body);
  for (const ui::SymbolIcon& s : ui::label_symbols()) {
    const ImFontGlyph* g = ui::fonts().body->FindGlyphNoFallback(static_cast<ImWchar>(s.code_point));
    ASSERT_TRUE(g) << std::hex << static_cast<unsigned>(s.code_point);
    // Its picture is painted into the atlas.
    int inked = 0;
    for (int y = static_cast<int>(g->V0 * h); y < static_cast<int>(g->V1 * h); ++y)
      for (int x = static_cast<int>(g->U0 * w); x < static_cast<int>(g->U1 * w); ++x)
        if (pixels[y * w + x] > 128) ++inked;
    EXPECT_GT(inked, 4) << std::hex << static_cast<unsigned>(s.code_point);
  }
  // The header draws with it.
  auto app = make_app(dir_ / "ti.db");
  frame(*app);
  EXPECT_TRUE(ui::probe_find("btn:gear"));
  ui::install_fonts(io);  // back to the system's fonts for the tests after this one
}

}  // namespace
}  // namespace velka::test
