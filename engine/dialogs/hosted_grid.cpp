/*
 * Puts a property grid in front of a dialog control's own window procedure. HostGrid lays the grid
 * out, swaps HostedGridProc in and adds the record's address to a shared list, where the procedure
 * finds it again by window. UnhostGrid undoes those steps. Because the list keeps addresses, a
 * HostedGrid must stay where it is between the two calls.
 */
#include "engine/dialogs/hosted_grid.h"

#include <algorithm>
#include <vector>


namespace krt {

namespace p = platform;

namespace {

// The grids hosted now, found by their control when a message arrives.
std::vector<HostedGrid*>& Hosted() {
  static std::vector<HostedGrid*> hosted;
  return hosted;
}

p::LRESULT HostedGridProc(p::Window window, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  const std::vector<HostedGrid*>& hosted = Hosted();
  auto it = std::find_if(hosted.begin(), hosted.end(), [&](const HostedGrid* h) { return h->control == window; });
  HostedGrid* h = it == hosted.end() ? nullptr : *it;
  if (!h || !h->grid) return p::DefWindowProc(window, message, wParam, lParam);
  // Copied before the grid runs, because handling the message may unhost the grid and clear this
  // field.
  const p::WindowProc previous = h->previous;
  const p::LRESULT result = h->grid->HandleMessage(window, message, wParam, lParam);
  if (result != kPropRunDefault) return result;
  if (message == p::WM_PAINT || !previous) return 0;
  return p::CallWindowProc(previous, window, message, wParam, lParam);
}

}  // namespace

void HostGrid(p::Window dialog, int id, HostedGrid& h) {
  h.control = p::GetDlgItem(dialog, id);
  if (!h.control || !h.grid) return;
  h.grid->SetResourceModule(kEngineResourceModule);
  h.grid->SetHostWindow(h.control);
  p::Rect client;
  p::GetClientRect(h.control, &client);
  const p::DcHandle dc = p::GetDC(h.control);
  h.grid->Initialize(dc, client);
  if (dc) p::ReleaseDC(h.control, dc);
  // Swapped in only after Initialize, so no message reaches a grid that has no layout yet.
  h.previous = p::SetWindowProc(h.control, HostedGridProc);
  Hosted().push_back(&h);
}

void UnhostGrid(HostedGrid& h) {
  std::vector<HostedGrid*>& hosted = Hosted();
  hosted.erase(std::remove(hosted.begin(), hosted.end(), &h), hosted.end());
  // A destroyed control has no procedure to restore, and a second call finds both fields empty and
  // passes over this.
  if (h.control && h.previous && p::IsWindow(h.control)) p::SetWindowProc(h.control, h.previous);
  h.grid.reset();
  h.control = p::Window();
  h.previous = nullptr;
}

void RedrawHostedGrid(const HostedGrid& h) {
  if (!h.grid || !h.control) return;
  p::Rect client;
  p::GetClientRect(h.control, &client);
  const p::DcHandle dc = p::GetDC(h.control);
  if (!dc) return;
  h.grid->Draw(dc, client);
  p::ReleaseDC(h.control, dc);
}

}  // namespace krt
