#pragma once
// The desktop window without a display, for the benchmarks: the toolkit's
// context at the window's size with the program's fonts, frames drawn as
// the program's loop draws them, and start-up timed to the first frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <functional>
#include <memory>

#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/shell.h"

namespace velka::bench {

struct HeadlessWindow {
  HeadlessWindow() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1460, 670);
    ui::install_fonts(io);
    atlas();
  }
  ~HeadlessWindow() {
    ui::fonts() = ui::Fonts{};  // they belong to the context going away
    ImGui::DestroyContext();
  }
  HeadlessWindow(const HeadlessWindow&) = delete;
  HeadlessWindow& operator=(const HeadlessWindow&) = delete;

  static void atlas() {
    unsigned char* pixels;
    int w, h;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  // One frame: the fonts grown when new characters came, then the frame
  // routine. Returns its time in milliseconds.
  double frame(ui::GuiApp& app) {
    auto start = std::chrono::steady_clock::now();
    if (ui::fonts_out_of_date()) {
      ui::install_fonts(ImGui::GetIO());
      atlas();
    }
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    app.update();
    ImGui::Render();
    app.repaint_requested = false;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
};

// Start-up as the program does it (the state, the fonts), to the end of
// the first frame.
inline void time_startup(benchmark::State& state, const std::function<std::unique_ptr<ui::GuiApp>()>& open) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto app = open();
    HeadlessWindow window;
    window.frame(*app);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

}  // namespace velka::bench
