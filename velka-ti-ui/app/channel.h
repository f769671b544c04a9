#pragma once
// One-message channels between a worker thread and the window thread. A
// worker owns the Sender, sends at most one message and ends; the window
// polls the Receiver without waiting. A Sender that goes away without
// sending ends the channel, which the receiver sees as Ended.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velka::ui {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::optional<T> message;
  bool sender_gone = false;
};
}  // namespace detail

enum class Poll { Message, Empty, Ended };

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) noexcept = default;
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->sender_gone = true;
  }

  // A receiver that is already gone simply never sees the message.
  void send(T message) {
    std::lock_guard lock(state_->mutex);
    if (!state_->message) state_->message = std::move(message);
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  // Takes the message when there is one; never waits.
  Poll try_take(T& out) {
    std::lock_guard lock(state_->mutex);
    if (state_->message) {
      out = std::move(*state_->message);
      state_->message.reset();
      return Poll::Message;
    }
    return state_->sender_gone ? Poll::Ended : Poll::Empty;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace velka::ui
