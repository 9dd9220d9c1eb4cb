/*
 * Runs a throwaway cupsd as a child process and drives it through the lpadmin and lpstat command
 * lines. Start makes the scratch folder, writes both configuration files, forks the server, waits
 * for its socket, adds the queues and only then sets CUPS_SERVER for this process. Later queues
 * and the spool listing depend on the socket and folder it set up. The destructor ends the child
 * before it deletes the folder.
 */
#include "tests/support/cups_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace krt::test {
namespace fs = std::filesystem;

// The exit status from pclose is dropped, so callers judge success by the text. A pipe that cannot
// be opened gives an empty string.
std::string PrivateCupsServer::Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
    pclose(p);
  }
  return out;
}

bool PrivateCupsServer::Start(std::string* reason) {
  const char* cupsd = "/usr/sbin/cupsd";
  if (access(cupsd, X_OK) != 0 || access("/usr/sbin/lpadmin", X_OK) != 0) {
    *reason = "cupsd and lpadmin are not installed (cups-daemon, cups-client)";
    return false;
  }
  std::string pattern = (fs::temp_directory_path() / "krtcups.XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    *reason = "no scratch folder";
    return false;
  }
  // Set only once mkdtemp has replaced the X's in place, so the destructor deletes no folder that
  // was not made here.
  folder_ = pattern;
  // mkdtemp gives mode 0700; other accounts need to enter the folder to reach what lies in it.
  chmod(folder_.c_str(), 0755);
  for (const char* sub : {"spool", "cache", "log", "state", "tmp", "ppd"}) fs::create_directories(folder_ + "/" + sub);
  socket_ = folder_ + "/cups.sock";
  {
    // The block closes both streams, and so flushes them, before the fork lets cupsd read the
    // files. PreserveJobFiles keeps documents after their job is done, which SpooledDocuments
    // relies on.
    std::ofstream conf(folder_ + "/cupsd.conf");
    conf << "Listen " << socket_ << "\nLogLevel warn\nBrowsing No\nWebInterface No\n"
         << "PreserveJobFiles Yes\nPreserveJobHistory Yes\nMaxJobs 0\nPrintcap " << folder_
         << "/printcap\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n";
    std::ofstream files(folder_ + "/cups-files.conf");
    files << "ServerRoot " << folder_ << "\nRequestRoot " << folder_ << "/spool\nCacheDir " << folder_
          << "/cache\nStateDir " << folder_ << "/state\nTempDir " << folder_ << "/tmp\nAccessLog "
          << folder_ << "/log/access_log\nErrorLog " << folder_ << "/log/error_log\nPageLog " << folder_
          << "/log/page_log\nFileDevice Yes\n";
  }
  pid_ = fork();
  if (pid_ == 0) {
    const std::string conf = folder_ + "/cupsd.conf", files = folder_ + "/cups-files.conf";
    // With -f cupsd stays in the foreground, so pid_ remains the server's own process for the
    // destructor to signal and wait for.
    execl(cupsd, cupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  // Polls for the socket for about 5 seconds at most: 100 turns of 50 ms.
  for (int i = 0; i < 100 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!fs::exists(socket_)) {
    *reason = "cupsd did not start";
    return false;
  }
  const std::string h = "/usr/sbin/lpadmin -h " + socket_;
  Run(h + " -p KrtTest -E -v file:///dev/null -m raw -o media-default=na_letter_8.5x11in 2>/dev/null");
  Run(h + " -p KrtColor -E -v file:///dev/null -m raw -o print-color-mode-default=color 2>/dev/null");
  if (Run("/usr/bin/lpstat -h " + socket_ + " -p 2>/dev/null").find("KrtColor") == std::string::npos) {
    *reason = "the queues could not be made";
    return false;
  }
  // The old value must be saved before setenv replaces it; the destructor puts it back.
  if (const char* old = getenv("CUPS_SERVER")) previous_server_ = old, had_server_ = true;
  setenv("CUPS_SERVER", socket_.c_str(), 1);
  return true;
}

bool PrivateCupsServer::AddQueueFromPpd(const std::string& name, const std::string& ppd_path) {
  // The command goes through the shell: name is unquoted and must be a plain word, and ppd_path
  // must hold no single quote.
  Run("/usr/sbin/lpadmin -h " + socket_ + " -p " + name + " -E -v file:///dev/null -P '" + ppd_path + "' 2>/dev/null");
  return Run("/usr/bin/lpstat -h " + socket_ + " -p " + name + " 2>/dev/null").find(name) != std::string::npos;
}

std::vector<std::string> PrivateCupsServer::SpooledDocuments() const {
  std::vector<std::string> docs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_ + "/spool", ec)) {
    const std::string name = entry.path().filename().string();
    // Keeps names such as d00001-001 and passes over control files such as c00001.
    if (name.size() > 1 && name[0] == 'd' && name.find('-') != std::string::npos) docs.push_back(entry.path().string());
  }
  std::sort(docs.begin(), docs.end());
  return docs;
}

PrivateCupsServer::~PrivateCupsServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Waiting reaps the child and makes sure it no longer writes to the folder when remove_all
    // runs.
    waitpid(pid_, &status, 0);
  }
  if (had_server_)
    setenv("CUPS_SERVER", previous_server_.c_str(), 1);
  else
    unsetenv("CUPS_SERVER");
  if (!folder_.empty()) {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
}

}  // namespace krt::test
