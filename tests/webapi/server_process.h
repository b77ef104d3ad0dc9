// The real server as a child process, on a port of its own.
#ifndef TESTS_WEBAPI_SERVER_PROCESS_H
#define TESTS_WEBAPI_SERVER_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorntest {

/// A module of tests/webapi/modules by its name.
std::string ModulePath(const std::string &name);

/// The field of a program that may do everything, for calls that are not about who calls.
#define VORN_TEST_LOGIN "Authorization: Bearer 5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e\r\n"

class ServerProcess {
public:
  struct Setup {
    std::vector<std::string> options = {}; ///< "--key", "value", ...
    std::string module = "test_module";    ///< empty: no --module
    bool knownState = true;                ///< false: no --state beside those of `options`
    bool listen = true;                    ///< with --listen 127.0.0.1:0
    std::function<void()> inChild = [] {}; ///< run between fork and exec
  };

  ServerProcess() : ServerProcess(Setup{}) {}
  explicit ServerProcess(const Setup &setup);
  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;
  ~ServerProcess(); ///< kills it when it still runs

  /// The port that it says it serves; 0 when it ended before that.
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  size_t PrivateMemory() const; ///< kilobytes that it holds for itself
  long ProcessorTime() const;   ///< clock ticks, 100 a second, that it has used

  /// What it has logged so far, the start's messages among it.
  std::string Log() const;
  /// Waits until the log has `text`.
  bool LogShows(const std::string &text, std::chrono::milliseconds limit = std::chrono::seconds(5));

  void Signal(int signal) const;
  /// @return its exit status; 128 + signal; -1 when it has not ended in time
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
  /// SIGTERM, then Wait.
  int Stop();
  bool Running();

private:
  void ReadLog(int descriptor);
  void WaitForPort();

  pid_t pid_ = -1;
  int port_ = 0;
  bool reaped_ = false;
  int status_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string log_;
  bool logEnded_ = false;
};

} // namespace vorntest

#endif
