#pragma once

// A one-way channel that carries at most one message from a worker thread to the UI thread.
// The sender moves into the worker; the receiver stays in ViewerApp and is polled once a frame
// without waiting. Dropping the receiver makes later sends fail silently; dropping the sender
// without sending shows as `disconnected`.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vt::viewer {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::optional<T> message;
  bool sender_alive = true;
  bool receiver_alive = true;
};

enum class Poll { nothing_yet, disconnected };

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<ChannelState<T>> state) : m_state(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) noexcept = default;
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() {
    if (m_state) {
      std::lock_guard lock(m_state->mutex);
      m_state->sender_alive = false;
    }
  }

  // False when the receiver is gone (the message is dropped) or a message was already sent.
  bool send(T value) {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->receiver_alive || m_state->message) {
      return false;
    }
    m_state->message = std::move(value);
    return true;
  }

 private:
  std::shared_ptr<ChannelState<T>> m_state;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<ChannelState<T>> state) : m_state(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (m_state) {
      std::lock_guard lock(m_state->mutex);
      m_state->receiver_alive = false;
    }
  }

  // The message when one is queued; otherwise whether the sender still exists. Never blocks
  // for longer than the sender's own send.
  std::variant<T, Poll> try_recv() {
    std::lock_guard lock(m_state->mutex);
    if (m_state->message) {
      T value = std::move(*m_state->message);
      m_state->message.reset();
      return value;
    }
    return m_state->sender_alive ? Poll::nothing_yet : Poll::disconnected;
  }

 private:
  std::shared_ptr<ChannelState<T>> m_state;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

// The success-or-failure text every text worker sends.
struct TextResult {
  bool ok = false;
  std::string text;
  static TextResult success(std::string t) { return {true, std::move(t)}; }
  static TextResult failure(std::string t) { return {false, std::move(t)}; }
  friend bool operator==(const TextResult&, const TextResult&) = default;
};

}  // namespace vt::viewer
