/*
 * Captures standard error in a pipe for the object's lifetime and parses the plugin's timing
 * reports out of it. The constructor points descriptor 2 at the pipe and keeps a copy of the old
 * one, which restore puts back once. poll drains the pipe into text, which clear empties and the
 * two parsers search from its last report.
 */
#include "bench/frame/PassTimes.h"

#include <sys/select.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace bench {

PassTimes::PassTimes() {
  if (pipe(fds) != 0) return;
  saved = dup(2);
  // Closing the write end here leaves descriptor 2 as its only holder.
  dup2(fds[1], 2);
  close(fds[1]);
}

void PassTimes::restore() {
  if (saved < 0) return;
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  saved = -1;
}

void PassTimes::poll() {
  std::fflush(stderr);
  char buf[4096];
  fd_set set;
  timeval tv{0, 0};
  for (;;) {
    FD_ZERO(&set);
    FD_SET(fds[0], &set);
    // A zero timeout makes select return at once, so the loop stops when nothing is waiting.
    if (select(fds[0] + 1, &set, nullptr, nullptr, &tv) <= 0) break;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, std::size_t(n));
  }
}

void PassTimes::clear() {
  poll();
  text.clear();
}

std::vector<double> PassTimes::lastLine() {
  poll();
  std::vector<double> v(8, -1.0);
  const std::size_t pos = text.rfind("passes ms:");
  if (pos == std::string::npos) return v;
  std::sscanf(text.c_str() + pos,
              "passes ms: stab %lf fields %lf hist %lf pre %lf state %lf main %lf blit %lf debris %lf", &v[0], &v[1],
              &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
  return v;
}

std::vector<std::pair<std::string, double>> PassTimes::lastPasses() {
  poll();
  std::vector<std::pair<std::string, double>> out;
  std::size_t pos = text.rfind("\npass ms:");
  if (pos == std::string::npos) return out;
  pos += std::strlen("\npass ms:");
  const std::size_t end = text.find('\n', pos);
  std::size_t i = pos;
  char name[128];
  double ms = 0.0;
  int used = 0;
  // %n records the characters consumed, so i steps pair by pair: " a.b 0.50 c.d 0.25" yields two
  // pairs.
  while (i < end && std::sscanf(text.c_str() + i, " %127s %lf%n", name, &ms, &used) == 2) {
    out.emplace_back(name, ms);
    i += std::size_t(used);
  }
  return out;
}

}  // namespace bench
