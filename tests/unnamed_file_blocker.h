// Makes a process behave as on a file system without unnamed (O_TMPFILE) files: a seccomp
// filter fails every such open with a chosen error. The filter cannot be lifted and is passed
// on to the programs the process runs, so it is meant for a forked child.
#ifndef FENNRICK_TESTS_UNNAMED_FILE_BLOCKER_H_
#define FENNRICK_TESTS_UNNAMED_FILE_BLOCKER_H_

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace fennrick::testing {

// False when the filter could not be installed (an architecture this does not know, or a
// sandbox that forbids filters).
inline bool RefuseUnnamedFiles(int error) {
#if defined(__x86_64__)
  constexpr uint32_t kArchitecture = AUDIT_ARCH_X86_64;
  constexpr uint32_t kOpen = __NR_open;
#elif defined(__aarch64__)
  constexpr uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
  constexpr uint32_t kOpen = __NR_openat;  // no plain open on this architecture
#else
  return false;
#endif
  // The bit that O_TMPFILE adds to O_DIRECTORY. The flags word is an int: the low half of the
  // 64-bit argument on these little-endian architectures.
  constexpr uint32_t kUnnamedBit = O_TMPFILE & ~O_DIRECTORY;
  constexpr uint32_t kArgument = offsetof(seccomp_data, args);
  sock_filter filter[] = {
      /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 0, 8),
      /* 2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      /* 3 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 2),
      /* 4 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgument + 2 * sizeof(uint64_t)),
      /* 5 */ BPF_JUMP(BPF_JMP | BPF_JA, 2, 0, 0),
      /* 6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kOpen, 0, 3),
      /* 7 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgument + 1 * sizeof(uint64_t)),
      /* 8 */ BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamedBit, 0, 1),
      /* 9 */ BPF_STMT(BPF_RET | BPF_K,
                       SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)),
      /* 10 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                              filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Whether RefuseUnnamedFiles works here, tried in a short-lived child.
inline bool CanRefuseUnnamedFiles() {
  const pid_t pid = fork();
  if (pid == 0) _exit(RefuseUnnamedFiles(EOPNOTSUPP) ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace fennrick::testing

#endif  // FENNRICK_TESTS_UNNAMED_FILE_BLOCKER_H_
