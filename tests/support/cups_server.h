// A private cupsd for the print tests: every path of it in a scratch folder, listening only on a
// socket there, keeping the documents it spools. The engine reaches it through CUPS_SERVER.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace krt::test {

class PrivateCupsServer {
 public:
  PrivateCupsServer() = default;
  ~PrivateCupsServer();
  PrivateCupsServer(const PrivateCupsServer&) = delete;
  PrivateCupsServer& operator=(const PrivateCupsServer&) = delete;

  // Starts the server with the queues KrtTest (raw, Letter, monochrome) and KrtColor (raw,
  // colour) and points CUPS_SERVER at it; false with the reason when it cannot.
  bool Start(std::string* reason);
  const std::string& socket() const { return socket_; }
  // Adds a queue printing to nowhere, described by the PPD file; false when it is not listed.
  bool AddQueueFromPpd(const std::string& name, const std::string& ppd_path);
  // The documents spooled so far (d<job>-<n> in the spool folder), in name order.
  std::vector<std::string> SpooledDocuments() const;
  // Runs a command line (through sh) and gives what it wrote on standard output.
  static std::string Run(const std::string& command);

 private:
  std::string folder_, socket_;
  pid_t pid_ = -1;
  std::string previous_server_;
  bool had_server_ = false;
};

// A suite's own server over any fixture: started before the suite's first test, stopped after
// its last; server_ stays null (and reason_ says why) when it cannot start.
template <class Fixture>
class WithCupsServer : public Fixture {
 protected:
  static void SetUpTestSuite() {
    server_ = new PrivateCupsServer;
    if (!server_->Start(&reason_)) {
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static inline PrivateCupsServer* server_ = nullptr;
  static inline std::string reason_;
};

}  // namespace krt::test
