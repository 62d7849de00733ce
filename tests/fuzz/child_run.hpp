// \brief One run of a built program as a child process under a time limit:
// current directory, standard input from a file, standard output to a file
// or to a full device, an optional file-size limit; how it ended.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

struct ChildLimits {
  long file_size = -1;         // RLIMIT_FSIZE in bytes, -1 for none
  bool stdout_full = false;    // standard output on /dev/full
  double seconds = 10.0;       // killed after this long
};

struct ChildEnd {
  bool exited = false;   // ended by exit()
  int status = -1;       // its exit status
  int signal = 0;        // the signal that ended it
  bool timed_out = false;
};

// Runs `program` in `cwd` with standard input from `stdin_file`, standard
// output to `stdout_file` (or /dev/full) and standard error to
// `stderr_file`. The child gets the signal dispositions of a fresh process
// (SIGXFSZ and SIGPIPE at their defaults), so a program that does not handle
// them dies by them and the harness sees it. Sanitizer reports are made
// to end the child with a signal.
inline ChildEnd run_child(const std::filesystem::path& program, const std::filesystem::path& cwd,
                          const std::filesystem::path& stdin_file, const std::filesystem::path& stdout_file,
                          const std::filesystem::path& stderr_file, const ChildLimits& lim) {
  // Everything the child needs is built before fork(): between fork and exec
  // only async-signal-safe calls are made.
  const std::string prog = program.string(), dir = cwd.string(), in = stdin_file.string(),
                    out = lim.stdout_full ? std::string("/dev/full") : stdout_file.string(), err = stderr_file.string();
  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("ASAN_OPTIONS=", 0) == 0 || v.rfind("UBSAN_OPTIONS=", 0) == 0) continue;
    env_s.push_back(v);
  }
  env_s.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
  env_s.push_back("UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1");
  std::vector<char*> envp;
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(prog.c_str()), nullptr};

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    for (int s : {SIGXFSZ, SIGPIPE, SIGALRM, SIGTERM, SIGINT}) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int fi = ::open(in.c_str(), O_RDONLY);
    const int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fi < 0 || fo < 0 || fe < 0) ::_exit(126);
    ::dup2(fi, 0);
    ::dup2(fo, 1);
    ::dup2(fe, 2);
    ::close(fi);
    ::close(fo);
    ::close(fe);
    if (lim.file_size >= 0) {
      const rlimit rl{static_cast<rlim_t>(lim.file_size), static_cast<rlim_t>(lim.file_size)};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    ::execve(prog.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ChildEnd end;
  if (pid < 0) return end;
  // Wait on a descriptor of the child (no polling delay added to each run);
  // where the kernel has none, look every millisecond.
  const auto start = std::chrono::steady_clock::now();
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  int wstatus = 0;
  for (;;) {
    const pid_t w = ::waitpid(pid, &wstatus, WNOHANG);
    if (w == pid) break;
    const double left = lim.seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (left <= 0.0) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      end.timed_out = true;
      if (pidfd >= 0) ::close(pidfd);
      return end;
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left * 1000.0) + 1);
    } else {
      const timespec ts{0, 1000000};
      ::nanosleep(&ts, nullptr);
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  if (WIFEXITED(wstatus)) {
    end.exited = true;
    end.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    end.signal = WTERMSIG(wstatus);
  }
  return end;
}

}  // namespace fuzz
