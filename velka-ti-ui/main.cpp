// velka-ti-ui: the desktop program. Prepares the state, opens the window and
// runs the frame routine until the window is closed.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <atomic>
#include <iostream>
#include <string>

#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/frame_pacer.h"
#include "velka-ti-ui/app/icons.h"
#include "velka-ti-ui/app/job.h"
#include "velka-ti-ui/views/desktop.h"

namespace {

std::string last_glfw_error;
std::atomic<bool> woken{false};

void on_glfw_error(int code, const char* description) {
  last_glfw_error = std::string(description ? description : "unknown error") + " (" + std::to_string(code) + ")";
}

int window_failure(const std::string& what) {
  std::cerr << "Error: the window could not be opened: " << what
            << (last_glfw_error.empty() ? "" : ": GLFW error: " + last_glfw_error) << "\n";
  return 1;
}

// Input of any kind: a few frames follow, so hover and pressed states
// settle. The toolkit's own callbacks are chained after these.
void note_input() { woken = true; }
void on_cursor(GLFWwindow*, double, double) { note_input(); }
void on_button(GLFWwindow*, int, int, int) { note_input(); }
void on_scroll(GLFWwindow*, double, double) { note_input(); }
void on_key(GLFWwindow*, int, int, int, int) { note_input(); }
void on_char(GLFWwindow*, unsigned int) { note_input(); }
void on_enter(GLFWwindow*, int) { note_input(); }
void on_focus(GLFWwindow*, int) { note_input(); }
void on_size(GLFWwindow*, int, int) { note_input(); }
void on_refresh(GLFWwindow*) { note_input(); }

// A job finished on its thread: wake the waiting window.
void wake_from_job() {
  woken = true;
  glfwPostEmptyEvent();
}

void set_icon(GLFWwindow* window) {
  std::vector<std::uint8_t> big = velka::ui::window_icon(48), small = velka::ui::window_icon(16);
  GLFWimage images[2] = {{48, 48, big.data()}, {16, 16, small.data()}};
  glfwSetWindowIcon(window, 2, images);
}

}  // namespace

int main() {
  using namespace velka::ui;
  std::unique_ptr<GuiApp> app;
  try {
    app = open_desktop();
  } catch (const velka::Error& e) {
    std::cerr << e.report();
    return 1;
  }

  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) return window_failure("no display");
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(1460, 670, "Velka CTI", nullptr, nullptr);
  if (!window) {
    glfwTerminate();
    return window_failure("no window or OpenGL 3.3 context");
  }
  glfwSetWindowSizeLimits(window, 1100, 650, GLFW_DONT_CARE, GLFW_DONT_CARE);
  set_icon(window);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the theme in the database is the only setting kept
  // An idle window draws no frames, so a blinking cursor could stop unseen.
  io.ConfigInputTextCursorBlink = false;
  install_fonts(io);
  glfwSetCursorPosCallback(window, on_cursor);
  glfwSetMouseButtonCallback(window, on_button);
  glfwSetScrollCallback(window, on_scroll);
  glfwSetKeyCallback(window, on_key);
  glfwSetCharCallback(window, on_char);
  glfwSetCursorEnterCallback(window, on_enter);
  glfwSetWindowFocusCallback(window, on_focus);
  glfwSetFramebufferSizeCallback(window, on_size);
  glfwSetWindowRefreshCallback(window, on_refresh);
  if (!ImGui_ImplGlfw_InitForOpenGL(window, true) || !ImGui_ImplOpenGL3_Init("#version 330 core")) {
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return window_failure("OpenGL renderer did not start");
  }
  set_window_waker(wake_from_job);

  FramePacer pacer;
  while (!glfwWindowShouldClose(window)) {
    // An idle window waits for input or a finished job and draws nothing;
    // a running job, a spinner or the toast keeps frames coming.
    const FramePacer::Wait wait = pacer.next(app->wants_frames());
    app->repaint_requested = false;
    if (wait == FramePacer::Wait::UntilEvent) glfwWaitEvents();
    else glfwWaitEventsTimeout(1.0 / 60.0);
    if (woken.exchange(false)) pacer.input();
    if (fonts_out_of_date()) {
      // New characters arrived with the data: the atlas grows before the
      // frame that shows them.
      install_fonts(io);
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app->update();
    ImGui::Render();
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    glViewport(0, 0, w, h);
    const velka::ui::Rgba bg = current_visuals().panel_fill;
    glClearColor(bg.r / 255.f, bg.g / 255.f, bg.b / 255.f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
  }

  set_window_waker(nullptr);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
