/*
 * Shows a control's property pages together in one modal dialog. ShowPropertyFrame creates and
 * activates the pages, builds the template from their captions and runs the dialog. FrameProc then
 * shows one page at a time and applies changes on Apply and OK. Both sides share a FrameRun on
 * ShowPropertyFrame's stack, which the dialog reaches through a window property. The page windows
 * go when the dialog is destroyed, the page objects only after it has returned.
 */
#include "platform/automation/property_frame.h"

#include <memory>
#include <vector>

#include "platform/automation/property_page.h"
#include "platform/dialogs/dialogs.h"

namespace platform {

namespace {

// Where the pages lie: a hidden placeholder of the pages' size, below the page buttons.
constexpr int kPageArea = 100;
constexpr int kPageCx = 250, kPageCy = 110, kMargin = 6, kButtonsCy = 14;

struct FrameRun {
  std::vector<PropertyPage*> pages;
  std::string caption;
};
constexpr char kRunProp[] = "krt.propertyframe";

FrameRun* RunOf(Window w) { return static_cast<FrameRun*>(GetProp(w, kRunProp)); }

// Pages without a window are passed over, so a page that failed to create one does not disturb the
// others.
void BringUp(FrameRun& run, size_t shown) {
  for (size_t i = 0; i < run.pages.size(); ++i)
    if (IsWindow(run.pages[i]->window())) ShowWindow(run.pages[i]->window(), i == shown ? SW_SHOW : SW_HIDE);
}

// Every page's changes; false (and the failure shown) at the first page whose setter refused.
bool ApplyAll(Window frame, FrameRun& run) {
  // Hidden pages are applied too. Pages before the one that refuses keep their changes applied;
  // those after it are not tried.
  for (PropertyPage* page : run.pages) {
    if (page->Apply() == S_OK) continue;
    const std::string why = page->last_error() ? page->last_error()->text : "The value cannot be set";
    MessageBox(frame, why, run.caption, MB_OK);
    return false;
  }
  return true;
}

LRESULT FrameProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_INITDIALOG: {
      auto* run = reinterpret_cast<FrameRun*>(lp);
      // WM_INITDIALOG is the one message that carries the run in lp, so it is kept on the window
      // for the later ones.
      SetProp(w, kRunProp, run);
      Rect area;
      // The pages all get the placeholder's rectangle, which GetWindowRect gives in screen
      // coordinates.
      GetWindowRect(GetDlgItem(w, kPageArea), &area);
      for (PropertyPage* page : run->pages) page->Show(w, area);
      BringUp(*run, 0);
      return 1;
    }
    case WM_COMMAND: {
      FrameRun* run = RunOf(w);
      if (!run) return 0;
      const int id = LowWord(wp);
      // Page i has the button kFramePageButton + i, so with three pages the offsets 0 to 2 are
      // accepted and subtracting the base gives the index.
      if (id >= kFramePageButton && id < kFramePageButton + static_cast<int>(run->pages.size())) {
        BringUp(*run, static_cast<size_t>(id - kFramePageButton));
        return 1;
      }
      if (id == kFrameApply) {
        ApplyAll(w, *run);
        return 1;
      }
      if (id == IDOK) {
        // When a setter refuses, the dialog stays open so that the user can correct the value.
        if (ApplyAll(w, *run)) EndDialog(w, IDOK);
        return 1;
      }
      if (id == IDCANCEL) {
        // Cancel applies nothing more, but changes already made through Apply stay.
        EndDialog(w, IDCANCEL);
        return 1;
      }
      return 0;
    }
    case WM_DESTROY:
      if (FrameRun* run = RunOf(w))
        for (PropertyPage* page : run->pages)
          if (IsWindow(page->window())) DestroyWindow(page->window());
      RemoveProp(w, kRunProp);
      return 0;
  }
  return 0;
}

DialogItem Button(int id, const std::string& text, int x, int y, uint32_t kind) {
  return MakeDialogItem(kButtonClass, WS_VISIBLE | WS_TABSTOP | kind, id, x, y, 56, kButtonsCy, text);
}

DialogTemplate FrameTemplate(const FrameRun& run) {
  DialogTemplate t;
  t.name = "PropertyFrame";
  t.caption = run.caption;
  t.cx = kPageCx + 2 * kMargin;
  // With the constants above, page_top is 6 + 14 + 4 = 24, bottom_row is 24 + 110 + 6 = 140 and
  // the height is 140 + 14 + 6 = 160.
  const int page_top = kMargin + kButtonsCy + 4;
  const int bottom_row = page_top + kPageCy + kMargin;
  t.cy = bottom_row + kButtonsCy + kMargin;
  for (size_t i = 0; i < run.pages.size(); ++i)
    t.items.push_back(Button(kFramePageButton + static_cast<int>(i), run.pages[i]->caption(),
                             kMargin + static_cast<int>(i) * 60, kMargin, BS_PUSHBUTTON));
  t.items.push_back(MakeDialogItem(kStaticClass, SS_LEFT, kPageArea, kMargin, page_top, kPageCx, kPageCy));
  // Buttons are 56 wide in steps of 60. With a width of 262 they start at 80, 140 and 200, and
  // Apply ends at 256, one margin from the edge.
  t.items.push_back(Button(IDOK, "OK", t.cx - kMargin - 3 * 60 + 4, bottom_row, BS_DEFPUSHBUTTON));
  t.items.push_back(Button(IDCANCEL, "Cancel", t.cx - kMargin - 2 * 60 + 4, bottom_row, BS_PUSHBUTTON));
  t.items.push_back(Button(kFrameApply, "Apply", t.cx - kMargin - 60 + 4, bottom_row, BS_PUSHBUTTON));
  return t;
}

}  // namespace

HResult ShowPropertyFrame(Window owner, const std::string& caption, Control* object,
                          const PageFactoryLookup& factories, int* result) {
  // Set first, so every early return and a dialog that fails to open report IDCANCEL.
  if (result) *result = IDCANCEL;
  if (!object || !factories) return E_INVALIDARG;
  auto release = [](std::vector<PropertyPage*>* pages) {
    for (PropertyPage* page : *pages) page->Release();
  };
  FrameRun run;
  run.caption = caption;
  // Releases the pages on every way out. It points at the vector itself, so pages added later are
  // covered, and being declared after run it is destroyed while run.pages still exists.
  std::unique_ptr<std::vector<PropertyPage*>, decltype(release)> owned(&run.pages, release);
  for (const std::string& id : object->GetPropPageIDs()) {
    ClassFactory* factory = nullptr;
    if (const HResult hr = factories(id, &factory); hr != S_OK) return hr;
    PropertyPage* page = nullptr;
    if (const HResult hr = factory->CreatePage(&page); hr != S_OK) return hr;
    // Added before Activate, so a page that fails to activate is still released.
    run.pages.push_back(page);
    page->SetObject(object);
    if (const HResult hr = page->Activate(); hr != S_OK) return hr;
  }
  const int chosen = DialogBoxIndirectParam(owner, FrameTemplate(run), FrameProc, reinterpret_cast<LPARAM>(&run));
  if (chosen < 0) return E_FAIL;
  if (result) *result = chosen == IDOK ? IDOK : IDCANCEL;
  return S_OK;
}

}  // namespace platform
