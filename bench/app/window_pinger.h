// The longest a window does not answer, asked as an X11 window manager
// asks: a _NET_WM_PING client message every 10 ms from a thread and a
// connection of its own.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace nimbrel::bench {

// Pings one X11 window from a thread and a connection of its own, as a
// window manager does, and keeps the longest wait for an answer.
class Pinger {
 public:
  explicit Pinger(xcb_window_t window) : window_(window), thread_([this] { Run(); }) {}
  ~Pinger() {
    running_ = false;
    thread_.join();
  }
  double LongestMs() const { return longest_ms_.load(); }
  int Pings() const { return pings_.load(); }
  int Unanswered() const { return unanswered_.load(); }

 private:
  xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }

  void Run() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
      std::fprintf(stderr, "no X11 display\n");
      std::exit(2);
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The answer goes to the root window, to whoever listens there.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(connection, "_NET_WM_PING");
    std::uint32_t stamp = 0;
    while (running_) {
      const auto sent = std::chrono::steady_clock::now();
      xcb_client_message_event_t message{};
      message.response_type = XCB_CLIENT_MESSAGE;
      message.format = 32;
      message.window = window_;
      message.type = protocols;
      message.data.data32[0] = ping;
      message.data.data32[1] = ++stamp;
      message.data.data32[2] = window_;
      xcb_send_event(connection, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
      xcb_flush(connection);
      ++pings_;
      bool answered = false;
      while (running_ && !answered) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
          if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* reply = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (reply->window == root && reply->data.data32[0] == ping && reply->data.data32[1] == stamp)
              answered = true;
          }
          std::free(event);
        }
        if (!answered) std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
      if (answered) {
        if (waited > longest_ms_.load()) longest_ms_ = waited;
      } else {
        ++unanswered_;
        if (waited > longest_ms_.load()) longest_ms_ = waited;  // still waiting when the case ended
      }
      std::this_thread::sleep_until(sent + std::chrono::milliseconds(10));
    }
    xcb_disconnect(connection);
  }

  xcb_window_t window_;
  std::atomic<bool> running_{true};
  std::atomic<double> longest_ms_{0};
  std::atomic<int> pings_{0};
  std::atomic<int> unanswered_{0};
  std::thread thread_;
};

}  // namespace nimbrel::bench
