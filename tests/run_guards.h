// Guards for tests whose failure would otherwise hang the suite or exhaust the machine: a
// watchdog that releases a reader blocked on a FIFO, a cap on the memory of the runs a test
// makes, a run of the tool under both, and the special and sparse files such tests hand to it.
#ifndef FENNRICK_TESTS_RUN_GUARDS_H_
#define FENNRICK_TESTS_RUN_GUARDS_H_

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tests/run_fennrick.h"

namespace fennrick::testing {

// True in a build with AddressSanitizer, whose allocator reports exhausted memory itself instead
// of throwing std::bad_alloc, and whose shadow memory needs far more address space than a cap.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Makes a FIFO at `path`. False when mkfifo fails.
inline bool MakeFifo(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return mkfifo(path.c_str(), 0600) == 0;
}

// Makes `path` a file of `size` bytes that takes no disk space: it reads as zeros.
inline bool MakeSparseFile(const std::string& path, uint64_t size) {
  std::error_code error;
  std::filesystem::resize_file(path, size, error);
  if (!error) return true;
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (descriptor < 0) return false;
  const bool ok = ftruncate(descriptor, static_cast<off_t>(size)) == 0;
  close(descriptor);
  return ok;
}

// What a test puts where the tool expects a regular file.
enum class Replacement {
  kFifo,        // without a writer: a reader that opens it blocking waits for ever
  kDirectory,
  kDevice,      // a link to /dev/zero, which reads without end
  kSparse8GiB,  // 8 GiB that read as zeros and take no disk space
};

// Removes whatever is at `path` and puts `replacement` there. False when that fails.
inline bool ReplaceFile(const std::string& path, Replacement replacement) {
  std::error_code error;
  std::filesystem::remove(path, error);
  switch (replacement) {
    case Replacement::kFifo:
      return MakeFifo(path);
    case Replacement::kDirectory:
      return std::filesystem::create_directory(path, error);
    case Replacement::kDevice:
      std::filesystem::create_symlink("/dev/zero", path, error);
      return !error;
    case Replacement::kSparse8GiB:
      return MakeSparseFile(path, uint64_t{8} << 30);
  }
  return false;
}

// Once `grace` has passed and Stop has not been called, opens the write end of each FIFO again
// and again (without blocking) and closes it at once: a reader blocked on one of them gets its
// end of file, so the run under test finishes instead of hanging the suite. Fired tells whether
// that was ever needed, which is the failure the test reports.
class FifoWatchdog {
 public:
  explicit FifoWatchdog(std::vector<std::string> fifos,
                        std::chrono::milliseconds grace = std::chrono::seconds(10))
      : fifos_(std::move(fifos)), grace_(grace), thread_([this] { Watch(); }) {}
  ~FifoWatchdog() { Stop(); }
  FifoWatchdog(const FifoWatchdog&) = delete;
  FifoWatchdog& operator=(const FifoWatchdog&) = delete;

  // Ends the watch; called once the guarded work has returned.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool Fired() const { return fired_; }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, grace_, [this] { return stopped_; })) return;
    while (!stopped_) {
      for (const std::string& fifo : fifos_) {
        // Succeeds only while a reader has the FIFO open, or is blocked opening it.
        const int descriptor = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (descriptor >= 0) {
          fired_ = true;
          close(descriptor);
        }
      }
      wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopped_; });
    }
  }

  const std::vector<std::string> fifos_;
  const std::chrono::milliseconds grace_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;  // last, so that it starts once everything it uses is built
};

// While it lives, caps the memory of the runs a test makes, so that a run that tries to allocate
// without bound fails at once instead of taking the machine's memory. The cap is the address
// space limit of this process, which the child inherits through fork; the earlier limit comes
// back on destruction. Under AddressSanitizer, whose shadow memory needs far more address space,
// it caps single allocations through ASAN_OPTIONS instead.
class MemoryCap {
 public:
  explicit MemoryCap(uint64_t bytes) {
    if (kAddressSanitizer) {
      const char* options = std::getenv("ASAN_OPTIONS");
      if (options != nullptr) savedOptions_ = options;
      std::string capped = savedOptions_.value_or("");
      if (!capped.empty()) capped += ':';
      capped += "max_allocation_size_mb=" + std::to_string(bytes >> 20);
      setenv("ASAN_OPTIONS", capped.c_str(), 1);
      return;
    }
    ok_ = getrlimit(RLIMIT_AS, &saved_) == 0;
    rlimit capped = saved_;
    capped.rlim_cur = static_cast<rlim_t>(bytes);
    ok_ = ok_ && setrlimit(RLIMIT_AS, &capped) == 0;
  }
  ~MemoryCap() {
    if (kAddressSanitizer) {
      if (savedOptions_) {
        setenv("ASAN_OPTIONS", savedOptions_->c_str(), 1);
      } else {
        unsetenv("ASAN_OPTIONS");
      }
      return;
    }
    if (ok_) setrlimit(RLIMIT_AS, &saved_);
  }
  MemoryCap(const MemoryCap&) = delete;
  MemoryCap& operator=(const MemoryCap&) = delete;

  bool ok() const { return kAddressSanitizer || ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
  std::optional<std::string> savedOptions_;
};

// Large enough for every run of the tool on small inputs, far below what the unbounded reads
// that the tests guard against would take.
inline constexpr uint64_t kRunMemoryCap = uint64_t{1} << 30;

// A run of the tool made under a FifoWatchdog and a MemoryCap.
struct GuardedRun {
  RunResult run;
  bool capped = false;   // the memory cap was in place
  bool blocked = false;  // the watchdog had to release the run from a FIFO
};

// RunFennrick of `args` while a FifoWatchdog watches `fifos` (which need not be FIFOs) and a
// MemoryCap of kRunMemoryCap holds.
inline GuardedRun RunGuarded(const std::vector<std::string>& args,
                             const std::vector<std::string>& fifos) {
  GuardedRun guarded;
  FifoWatchdog watchdog(fifos);
  {
    const MemoryCap cap(kRunMemoryCap);
    guarded.capped = cap.ok();
    if (guarded.capped) guarded.run = RunFennrick(args);
  }
  watchdog.Stop();
  guarded.blocked = watchdog.Fired();
  return guarded;
}

}  // namespace fennrick::testing

#endif  // FENNRICK_TESTS_RUN_GUARDS_H_
