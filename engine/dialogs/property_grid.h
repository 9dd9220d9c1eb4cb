// The engine's own grid control: cells in rows and columns with header rows and label columns,
// editable text cells, read-only coloured cells, choice cells with a drop-down list, colour-index
// cells with a swatch, a one-line editor with a caret and scroll bars of its own, all drawn with
// plain gdi calls through a back buffer. It runs as a top-level window of the class "PropWindow"
// (the element "Properties" window) or hosted in a dialog's list control, whose messages the
// dialog hands to PropWindow::HandleMessage.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace krt {

struct InstanceRecord;
class PropWindow;

inline constexpr int kPropMaxColumns = 100;
inline constexpr int kPropMaxScreenRows = 80;
inline constexpr int kPropCellTextChars = 511;  // the line editor works on a 512-byte copy
inline constexpr int kPropTypedChars = 10;      // a typed text grows to this many characters

enum PropCellKind : int32_t { kPropCellEmpty = -1, kPropCellText = 0, kPropCellChoice = 3, kPropCellColor = 4 };
inline constexpr uint32_t kPropCellReadOnly = 1;
inline constexpr uint32_t kPropCellOwnColor = 8;

// Key codes of the line editor beside the characters: 256 + the keyboard's scan code.
inline constexpr int kPropKeyLeft = 331, kPropKeyRight = 333, kPropKeyEnd = 335, kPropKeyDelete = 339;

// The colour picker's answer to the grid: lParam the chosen colour index.
inline constexpr uint32_t kMsgPropColorPicked = platform::WM_USER + 2;

// HandleMessage's answer when the default procedure should run.
inline constexpr platform::LRESULT kPropRunDefault = 3;

// The module whose bitmaps a grid and its bars load; none leaves them undrawn.
inline constexpr uintptr_t kNoResourceModule = 0;
inline constexpr uintptr_t kEngineResourceModule = 1;

inline constexpr int kPropDropButtonBitmap = 203;
inline constexpr int kPropDownArrowBitmap = 204, kPropUpArrowBitmap = 205, kPropVerticalThumbBitmap = 206;
inline constexpr int kPropLeftArrowBitmap = 210, kPropRightArrowBitmap = 211;
inline constexpr int kPropHorizontalThumbBitmap = 2005, kPropTrackBitmap = 220;

inline constexpr const char* kPropWindowClass = "PropWindow";

// A bitmap of the module as a device bitmap; none when the module has no such picture.
platform::BitmapHandle LoadModuleBitmap(uintptr_t module, int id);

class PropCell {
 public:
  void SetText(const std::string& text);
  void SetNumber(int number);
  void SetChoices(const std::string& choices);
  // The previous index; an index outside the choices selects nothing (-1).
  int SelectChoice(int index);
  // "" for an empty cell, " " for another cell without text.
  std::string GetStoredText() const;
  std::string GetDisplayText() const;
  std::string GetChoiceText(int index) const;
  void SetShownText(const std::string& text);
  void ReplaceText(const std::string& text);
  // The line editor: the new caret position.
  int ApplyEditKey(const PropWindow& grid, int caret, int maximum, int key);
  // The choice after the current one (wrapping round) whose text starts with the character,
  // selected; -1 when none does.
  int FindChoiceByInitial(int character, int match_case);

  int32_t kind = kPropCellEmpty;
  int32_t capacity = 0;
  bool has_text = false;
  std::string text;
  int32_t selected = 0;
  int32_t choice_count = 0;
  int32_t current_choice = 0;
  platform::ColorRef text_color = 0;
  uint32_t flags = 0;
  std::vector<PropCell> choices;

 private:
  void Store(const std::string& text);
};

class PropScrollBar {
 public:
  PropScrollBar() = default;
  PropScrollBar(const PropScrollBar&) = delete;
  PropScrollBar& operator=(const PropScrollBar&) = delete;
  ~PropScrollBar();

  void Configure(int page, int total, int keep_in_view, int top_offset, platform::Window capture);
  void ScrollBy(int step);
  void EnsureVisible(int index);
  void DrawVertical(const platform::Rect& rect, platform::DcHandle dc);
  void DrawHorizontal(const platform::Rect& rect, platform::DcHandle dc);
  void DragThumb(int low, int high);
  // 0 not taken, 1 thumb grabbed, 2 scrolled, 3 a choice of the open list was picked.
  int ButtonDown(PropWindow& grid, int x, int y);
  int ButtonUp(int x, int y);
  void TrackPointer(int x, int y);
  static void AutoRepeat(platform::Window window, uint32_t message, uintptr_t id, uint32_t time);
  // Stops a running auto-repeat and gives the capture back.
  void StopRepeat();

  int GetPage() const { return page; }
  int GetFirst() const { return first; }
  int GetEnd() const { return end; }
  void SetFirst(int value) { first = value; }
  void SetEnd(int value) { end = value; }
  // Page and total as a draw finds them, the first position kept within them.
  void SetExtent(int page, int total);

  platform::Window window;
  int32_t needed = 0;
  uintptr_t module = kNoResourceModule;
  uintptr_t timer = 0;
  int32_t page = 0, total = 0;
  platform::Rect bar{-5000, 0, -5000, 0}, thumb{-5000, 0, -5000, 0};
  platform::Rect forward_arrow{-5000, 0, -5000, 0};  // down or right
  platform::Rect back_arrow{-5000, 0, -5000, 0};     // up or left
  int32_t vertical = 0;
  platform::Window capture;
  int32_t first = 0, end = 0;
  int32_t dragging = 0, drawn = 0, last_x = 0, last_y = 0, button_down = 0;
  int32_t top_offset = 0;
  // 204 down, 205 up, 206 vertical thumb, 2005 horizontal thumb, 210 left, 211 right; 220 the
  // track's pattern.
  std::array<platform::BitmapHandle, 7> bitmaps{};

 private:
  void LoadBitmaps();
  void DrawPart(platform::DcHandle dc, const platform::Rect& part, platform::BitmapHandle bitmap);
  void FillTrack(platform::DcHandle dc);
  void KeepFirstInRange();
};

struct PropPlacement {
  int x = 0, y = 0, width = 0, height = 0;
};

class PropWindow {
 public:
  PropWindow(int instance, int rows, int columns);
  PropWindow(const PropWindow&) = delete;
  PropWindow& operator=(const PropWindow&) = delete;
  ~PropWindow();

  // More than 100 columns are cut to 100 (the edge and rectangle tables hold no more). A grid
  // asked for no rows or no columns has no cells and ignores every setter.
  bool IsValid() const { return !cells_.empty(); }

  void SetCurrentCellNotify(platform::Window window, uint32_t message);
  void SetValueNotify(platform::Window window, uint32_t message);
  void SetFixedArea(int header_rows, int label_columns);
  void SetTextCell(int row, int column, const std::string& text);
  void SetReadOnlyCell(int row, int column, const std::string& text, int use_color, platform::ColorRef color);
  void SetChoiceCell(int row, int column, const std::string& choices, int index);
  void SetColorCell(int row, int column, int color_index);
  void FillFromReviewSettings(const InstanceRecord* record);
  // 1 bad row, 2 bad column, 0 a cell of the table.
  int CheckCell(int row, int column) const;
  void SetResourceModule(uintptr_t module) { module_ = module; }

  platform::Window CreateOwnWindow(uintptr_t module, const std::string& title, const PropPlacement& placement,
                                   platform::Window owner);
  void SetHostWindow(platform::Window control);
  void Initialize(platform::DcHandle dc, const platform::Rect& client);
  void Paint(platform::DcHandle dc, const platform::Rect& client, const platform::Rect& update);
  void Draw(platform::DcHandle dc, const platform::Rect& rect);

  void SetCurrentCell(int row, int column);
  int GetCurrentRow() const { return current_row_; }
  int GetCurrentColumn() const { return current_column_; }
  int GetRowCount() const { return rows_in_use_; }
  int GetColumnCount() const { return columns_; }
  // At most size - 1 characters and a terminator; a bad cell, or a row at or beyond the rows in
  // use, leaves the buffer untouched.
  void GetCellText(int row, int column, char* buffer, size_t size) const;
  void ResetRows();

  platform::LRESULT HandleMessage(platform::Window window, uint32_t message, platform::WPARAM wParam,
                                  platform::LPARAM lParam);
  void HandleKeyDown(platform::Window window, int key);
  void HandleChar(platform::Window window, int character);
  void HandleVScroll(platform::Window window, platform::WPARAM request);
  void HandleMouseMove(platform::Window window, int x, int y);
  void HandleButtonDown(platform::Window window, int x, int y);
  void HandleButtonUp(platform::Window window, int x, int y);
  void HandleDoubleClick(platform::Window window, int x, int y);

  // The line editor on the current cell, and its caret to the end of the text.
  void ApplyKey(int key);
  void MoveCaretToEnd() { ApplyKey(kPropKeyEnd); }
  void OpenChoiceList();
  void CloseChoiceList();
  void StepChoice(int step);
  void OpenColorPicker();

  // What the drawing, the bars and the tests read.
  const PropCell* Cell(int row, int column) const;
  PropCell* Cell(int row, int column);
  platform::Window GetWindow() const { return grid_window_; }
  int GetInstance() const { return instance_; }
  bool ChoiceListOpen() const { return list_open_; }
  bool ListOpensUpward() const { return list_upward_; }
  const platform::Rect& ChoiceListRect() const { return list_rect_; }
  const platform::Rect& DropButtonRect() const { return drop_button_; }
  const std::vector<platform::Rect>& ChoiceItemRects() const { return item_rects_; }
  // The rectangle drawn for a cell on screen: screen row k (header rows first), column c.
  platform::Rect ScreenCellRect(int screen_row, int column) const;
  // The rectangle of a row's cell when it is on screen; false when it is not.
  bool CellRectOf(int row, int column, platform::Rect* out) const;
  int ColumnEdge(int i) const { return edges_[static_cast<size_t>(i)]; }
  int ScrolledEdge(int i) const { return scrolled_edges_[static_cast<size_t>(i)]; }
  int RowHeight() const { return row_height_; }
  int FontHeight() const { return metrics_.height; }
  int VisibleRows() const { return visible_rows_; }
  int HeaderRows() const { return header_rows_; }
  int LabelColumns() const { return label_columns_; }
  int Caret() const { return caret_; }
  int CaretX() const { return caret_x_; }
  int CaretY() const { return caret_y_; }
  int FirstVisibleCharacter() const { return first_char_; }
  const std::string& SavedText() const { return saved_text_; }
  bool OverEdge() const { return over_edge_; }
  bool Resizing() const { return resizing_; }
  bool LeftButtonDown() const { return button_down_; }
  platform::Point LastPointer() const { return last_pointer_; }
  int DataTop() const { return data_area_.top; }
  platform::BitmapHandle BackBuffer() const { return back_buffer_; }
  int BackBufferCreations() const { return back_buffer_creations_; }
  PropScrollBar& VerticalBar() { return vbar_; }
  PropScrollBar& HorizontalBar() { return hbar_; }
  PropScrollBar& ListBar() { return list_bar_; }
  PropScrollBar* ActiveBar() { return active_bar_; }
  int MatchCase() const { return match_case_; }

 private:
  void Touch(int row);
  void Invalidate(const platform::Rect* rect = nullptr);
  void NotifyCurrentCell();
  void NotifyValue();
  void SelectCurrentText();
  bool CurrentRowOnScreen() const;
  void ReadFontMetrics(platform::DcHandle dc);
  void FitColumnWidths(platform::DcHandle dc, const platform::Rect& rect);
  void Layout(platform::DcHandle dc, const platform::Rect& rect);
  void DrawRows(platform::DcHandle dc, int first_row, int end_row, bool header);
  void DrawCellText(platform::DcHandle dc, const platform::Rect& cell, int x, int y, const std::string& text,
                    platform::ColorRef color);
  void DrawChoiceList(platform::DcHandle dc);
  void ShowCaret();
  void HideCaret();
  void DestroyCaret();
  int TextWidth(platform::DcHandle dc, const std::string& text) const;
  void ComputeScrolledEdges();
  platform::Rect SwatchRect(const platform::Rect& cell) const;
  void LoadDropButton();

  int instance_ = 0;
  platform::Window current_notify_window_;
  uint32_t current_notify_message_ = 0;
  platform::Window value_notify_window_;
  uint32_t value_notify_message_ = 0;
  int data_height_ = 0, data_width_ = 0;
  int resize_column_ = 0;
  int header_rows_ = 1, label_columns_ = 0;
  int visible_rows_ = 0, row_height_ = 14;
  uintptr_t module_ = kNoResourceModule;
  bool layout_dirty_ = true;
  std::vector<PropCell> cells_;
  int capacity_rows_ = 0, columns_ = 0;
  int rows_in_use_ = 1, current_row_ = -1, current_column_ = 1;
  std::array<int, kPropMaxColumns + 1> edges_{};
  std::array<int, kPropMaxColumns + 1> scrolled_edges_{};
  bool over_edge_ = false;
  bool caret_created_ = false;
  int overflow_ = 0, available_width_ = 0;
  int match_case_ = 0;
  platform::Window grid_window_, owner_window_;
  platform::Rect data_area_, list_rect_, drop_button_, inner_area_;
  platform::BitmapHandle back_buffer_;
  platform::Size back_buffer_size_;
  int back_buffer_creations_ = 0;
  std::vector<platform::Rect> item_rects_;
  std::vector<int> item_choices_;
  platform::Point last_pointer_;
  int row_y_ = 0;
  PropScrollBar vbar_, hbar_, list_bar_;
  PropScrollBar* active_bar_ = nullptr;
  int inset_ = 3;
  bool initialized_ = false, list_open_ = false, list_upward_ = false, button_down_ = false;
  platform::BitmapHandle drop_bitmap_;
  platform::TextMetrics metrics_;
  std::vector<std::array<platform::Rect, kPropMaxColumns>> cell_rects_;
  std::string saved_text_;
  int first_char_ = 0, caret_ = 0, max_typed_ = kPropTypedChars;
  bool caret_shown_ = false;
  platform::FontHandle font_;
  bool resizing_ = false;
  int caret_x_ = 0, caret_y_ = 0;
};

// The procedure of the "PropWindow" class: the grid lives in the window's first data word.
platform::LRESULT PropWindowProc(platform::Window window, uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam);

// The grid of the element "Properties" window while that window exists; null otherwise.
PropWindow* PropertyWindowGrid();

}  // namespace krt
