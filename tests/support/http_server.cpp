// The loopback HTTP server of the download tests.
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace krt::test {
namespace {

// Repeats because send may take only part of the bytes. A failure ends it silently, and
// MSG_NOSIGNAL turns a departed client into an error return instead of a SIGPIPE that would end
// the test process.
void SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Each header line in extra must bring its own line ending; the last "\r\n" here is the blank line
// that closes the head.
std::string Head(const char* status, const std::string& extra) {
  return std::string("HTTP/1.1 ") + status + "\r\nConnection: close\r\n" + extra + "\r\n";
}

std::string Length(size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; }

// The request target without its query; a path that climbs out of the root finds nothing.
std::string FilePath(const std::string& root, std::string target) {
  target = target.substr(0, target.find('?'));
  // The empty string is the sign ReadFile refuses, so such a target ends as a 404. Any ".."
  // counts, even inside a name such as "a..b".
  if (target.find("..") != std::string::npos) return std::string();
  return root + target;
}

bool ReadFile(const std::string& path, std::string* out) {
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

HttpServer::HttpServer(std::string root) : root_(std::move(root)) {
  // Any failure in this constructor leaves listener_ at -1, so Running() is false and no thread
  // starts.
  if (::pipe(wake_) != 0) return;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return;
  }
  // Set before the thread starts, because Serve reads listener_ without the lock.
  listener_ = fd;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

HttpServer::~HttpServer() {
  if (thread_.joinable()) {
    const char stop = 1;
    (void)!::write(wake_[1], &stop, 1);
    // The join comes before the closes, so the thread cannot poll a descriptor that is already
    // closed or reused.
    thread_.join();
  }
  if (listener_ >= 0) ::close(listener_);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

std::string HttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpServer::SetAnswer(const std::string& path, Answer answer, const std::string& location) {
  std::lock_guard<std::mutex> guard(lock_);
  rules_[path] = Rule{answer, location};
}

std::vector<std::string> HttpServer::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

HttpServer::Rule HttpServer::RuleFor(const std::string& path) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = rules_.find(path);
  // Returned by value, since SetAnswer may change the map once the lock is released.
  return it == rules_.end() ? Rule{} : it->second;
}

void HttpServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The stop byte is never read, so the pipe stays readable: when it ends a stalled answer in
    // Handle, this check sees it too and ends the thread.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) continue;
    Handle(connection);
    ::shutdown(connection, SHUT_RDWR);
    ::close(connection);
  }
}

void HttpServer::Handle(int connection) {
  std::string request;
  char buffer[4096];
  // Reads up to the blank line after the headers, or until 64 KiB have come. A client that leaves
  // earlier gets no answer and is not recorded.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  // "GET /target HTTP/1.1"
  const size_t first = request.find(' ');
  // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, which gives the four characters "/a?b".
  // Without a first space, first + 1 wraps to 0, and the check below rejects the request.
  const size_t second = request.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return;
  const std::string target = request.substr(first + 1, second - first - 1);
  {
    // The inner block releases the lock before RuleFor takes it again; std::mutex cannot be locked
    // twice by one thread. The query stays in the record but is dropped for the rule lookup.
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(target);
  }
  const Rule rule = RuleFor(target.substr(0, target.find('?')));
  std::string body;
  const bool found = ReadFile(FilePath(root_, target), &body);
  static const std::string kMissing = "<html><body>404 Not Found</body></html>";
  // A redirect or a forced 404 is sent whether or not the file exists; the other answers need the
  // file.
  switch (rule.answer) {
    case Answer::kRedirect:
      SendAll(connection, Head("302 Found", "Location: " + rule.location + "\r\n" + Length(0)));
      return;
    case Answer::kNotFound:
      SendAll(connection, Head("404 Not Found", Length(kMissing.size())) + kMissing);
      return;
    case Answer::kFile:
    case Answer::kNoLength:
    case Answer::kCutShort:
    case Answer::kStall:
      break;
  }
  if (!found) {
    SendAll(connection, Head("404 Not Found", Length(kMissing.size())) + kMissing);
    return;
  }
  if (rule.answer == Answer::kNoLength) {
    SendAll(connection, Head("200 OK", "") + body);
  } else if (rule.answer == Answer::kStall) {
    SendAll(connection, Head("200 OK", Length(body.size())) + body.substr(0, std::min<size_t>(body.size(), 16)));
    // The connection stays open and silent until the client gives up or the server stops.
    for (;;) {
      // Also watches the wake pipe, or the destructor would wait in join for as long as the client
      // stayed. Bytes the client sends are thrown away, and no other connection is served
      // meanwhile.
      pollfd fds[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      if (::recv(connection, buffer, sizeof buffer, 0) <= 0) return;
    }
  } else if (rule.answer == Answer::kCutShort) {
    // A body of 101 bytes is announced as 101, but only 50 are sent before Serve closes the
    // connection.
    SendAll(connection, Head("200 OK", Length(body.size())) + body.substr(0, body.size() / 2));
  } else {
    SendAll(connection, Head("200 OK", Length(body.size())) + body);
  }
}

}  // namespace krt::test
