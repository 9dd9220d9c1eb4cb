// What the grids that draw themselves hold, by window.
#include <map>
#include <mutex>

#include "platform/dialogs/dialogs.h"

namespace platform {

namespace {

struct Sources {
  std::mutex lock;
  std::map<uint32_t, GridCellSource> by_window;
};
// The object is created on first use and not deleted, so it can still be reached while other
// statics are destroyed at exit.
Sources& TheSources() {
  static Sources* sources = new Sources;
  return *sources;
}

}  // namespace

void SetGridCellSource(Window window, GridCellSource source) {
  Sources& s = TheSources();
  std::lock_guard<std::mutex> guard(s.lock);
  // A source lacking any of its three callbacks removes the window's entry, so a stored source can
  // be called without checks.
  if (!source.rows || !source.columns || !source.text) {
    s.by_window.erase(window.raw());
    return;
  }
  s.by_window[window.raw()] = std::move(source);
}

bool ReadGridCells(Window window, std::vector<GridCellText>* out) {
  GridCellSource source;
  {
    Sources& s = TheSources();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto it = s.by_window.find(window.raw());
    if (it == s.by_window.end() || !IsWindow(window)) return false;
    // The copy lets the callbacks run after the lock is released; one that calls SetGridCellSource
    // would otherwise deadlock.
    source = it->second;
  }
  out->clear();
  const int rows = source.rows(), columns = source.columns();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) out->push_back(GridCellText{r, c, source.text(r, c)});
  return true;
}

}  // namespace platform
