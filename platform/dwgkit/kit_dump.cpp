/*
 * Turns a drawing's model into tab-separated text, walking its lists in stored order and appending
 * to one string. Blocks and tables hold indices into the drawing's records, and record views then
 * give the fields to print.
 */
#include "platform/dwgkit/kit_dump.h"

#include <cstdio>
#include <map>

#include "platform/dwgkit/drawing_views.h"

namespace platform::dwgkit {

namespace {

// Upper-case digits with no leading zeros: 0x2F gives 2F and a null handle 0. Sixteen digits and
// the terminator fit the buffer.
std::string Hex(KitHandle h) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(h));
  return buf;
}

void Entities(const Drawing& d, const Block* b, const char* space, std::string& out) {
  // A drawing without this space adds no lines.
  if (!b) return;
  for (uint32_t r : b->entities) {
    const Record& rec = d.records[r];
    RecordView v(d, rec);
    out += "entity\t";
    out += space;
    out += '\t';
    out += TextToUtf8(d, v.Kind());
    out += '\t';
    out += Hex(rec.handle);
    out += '\t';
    out += TextToUtf8(d, v.Layer());
    out += '\n';
  }
}

}  // namespace

std::string DumpDrawing(const Drawing& d) {
  std::string out = "version\t" + d.acadver + '\t' + std::to_string(d.version) + '\t' +
                    std::to_string(d.kind) + '\n';
  if (const Table* layers = d.FindTable("LAYER"))
    for (uint32_t r : layers->entries) {
      LayerFields f = ViewLayer(RecordView(d, d.records[r]));
      out += "layer\t" + TextToUtf8(d, f.name) + '\t' + std::to_string(f.colour) + '\n';
    }
  for (const Block& b : d.blocks)
    out += "block\t" + TextToUtf8(d, b.name) + '\t' + std::to_string(b.entities.size()) + '\n';
  Entities(d, d.ModelSpace(), "model", out);
  Entities(d, d.PaperSpace(), "paper", out);
  return out;
}

std::string DumpKinds(const Drawing& d) {
  // The map's key order sorts the lines by name, and a kind's first increment starts from zero.
  std::map<std::string, int> counts;
  for (const Record& r : d.records) ++counts[std::string(d.KindName(r))];
  std::string out;
  for (const auto& [kind, n] : counts) out += "kind\t" + kind + '\t' + std::to_string(n) + '\n';
  for (const std::string& line : d.kept_raw) out += "raw\t" + line + '\n';
  return out;
}

}  // namespace platform::dwgkit
