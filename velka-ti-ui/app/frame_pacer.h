#pragma once
// When the window draws. An idle window draws nothing until input comes or
// a job finishes; after either, a few frames follow so that hover and
// pressed states and newly opened popups settle; while something animates
// (a running job's spinner, the toast) frames come every 1/60 s.
namespace velka::ui {

class FramePacer {
 public:
  enum class Wait { Frame, UntilEvent };
  static constexpr int kSettleFrames = 3;

  // How to wait before the next frame; `animating` is GuiApp::wants_frames.
  Wait next(bool animating) {
    if (animating) return Wait::Frame;
    if (settle_ > 0) {
      --settle_;
      return Wait::Frame;
    }
    return Wait::UntilEvent;
  }
  // Input arrived, or a job woke the window.
  void input() { settle_ = kSettleFrames; }

 private:
  int settle_ = kSettleFrames;
};

}  // namespace velka::ui
