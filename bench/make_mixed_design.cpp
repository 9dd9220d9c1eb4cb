// Writes the design the display benches draw, for the peer comparison: that many elements in
// equal shares of lines, 4-vertex line strings, 270-degree arcs and texts, a thousand to a row.
// usage: make_mixed_design OUT.dgn ELEMENTS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/mixed_design.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_mixed_design OUT.dgn ELEMENTS\n");
    return 2;
  }
  char* end = nullptr;
  const long elements = std::strtol(argv[2], &end, 10);
  if (!end || *end || elements < 1 || elements > 50000000) {
    std::fprintf(stderr, "make_mixed_design: bad element count %s\n", argv[2]);
    return 2;
  }
  const std::string bytes = krt::bench::MixedDesignBytes(static_cast<int>(elements), true);
  // Written beside the target and renamed over it: a cut-off run leaves no half design.
  const std::string partial = std::string(argv[1]) + ".partial";
  FILE* f = std::fopen(partial.c_str(), "wb");
  if (!f) {
    std::perror(partial.c_str());
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written || std::rename(partial.c_str(), argv[1]) != 0) {
    std::perror(argv[1]);
    std::remove(partial.c_str());
    return 1;
  }
  std::printf("%s: %ld elements, %zu bytes\n", argv[1], elements, bytes.size());
  return 0;
}
