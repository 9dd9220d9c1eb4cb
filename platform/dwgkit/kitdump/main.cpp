// kitdump [--kinds] FILE: reads a drawing with the kit and prints its model, or with --kinds its
// counts per kind and the objects kept raw (kit_dump.h); the kit's error and exit 1.
// kitdump --save-dxf OUT FILE, --save-dxf-binary OUT FILE: reads FILE and writes it with the
// kit's DXF writer, ASCII or binary, in its own version.
// kitdump --save-dwg OUT FILE: reads the drawing FILE and writes it with the kit's DWG writer, on
// FILE in its version when it is an AC1012, AC1014 or AC1015 drawing, as AC1015 otherwise.
#include <cstdio>
#include <string_view>

#include "platform/dwgkit/dwg_writer.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/dxf_writer.h"
#include "platform/dwgkit/kit_dump.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kitdump [--kinds] FILE\n"
               "       kitdump --save-dxf OUT FILE\n"
               "       kitdump --save-dxf-binary OUT FILE\n"
               "       kitdump --save-dwg OUT FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace platform::dwgkit;
  std::string_view option = argc > 1 ? argv[1] : "";
  const bool kinds = argc == 3 && option == "--kinds";
  const bool save_dwg = option == "--save-dwg";
  const int save_form = option == "--save-dxf" ? kDxfAscii : option == "--save-dxf-binary" ? kDxfBinary : save_dwg ? -1 : 0;
  if (save_form ? argc != 4 : argc != 2 && !kinds) return Usage();
  const char* path = argv[argc - 1];
  Drawing d;
  KitStatus status;
  if (!ReadDrawingFile(path, &d, &status)) {
    std::fprintf(stderr, "kitdump: %s: %s\n", path, KitErrorText(status).c_str());
    return 1;
  }
  if (save_form) {
    const bool ok = save_dwg ? WriteDwgFile(argv[2], d, path, &status) : WriteDxfFile(argv[2], d, save_form, &status);
    if (!ok) {
      std::fprintf(stderr, "kitdump: %s\n", KitErrorText(status).c_str());
      return 1;
    }
    return 0;
  }
  std::string text = kinds ? DumpKinds(d) : DumpDrawing(d);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
