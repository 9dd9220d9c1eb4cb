// What the placement, search, analyze and dimension settings dialogs keep while they are open,
// and the search criteria, which outlive the dialogs.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/element_search.h"
#include "engine/core/file_settings.h"
#include "platform/window/window.h"

namespace krt {

// One modeless dialog's instance and the window its requests go to.
struct DialogTarget {
  int32_t instance = 0;
  platform::Window parent;
};

struct SettingsDialogsState {
  DialogTarget hatch, cell, fence, text_search, link_search, analyze, dimensions;
  // The library attached when the cell dialog opened: Cancel attaches it again.
  std::string cell_start_library;
  // The view window and instance the placement tools start in, as a double click left them.
  platform::Window placement_view;
  int32_t placement_instance = 0;
  // The window that had the focus before the text node dialog took it.
  platform::Window text_node_focus;
  // The text search's and the link search's options and criteria.
  SearchOptions text_options;
  TextCriteria text_criteria;
  SearchOptions link_options;
  LinkCriteria link_criteria;
  // The dimension settings as the dialog found them, for Cancel; set while the dialog fills its
  // own controls, whose notifications are then no edits.
  DimensionSettingsRecord dimensions_saved;
  uint16_t accuracy_word_saved = 0;
  bool dimensions_filling = false;
};

}  // namespace krt
