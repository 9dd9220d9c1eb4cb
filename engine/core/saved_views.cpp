/*
 * Keeps the list of saved views in the instance's settings. AddSavedView decodes and appends
 * entries, GetSavedView counts or fetches them by position, and FreeSavedViews removes them. Each
 * entry carries its instance number, and all three functions pass over entries of other instances.
 */
#include "engine/core/saved_views.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/instance_table.h"
#include "engine/core/radix50.h"
#include "engine/core/text_util.h"

namespace krt {
namespace {

std::vector<SavedViewNode>* ListOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r && r->Settings ? &r->Settings->SavedViews : nullptr;
}

void CopyCut(char* out, const char* text, size_t max_chars) {
  size_t n = strnlen(text, max_chars);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

void AddSavedView(int instance, const uint16_t* element, int count, int32_t position) {
  auto* list = ListOf(instance);
  if (!list || !element || count < kSavedViewMinimumWords) return;
  char description[3 * 9 + 1];
  char name[3 * 2 + 1];
  // Each Radix-50 word unpacks to three characters, so 9 words fill 27 and 2 words fill 6, with
  // one byte left for the terminator.
  DecodeRadix50(element + kSavedViewDescriptionWord, description, 9);
  DecodeRadix50(element + kSavedViewNameWord, name, 2);
  std::string trimmed_description = description, trimmed_name = name;
  TrimBlanks(trimmed_description);
  TrimBlanks(trimmed_name);
  std::snprintf(description, sizeof description, "%s", trimmed_description.c_str());
  std::snprintf(name, sizeof name, "%s", trimmed_name.c_str());
  if (name[0] == '\0') return;
  for (const SavedViewNode& v : *list) {
    // Both texts are already trimmed, so blank padding cannot hide a duplicate. The entry listed
    // first keeps its position.
    if (v.Instance == instance && std::strcmp(v.Description, description) == 0 &&
        std::strcmp(v.Name, name) == 0)
      return;
  }
  SavedViewNode node;
  node.Instance = instance;
  node.Position = position;
  std::snprintf(node.Description, sizeof node.Description, "%s", description);
  std::snprintf(node.Name, sizeof node.Name, "%s", name);
  list->push_back(node);
}

void GetSavedView(int instance, char* description, char* name, int32_t* number, int n) {
  auto* list = ListOf(instance);
  if (!list || !number || n < 0) return;
  int seen = 0;
  for (const SavedViewNode& v : *list) {
    if (v.Instance != instance) continue;
    // Only entries of this instance advance the count: with entries of instances 1, 2, 1, asking
    // instance 1 for n = 2 gives the third. For n = 0 this never matches, so the loop counts them
    // all.
    if (++seen != n) continue;
    if (description) CopyCut(description, v.Description, 30);
    if (name) CopyCut(name, v.Name, 7);
    *number = v.Position;
    return;
  }
  if (n == 0) *number = seen;
}

void FreeSavedViews(int instance) {
  auto* list = ListOf(instance);
  if (!list) return;
  std::erase_if(*list, [instance](const SavedViewNode& v) { return v.Instance == instance; });
}

}  // namespace krt
