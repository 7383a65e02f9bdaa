#include "tools/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace render {

std::string formatDuration(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

Progress::Progress(int totalFrames, bool on) : total(totalFrames), enabled(on), start(Clock::now()) {}

void Progress::update(int done) {
  if (!enabled) return;
  const auto now = Clock::now();
  const double elapsed = std::chrono::duration<double>(now - start).count();
  if (elapsed < 0.5 || (drawn && now - lastDraw < std::chrono::milliseconds(100) && done < total)) return;
  lastDraw = now;
  total = std::max(total, done);
  const double fps = done > 0 ? done / elapsed : 0.0;
  constexpr int kWidth = 28;
  const int filled = total > 0 ? int(double(kWidth) * done / total) : 0;
  std::string bar(std::size_t(filled), '=');
  if (filled < kWidth) bar += '>' + std::string(std::size_t(kWidth - filled - 1), ' ');
  const std::string left = fps > 0 ? formatDuration((total - done) / fps) : std::string("?");
  std::fprintf(stderr, "\r  [%s] %d/%d frames  %.1f fps  %s left \033[K", bar.c_str(), done, total, fps,
               left.c_str());
  std::fflush(stderr);
  drawn = true;
}

void Progress::clear() {
  if (drawn) std::fprintf(stderr, "\r\033[K");
  drawn = false;
}

void Progress::finish(const std::string& summary) {
  clear();
  if (enabled && !summary.empty()) std::fprintf(stderr, "%s\n", summary.c_str());
}

}  // namespace render
