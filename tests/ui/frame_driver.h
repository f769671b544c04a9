#pragma once
// The frame routine driven headless: a toolkit context without a window,
// synthetic clicks at the places the last frame drew its widgets.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/ui/ui_fixture.h"
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/probe.h"

namespace velka::test {

class FrameDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1460, 670);
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ui::probe_enable(true);
  }
  void TearDown() override {
    ui::probe_enable(false);
    ui::probe_clear();
    ui::fonts() = ui::Fonts{};  // they belong to the context going away
    ImGui::DestroyContext();
  }

  void frame(ui::GuiApp& app) {
    ui::probe_clear();
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    app.update();
    ImGui::Render();
  }

  // Draws frames until no job runs, then one more with the results shown.
  void settle_frames(ui::GuiApp& app) {
    auto busy = [&] {
      for (const auto& v : app.views())
        if (v->animating()) return true;
      return false;
    };
    frame(app);  // a first frame starts the first reloads
    for (int i = 0; i < 20000 && busy(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      frame(app);
    }
    ASSERT_FALSE(busy()) << "a job did not finish";
    frame(app);
  }

  // Moves to the middle of what was drawn as `name`, presses and releases.
  void click(ui::GuiApp& app, const std::string& name) {
    auto rect = ui::probe_find(name);
    ASSERT_TRUE(rect) << name << " was not drawn";
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((rect->x0 + rect->x1) / 2, (rect->y0 + rect->y1) / 2);
    frame(app);
    io.MouseDown[0] = true;
    frame(app);
    io.MouseDown[0] = false;
    frame(app);
  }

  TempDir dir_;
};

// A job the test lets finish when it wants.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int calls = 0;
  void wait() {
    std::unique_lock lock(m);
    ++calls;
    cv.wait(lock, [&] { return open; });
  }
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
  int count() {
    std::lock_guard lock(m);
    return calls;
  }
};

}  // namespace velka::test
