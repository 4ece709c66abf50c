// A process that holds a write lease on a file, as a file server's client holds a delegation, and
// lets go as soon as the kernel asks: for the tests of how the tool waits on leased files.
#ifndef FENNRICK_TESTS_LEASE_HOLDER_H_
#define FENNRICK_TESTS_LEASE_HOLDER_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace fennrick::testing {

// The holder's descriptors, for its signal handler; set in the child process only.
inline int gLeasedFile = -1;
inline int gLeaseReleasedChannel = -1;

// Lets go of the lease when the kernel asks (the lease-break signal, SIGIO), and says so on the
// channel.
inline void LetGoOfLease(int) {
  fcntl(gLeasedFile, F_SETLEASE, F_UNLCK);
  const char broken = 1;
  [[maybe_unused]] const ssize_t written = write(gLeaseReleasedChannel, &broken, 1);
}

class LeaseHolder {
 public:
  // Forks the holder and waits until it holds the lease on `path`, or could not take it.
  explicit LeaseHolder(const std::string& path) {
    int ready[2];
    int released[2];
    if (pipe(ready) != 0) return;
    if (pipe(released) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(released[0]);
      gLeaseReleasedChannel = released[1];
      struct sigaction action {};
      action.sa_handler = LetGoOfLease;
      sigaction(SIGIO, &action, nullptr);
      gLeasedFile = open(path.c_str(), O_RDONLY);
      const char held = gLeasedFile >= 0 && fcntl(gLeasedFile, F_SETLEASE, F_WRLCK) == 0;
      if (write(ready[1], &held, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    close(released[1]);
    released_ = released[0];
    char held = 0;
    held_ = pid_ > 0 && read(ready[0], &held, 1) == 1 && held == 1;
    close(ready[0]);
  }
  ~LeaseHolder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (released_ >= 0) close(released_);
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  bool held() const { return held_; }
  // True when the holder has let go because the kernel broke the lease. REQUIRES: held().
  bool WasBroken() const {
    char broken = 0;
    return fcntl(released_, F_SETFL, O_NONBLOCK) == 0 && read(released_, &broken, 1) == 1;
  }

 private:
  pid_t pid_ = -1;
  int released_ = -1;
  bool held_ = false;
};

}  // namespace fennrick::testing

#endif  // FENNRICK_TESTS_LEASE_HOLDER_H_
