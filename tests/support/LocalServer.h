#pragma once
// A TCP listener on 127.0.0.1 for tests of code that must not reach the
// network: it counts the connections made to it and answers each with an
// HTTP response carrying a fixed body, so a reader that does fetch gets what
// an attacker would serve.

#include <atomic>
#include <string>
#include <thread>

namespace testsupport {

class LocalServer {
 public:
  // Listens on a free port; `body` is served to every request.
  explicit LocalServer(std::string body = "");
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(const std::string& path) const;
  int connections() const { return connections_.load(); }

 private:
  void serve();

  std::string body_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testsupport
