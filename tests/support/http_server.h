// A real HTTP/1.1 server on 127.0.0.1 for tests: an ephemeral port, its own thread, one
// connection at a time (each answer closes it). It serves the files of a directory; a path can
// be given another answer: no Content-Length, 404, a body cut short, a redirect.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace krt::test {

class HttpServer {
 public:
  enum class Answer {
    kFile,        // 200 with Content-Length (404 when the file is missing)
    kNoLength,    // 200, the body ended by closing the connection
    kNotFound,    // 404 with a small HTML body
    kCutShort,    // 200 announcing the whole file, half of it sent
    kRedirect,    // 302 to the location given
    kStall,       // 200 announcing the whole file, then nothing more until the client leaves
  };

  explicit HttpServer(std::string root);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool Running() const { return listener_ >= 0; }
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" + path (which begins with '/').
  std::string Url(const std::string& path) const;
  void SetAnswer(const std::string& path, Answer answer, const std::string& location = "");
  // The request targets in the order they came.
  std::vector<std::string> Requests() const;

 private:
  struct Rule {
    Answer answer = Answer::kFile;
    std::string location;
  };
  void Serve();
  void Handle(int connection);
  Rule RuleFor(const std::string& path) const;

  std::string root_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  mutable std::mutex lock_;
  std::map<std::string, Rule> rules_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace krt::test
