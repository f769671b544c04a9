// Renders each analysis view of the desktop program in a real window (run
// under a virtual X server by the gui tests) and saves it as a PNG, with the
// rectangles of the widgets drawn in a text file beside it.
//   views_shots <out dir>   (the database is VELKA_TI_DB, as for velka-ti-ui)
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <vector>

#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/opener.h"
#include "velka-ti-ui/views/actors_view.h"
#include "velka-ti-ui/views/console_jobs_view.h"
#include "velka-ti-ui/views/desktop.h"
#include "velka-ti-ui/views/exports.h"
#include "velka-ti-ui/views/items_view.h"
#include "velka-ti-ui/views/mitretech.h"
#include "velka-ti-ui/views/techniques_view.h"
#include "velka-ti-ui/views/weekly_view.h"

namespace {

using namespace velka::ui;
namespace fs = std::filesystem;

// The size asked for the window; render and save query the framebuffer size instead, as it is
// counted in pixels and can differ from this.
constexpr int kWidth = 1460, kHeight = 670;

// Draws one frame into the back buffer and leaves it there. It does not swap: save has to read the
// finished picture first and does the swap itself.
void render(GLFWwindow* window, GuiApp& app) {
  glfwPollEvents();
  // The atlas may only change between frames, so this comes before NewFrame. The old texture is
  // destroyed and a new one uploaded, otherwise the rebuilt glyph positions would point into the
  // old picture.
  if (fonts_out_of_date()) {
    install_fonts(ImGui::GetIO());
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  // Rectangles are noted afresh in each frame, so what write_probes finds later belongs to the
  // last frame drawn, the one in the PNG.
  probe_clear();
  app.update();
  ImGui::Render();
  int w = 0, h = 0;
  glfwGetFramebufferSize(window, &w, &h);
  glViewport(0, 0, w, h);
  const Rgba bg = current_visuals().panel_fill;
  glClearColor(bg.r / 255.f, bg.g / 255.f, bg.b / 255.f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// Writes the back buffer as a PNG of three bytes a pixel and returns false when the file could not
// be written. It needs a frame drawn by render since the last swap.
bool save(GLFWwindow* window, const fs::path& png) {
  int w = 0, h = 0;
  glfwGetFramebufferSize(window, &w, &h);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 3);
  // OpenGL pads rows to four bytes by default. A row 1461 pixels wide has 4383 bytes and would
  // take 4384, shifting the rows and running past the end of the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  std::vector<unsigned char> flipped(pixels.size());
  // OpenGL gives the bottom row first and PNG wants the top row first. With h = 670, output row 0
  // is read row 669.
  for (int y = 0; y < h; ++y)
    std::copy_n(&pixels[static_cast<std::size_t>(h - 1 - y) * w * 3], w * 3, &flipped[static_cast<std::size_t>(y) * w * 3]);
  // The swap comes after the read, because the content of the back buffer is undefined once it has
  // been swapped.
  glfwSwapBuffers(window);
  return stbi_write_png(png.c_str(), w, h, 3, flipped.data(), w * 3) != 0;
}

// One picture and what leads to it. main calls set_up once, draws frames until ready holds, saves
// the picture and the rectangles, then calls after and draws on until the app rests.
struct Scene {
  std::string name;
  std::function<void(GuiApp&)> set_up;
  std::vector<std::string> probes;  // widget names, or "window:<title>"
  // When the shot is taken; by default once the scene's jobs are done.
  std::function<bool(GuiApp&)> ready = [](GuiApp& a) { return !a.wants_frames(); };
  // What ends the scene after the shot.
  std::function<void(GuiApp&)> after = [](GuiApp&) {};
};

// Writes a line of name, x0, y0, x1 and y1, parted by tabs, for each name that has a rectangle.
void write_probes(const fs::path& file, const std::vector<std::string>& names) {
  std::ofstream out(file);
  for (const std::string& name : names) {
    std::optional<ProbeRect> r;
    // The prefix has seven characters and the rest is the window title, so "window:Weekly Report"
    // looks up "Weekly Report". Other names are looked up among the noted rectangles.
    if (name.rfind("window:", 0) == 0) {
      if (ImGuiWindow* w = ImGui::FindWindowByName(name.substr(7).c_str()))
        r = ProbeRect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
    } else {
      r = probe_find(name);
    }
    // A widget that noted no rectangle gets no line, so a reader of the file must allow for absent
    // names.
    if (r) out << name << '\t' << r->x0 << '\t' << r->y0 << '\t' << r->x1 << '\t' << r->y1 << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: views_shots <out dir>\n";
    return 2;
  }
  const fs::path out = argv[1];
  std::unique_ptr<GuiApp> app;
  try {
    // The database is opened before any window exists, so a failure here can return without GLFW
    // or ImGui cleanup.
    app = open_desktop();
  } catch (const velka::Error& e) {
    std::cerr << e.report();
    return 1;
  }
  // Nothing is handed to the desktop from here.
  set_opener([](const std::string&) {});
  if (!glfwInit()) return 1;
  // The 3.3 core context matches the "#version 330 core" given to the ImGui renderer below.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(kWidth, kHeight, "Velka CTI", nullptr, nullptr);
  if (!window) return 1;
  glfwMakeContextCurrent(window);
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Without an ini file no window places are loaded or saved, so an earlier run cannot change the
  // layout of the pictures.
  io.IniFilename = nullptr;
  install_fonts(io);
  ImGui_ImplGlfw_InitForOpenGL(window, false);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  // Probing has to be on before the first frame, since probe_item returns at once while it is off.
  probe_enable(true);

  // The scenes share one GuiApp and run in this order, each starting from what the last one left.
  // So "rules" goes back to the items view and clears the search, "techniques" closes the weekly
  // window, and the theme scenes close the techniques window.
  std::vector<Scene> scenes = {
      {"busy",
       [](GuiApp& a) { a.view<ConsoleJobsView>().start_ingest(a); },
       {"card:ingest", "progress:ingest", "cancel:ingest", "status_line", "items_table"},
       [](GuiApp& a) { return a.view<ConsoleJobsView>().ingest_progress().units >= 2; },
       [](GuiApp& a) { a.view<ConsoleJobsView>().cancel_ingest(); }},
      {"search",
       [](GuiApp& a) {
         a.view<ItemsView>().search_text = "evil.example";
         a.view<ItemsView>().run_search(a);
       },
       {"items_table", "status_line"}},
      {"actors",
       [](GuiApp& a) {
         a.view_mode = kActorsView;
         // Picks the actor with the most technique rows among those with a description under 300
         // characters; on a tie the lowest id wins, so the same database gives the same picture.
         // An actor whose description is NULL fails the comparison and is left out.
         auto st = a.conn.prepare(
             "SELECT t.actor_id FROM ref_actor_techniques t JOIN ref_actors a ON a.id = t.actor_id "
             "WHERE length(a.description) < 300 GROUP BY t.actor_id ORDER BY COUNT(*) DESC, t.actor_id LIMIT 1");
         if (st.step()) a.view<ActorsView>().select_actor(a, st.column_int64(0));
       },
       {"actor:detail_name"}},
      {"rules",
       [](GuiApp& a) {
         a.view_mode = kItemsView;
         a.view<ItemsView>().clear_search();
         a.view<ExportsView>().start_rules(a, kYaraRules);
       },
       {"items_table", "status_line"}},
      {"weekly",
       [](GuiApp& a) {
         a.view<WeeklyView>().weekly_open = true;
         a.view<WeeklyView>().request(a);
       },
       {"weekly:text", "window:Weekly Report"}},
      {"techniques",
       [](GuiApp& a) {
         a.view<WeeklyView>().weekly_open = false;
         auto& t = a.view<TechniquesView>();
         t.technique_item_id = 1;
         t.technique_list = stored_technique_lines(a.conn, 1);
         t.techniques_open = true;
       },
       {"window:MITRE Techniques"}},
  };
  // Every theme with a success message above the table.
  for (std::size_t i = 0; i < all_themes().size(); ++i) {
    // The index is captured by value because set_up runs long after this loop has ended. The files
    // are named theme-0, theme-1 and so on.
    scenes.push_back({"theme-" + std::to_string(i),
                      [i](GuiApp& a) {
                        a.view<TechniquesView>().techniques_open = false;
                        a.theme = all_themes()[i];
                        a.set_status("\u2714 SIGMA export completed (2 rules) : exports/sigma_20250301_142530");
                      },
                      {"status:message", "items_table"}});
  }
  int status = 0;
  for (const Scene& scene : scenes) {
    // At least four frames are drawn even when the scene is ready at once. After 3000 frames the
    // picture is taken anyway, so a job that hangs cannot hang the run.
    scene.set_up(*app);
    // The scene's jobs run beside the window; frames go on until they are done.
    for (int i = 0; i < 4 || (!scene.ready(*app) && i < 3000); ++i) {
      // Cleared before the frame, so that afterwards it is set only if this frame asked for
      // another one.
      app->repaint_requested = false;
      render(window, *app);
    }
    // A picture that fails makes the exit code 1, but the remaining scenes still run.
    if (!save(window, out / (scene.name + ".png"))) status = 1;
    std::vector<std::string> names = scene.probes;
    const ActorsView& actors = app->view<ActorsView>();
    // The technique id depends on the actor the query found, so this name cannot stand in the
    // scene's fixed list.
    if (scene.name == "actors" && actors.actor_detail && !actors.techniques_shown().empty())
      names.push_back("technique:" + actors.techniques_shown()[0].technique_id);
    write_probes(out / (scene.name + ".probes"), names);
    scene.after(*app);
    // Lets the work left over, such as the cancelled ingest of "busy", come to its end before the
    // next scene is set up, again for at most 3000 frames.
    for (int i = 0; app->wants_frames() && i < 3000; ++i) {
      app->repaint_requested = false;
      render(window, *app);
    }
  }
  // The reverse of the start: the renderer frees its GL objects while the context is still
  // current, and both backends go before the ImGui context they are attached to.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return status;
}
