// SPDX-License-Identifier: Apache-2.0
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "Peers.h"

namespace tallybench {

ChildOutcome readInChild(const std::function<int()>& read) {
  std::fflush(nullptr);  // or the child's end could print what the parent has yet to print
  const pid_t child = fork();
  if (child < 0) return {std::nullopt, "fork failed"};
  if (child == 0) _exit(std::clamp(read(), 0, 250));
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return {WEXITSTATUS(status), {}};
  return {std::nullopt, WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "stopped"};
}

}  // namespace tallybench
