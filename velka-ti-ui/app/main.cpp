// velka-ti-ui: the desktop program. Prepares the state, opens the window and
// runs the frame routine until the window is closed.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <iostream>
#include <string>

#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/jobs.h"
#include "velka-ti-ui/app/startup.h"

namespace {

// Holds only the most recent GLFW error, for window_failure to append; it stays empty while GLFW
// has reported nothing.
std::string last_glfw_error;

void on_glfw_error(int code, const char* description) {
  last_glfw_error = std::string(description ? description : "unknown error") + " (" + std::to_string(code) + ")";
}

int window_failure(const std::string& what) {
  std::cerr << "Error: the window could not be opened: " << what
            << (last_glfw_error.empty() ? "" : ": GLFW error: " + last_glfw_error) << "\n";
  return 1;
}

}  // namespace

// Prepares the state before GLFW starts, so a database failure is reported on stderr and ends the
// program with 1 before a window exists. Each later failure undoes just what was started by then.
int main() {
  using namespace velka::ui;
  std::unique_ptr<GuiApp> app;
  try {
    app = prepare_app();
  } catch (const velka::Error& e) {
    std::cerr << e.report();
    return 1;
  }

  // GLFW allows this call before glfwInit, and it has to come first for an error during
  // initialisation to be recorded too.
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) return window_failure("no display");
  // Hints only affect windows created after them. Version 3.3 core matches the shader version
  // handed to the ImGui renderer below.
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
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the theme in the database is the only setting kept
  install_fonts(io);
  // The || stops at the first failure, so the renderer backend is not started when the GLFW
  // backend fails.
  if (!ImGui_ImplGlfw_InitForOpenGL(window, true) || !ImGui_ImplOpenGL3_Init("#version 330 core")) {
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return window_failure("OpenGL renderer did not start");
  }

  while (!glfwWindowShouldClose(window)) {
    // Frames follow input; a requested repaint or a job in flight keeps
    // them coming so results and spinners show without a mouse move.
    bool busy = app->repaint_requested || any_job_outstanding(*app) || app->toast.has_value();
    // Cleared before update(), so that a repaint requested while drawing this frame is still set
    // at the next turn of the loop.
    app->repaint_requested = false;
    // An event ends either wait early. Without one, a busy window draws about every 16.7 ms and an
    // idle one every 250 ms.
    if (busy) glfwWaitEventsTimeout(1.0 / 60.0);
    else glfwWaitEventsTimeout(0.25);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app->update();
    ImGui::Render();
    int w = 0, h = 0;
    // The viewport is measured in pixels, which can differ from the window size on scaled
    // displays.
    glfwGetFramebufferSize(window, &w, &h);
    glViewport(0, 0, w, h);
    const velka::ui::Rgba bg = current_visuals().panel_fill;
    glClearColor(bg.r / 255.f, bg.g / 255.f, bg.b / 255.f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
  }

  // The renderer backend frees OpenGL objects, so it shuts down while the window and its context
  // still exist.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
