// kitdump FILE: reads a drawing with the kit and prints its model (kit_dump.h), or the kit's
// error and exit 1.
#include <cstdio>

#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/kit_dump.h"

int main(int argc, char** argv) {
  using namespace platform::dwgkit;
  if (argc != 2) {
    std::fprintf(stderr, "usage: kitdump FILE\n");
    return 2;
  }
  Drawing d;
  KitStatus status;
  if (!ReadDrawingFile(argv[1], &d, &status)) {
    std::fprintf(stderr, "kitdump: %s: %s\n", argv[1], KitErrorText(status).c_str());
    return 1;
  }
  std::string text = DumpDrawing(d);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
