#include "engine/display/stand_in_fonts.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/display/resource_file.h"
#include "resources/module_resources.h"

namespace krt {
namespace {

using Faces = std::vector<std::pair<const uint8_t*, std::unique_ptr<ResourceFile>>>;

// Set once the list below is gone: the engine may be shut down from a module's destructor,
// after the statics of this file.
bool faces_gone = false;

// Each face once, by the image it was parsed from. Kept apart from the resource files, so that
// a face serves only where no font of the number was found.
struct FaceList {
  Faces faces;
  ~FaceList() {
    while (!faces.empty()) faces.pop_back();
    faces_gone = true;
  }
};

Faces& ParsedFaces() {
  static FaceList list;
  return list.faces;
}

}  // namespace

const ResourceFont* StandInResourceFont(int font) {
  const ModuleResource* image = StandInFontImage(font);
  if (!image || faces_gone) return nullptr;
  auto& faces = ParsedFaces();
  for (const auto& [source, file] : faces)
    if (source == image->data) return file->FontsLoaded() && !file->Fonts().empty() ? &file->Fonts()[0] : nullptr;
  // A face that does not parse is remembered as none, and not parsed again.
  auto file = std::make_unique<ResourceFile>(image->data, image->size);
  file->Parse();
  faces.emplace_back(image->data, std::move(file));
  const ResourceFile& kept = *faces.back().second;
  return kept.FontsLoaded() && !kept.Fonts().empty() ? &kept.Fonts()[0] : nullptr;
}

void FreeStandInFonts() {
  if (faces_gone) return;
  auto& faces = ParsedFaces();
  while (!faces.empty()) faces.pop_back();
}

}  // namespace krt
