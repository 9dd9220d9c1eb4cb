/*
 * Turns a text of KEY=VALUE lines into a UserOptions record and back. Reading puts defaults into
 * the record first, then ApplyLine overlays one line at a time, matching keys without regard to
 * case, mostly through tables that pair a key with a member pointer. Writing builds the whole text
 * in memory and hands it to OutputFile in one piece. The two directions share the key spellings
 * but no table, so a new option needs a default, a reading rule and a line in the writer.
 */
#include "engine/dialogs/options_file.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/attachments/output_file.h"
#include "engine/core/engine_host.h"
#include "engine/core/instance_table.h"
#include "engine/core/system_layer.h"
#include "engine/dialogs/options_dialog.h"

namespace krt {
namespace {

constexpr int kLineChars = 2000;
constexpr size_t kNameChars = 63, kValueChars = 259;

// A text of nothing but blanks and tabs is cleared at once, because substr with npos as its start
// would throw. Line ends are not trimmed here; the caller removes them.
void Trim(std::string& t) {
  const size_t first = t.find_first_not_of(" \t");
  if (first == std::string::npos) {
    t.clear();
    return;
  }
  t = t.substr(first, t.find_last_not_of(" \t") - first + 1);
}

bool Is(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The defaults and the flag tables depend on each other: flags in kClearedByNo start true and
// flags in kSetByYes start false. Changing such a default means moving its key to the other table,
// or the file could no longer change it.
void SetDefaults(UserOptions& o) {
  o.BitmapDisplay = true;
  o.PartialUpdate = true;
  o.RedlineSameDirectory = true;
  o.RedlineSameLevel = true;
  o.ScrollBars = true;
  o.RedlineLevel.clear();
  o.RedlinePath.clear();
  o.InitialDirectory.clear();
  o.FirstOpen = true;
  o.FlyByHints = true;
  o.CoordinateReadout = true;
  o.FullScreen = false;
  o.DgnScreen = false;
  o.AskRedline = true;
  o.Ctl3d = true;
  o.ReferenceFileDefault = false;
  o.RasterFileDefault = false;
  o.RasterNoHardcode = false;
  o.SeedFileDefault = false;
  o.ViewToOpen.clear();
  for (int w = 0; w < 32; ++w) {
    // Integer division: weights 0 and 1 get 0 pixels, 5 gets 2 and 31 gets 15, while the print
    // table starts with the weight itself.
    o.WeightPixels[static_cast<size_t>(w)] = w / 2;
    o.PrintPixels[static_cast<size_t>(w)] = w;
  }
  o.HighlightColor = 0x00FFFFFF;
  // The definitions' nodes stay; a node without a name is one no lookup finds.
  ClearEnvironmentVariableNames(&o);
  o.ConserveMemory = false;
  o.InvertRaster = true;
  o.RasterWhiteBack = true;
  o.UndoCount = "64";
  o.RedlineReadTcb = true;
  o.RedlineUseView = false;
  o.Monochrome = true;
  o.PrintWhiteAsBlack = true;
  o.Metric = false;
  o.PlotWidthByColor.fill(-1);
}

struct FlagKey {
  const char* key;
  bool UserOptions::*flag;
};
// Flags that only a "YES" sets, and flags that only a "NO" clears.
constexpr FlagKey kSetByYes[] = {
    {"REFFILEDEFAULT", &UserOptions::ReferenceFileDefault}, {"RASFILEDEFAULT", &UserOptions::RasterFileDefault},
    {"RASNOHARDCODE", &UserOptions::RasterNoHardcode},      {"CONSERVEMEMORY", &UserOptions::ConserveMemory},
    {"SEEDFILEDEFAULT", &UserOptions::SeedFileDefault},     {"REDLINEUSEVIEW", &UserOptions::RedlineUseView},
    {"METRIC", &UserOptions::Metric},                       {"FULLSCREEN", &UserOptions::FullScreen},
    {"DGNSCREEN", &UserOptions::DgnScreen}};
constexpr FlagKey kClearedByNo[] = {
    {"BITMAP", &UserOptions::BitmapDisplay},          {"PARTIALUPDATE", &UserOptions::PartialUpdate},
    {"REDLINEREADTCB", &UserOptions::RedlineReadTcb}, {"REDLINESAMEDIR", &UserOptions::RedlineSameDirectory},
    {"SCROLLBARS", &UserOptions::ScrollBars},         {"INVERTRASTER", &UserOptions::InvertRaster},
    {"RASDEFWHITEBACK", &UserOptions::RasterWhiteBack}, {"FLYBYHINTS", &UserOptions::FlyByHints},
    {"COORREADOUT", &UserOptions::CoordinateReadout}, {"REDLINESAMELEV", &UserOptions::RedlineSameLevel},
    {"FIRSTOPEN", &UserOptions::FirstOpen},           {"ASKRED", &UserOptions::AskRedline},
    {"CTL3D", &UserOptions::Ctl3d}};

struct TextKey {
  const char* key;
  std::string UserOptions::*text;
  size_t size;  // the field's size with its terminator
};
constexpr TextKey kTexts[] = {
    {"VIEWTOOPEN", &UserOptions::ViewToOpen, 64},          {"REDLINELEV", &UserOptions::RedlineLevel, 6},
    {"REDLINEPATH", &UserOptions::RedlinePath, 260},       {"INITIALDIR", &UserOptions::InitialDirectory, 260},
    {"REFFILEPATH", &UserOptions::ReferenceSearchPath, 2000}, {"RASTERFILEPATH", &UserOptions::RasterFilePath, 260},
    {"SEEDFILEPATH", &UserOptions::SeedFilePath, 260},     {"UNDONUM", &UserOptions::UndoCount, 8}};

void ApplyLine(UserOptions& o, std::string line) {
  Trim(line);
  if (line.empty()) return;
  std::vector<std::string> fields;
  for (size_t from = 0;;) {
    const size_t at = line.find('=', from);
    fields.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  // There is one field more than there are '=' signs. "A=b=c" gives three and passes with the
  // value "b", its third field unused; four fields drop the whole line. A line without '=' goes on
  // with an empty value.
  if (fields.size() > 3) return;
  std::string key = fields[0], value = fields.size() > 1 ? fields[1] : "";
  Trim(key);
  Trim(value);
  if (Is(key, "HIGHLIGHTCOLOR")) {
    int32_t n[3] = {};
    int count = 0;
    ParseIntegerList(value, n, &count, 3);
    // The first number becomes the lowest byte: "255 128 0" gives 255 | 128 << 8, which is
    // 0x000080FF. Missing numbers count as 0, and the masks keep a large or negative one from
    // spilling into its neighbours.
    o.HighlightColor = static_cast<uint32_t>(n[0] & 0xFF) | static_cast<uint32_t>(n[1] & 0xFF) << 8 |
                       static_cast<uint32_t>(n[2] & 0xFF) << 16;
    return;
  }
  if (Is(key, "WEIGHTPIXELS") || Is(key, "PRINTPIXELS")) {
    std::array<int32_t, 32>& table = Is(key, "WEIGHTPIXELS") ? o.WeightPixels : o.PrintPixels;
    int32_t n[32] = {};
    int count = 0;
    ParseIntegerList(value, n, &count, 32);
    // Only the entries that were read are replaced, so a list of four numbers leaves weights 4 to
    // 31 as they were.
    for (int i = 0; i < count; ++i) table[static_cast<size_t>(i)] = n[i];
    return;
  }
  // A value other than the expected word leaves the flag alone, so "METRIC=maybe" keeps the
  // default.
  for (const FlagKey& f : kSetByYes)
    if (Is(key, f.key) && Is(value, "YES")) o.*f.flag = true;
  for (const FlagKey& f : kClearedByNo)
    if (Is(key, f.key) && Is(value, "NO")) o.*f.flag = false;
  // Kept out of the tables because every value but NO sets it, an empty one included.
  if (Is(key, "MONOCHROME")) o.Monochrome = !Is(value, "NO");
  // The table's size counts a terminator, so the text is cut one short of it: REDLINELEV with size
  // 6 keeps five characters.
  for (const TextKey& t : kTexts)
    if (Is(key, t.key)) o.*t.text = value.substr(0, t.size - 1);
  if (key.size() > 3 && strncasecmp(key.c_str(), "SET", 3) == 0) {
    // For "SET LIB=x" the key is "SET LIB", and dropping four characters leaves "LIB". The length
    // test above keeps substr from starting past the end; a key of exactly four characters gives
    // an empty name and is ignored.
    std::string name = key.substr(4), text = value;
    Trim(name);
    Trim(text);
    if (name.empty() || text.empty()) return;
    // The first definition of a name wins.
    AddNameValuePair(&o.NameList, name.substr(0, kNameChars), text.substr(0, kValueChars), false);
  }
}

std::string YesNo(bool flag) { return flag ? "YES" : "NO"; }

std::string Joined(const std::array<int32_t, 32>& table) {
  std::string out;
  for (size_t i = 0; i < table.size(); ++i) out += (i ? "," : "") + std::to_string(table[i]);
  return out;
}

}  // namespace

// A file that cannot be opened is not an error: the record then holds the defaults, with the three
// settings at the end forced as usual.
int ReadOptionsFile(int instance, UserOptions& options) {
  SetDefaults(options);
  if (TextFile* file = OpenTextFile(instance, options.OptionsFilePath.c_str(), "r")) {
    std::string buffer(kLineChars, '\0');
    while (ReadTextLine(buffer.data(), kLineChars, file)) {
      // Copies up to the first NUL, since the buffer itself keeps its full length whatever was
      // read.
      std::string line(buffer.c_str());
      if (line.size() < 3) continue;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      ApplyLine(options, line);
    }
    CloseTextFile(file);
  }
  // The views rely on their back buffers and whole-file copies, whatever the file said.
  options.BitmapDisplay = true;
  options.PartialUpdate = true;
  options.ConserveMemory = false;
  return 0;
}

void WriteOptionsFile(UserOptions& o) {
  std::string text;
  auto line = [&](const std::string& key, const std::string& value) { text += key + "=" + value + "\n"; };
  line("BITMAP", YesNo(o.BitmapDisplay));
  line("PARTIALUPDATE", YesNo(o.PartialUpdate));
  // Written only when set; a file without the key reads back as false, the default.
  if (o.ConserveMemory) line("CONSERVEMEMORY", "YES");
  line("REFFILEDEFAULT", YesNo(o.ReferenceFileDefault));
  line("REFFILEPATH", o.ReferenceSearchPath);
  line("RASFILEDEFAULT", YesNo(o.RasterFileDefault));
  line("RASTERFILEPATH", o.RasterFilePath);
  line("RASNOHARDCODE", YesNo(o.RasterNoHardcode));
  line("SEEDFILEDEFAULT", YesNo(o.SeedFileDefault));
  line("SEEDFILEPATH", o.SeedFilePath);
  line("REDLINEREADTCB", YesNo(o.RedlineReadTcb));
  line("REDLINEUSEVIEW", YesNo(o.RedlineUseView));
  line("REDLINESAMEDIR", YesNo(o.RedlineSameDirectory));
  line("SCROLLBARS", YesNo(o.ScrollBars));
  line("MONOCHROME", YesNo(o.Monochrome));
  line("METRIC", YesNo(o.Metric));
  line("INVERTRASTER", YesNo(o.InvertRaster));
  line("RASDEFWHITEBACK", YesNo(o.RasterWhiteBack));
  line("REDLINESAMELEV", YesNo(o.RedlineSameLevel));
  line("REDLINELEV", o.RedlineLevel);
  line("REDLINEPATH", o.RedlinePath);
  line("INITIALDIR", o.InitialDirectory);
  line("FIRSTOPEN", YesNo(o.FirstOpen));
  // Lowest byte first, the order ApplyLine reassembles: 0x000080FF is written as "255 128 0".
  line("HIGHLIGHTCOLOR", std::to_string(o.HighlightColor & 0xFF) + " " + std::to_string(o.HighlightColor >> 8 & 0xFF) +
                             " " + std::to_string(o.HighlightColor >> 16 & 0xFF));
  line("VIEWTOOPEN", o.ViewToOpen);
  line("ASKRED", YesNo(o.AskRedline));
  line("CTL3D", YesNo(o.Ctl3d));
  line("FLYBYHINTS", YesNo(o.FlyByHints));
  line("COORREADOUT", YesNo(o.CoordinateReadout));
  line("UNDONUM", o.UndoCount);
  line("FULLSCREEN", YesNo(o.FullScreen));
  line("DGNSCREEN", YesNo(o.DgnScreen));
  line("WEIGHTPIXELS", Joined(o.WeightPixels));
  line("PRINTPIXELS", Joined(o.PrintPixels));
  // A removed definition keeps its node with an empty name, so skipping nameless nodes is what
  // takes it out of the file.
  for (const NameValueNode* n = o.NameList; n; n = n->Next)
    if (!n->Name.empty()) text += "SET " + n->Name + "=" + n->Value + "\n";

  OutputFile out;
  // The chain stops at the first step that fails, so Commit is reached only after the whole text
  // was written.
  if (!out.Begin(o.OptionsFilePath.c_str()) || !out.Write(text.data(), static_cast<int64_t>(text.size())) ||
      !out.Commit()) {
    out.Abandon();
    HostShowError(kDefaultInstance, "Cannot write " + o.OptionsFilePath);
  }
}

}  // namespace krt
