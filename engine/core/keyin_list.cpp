#include "engine/core/keyin_list.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/text_util.h"

namespace krt {
namespace {

constexpr int kKeyinListFields = 6;
// Each field was cut to 255 characters by the split; the buffer holds it with its zero.
std::array<char, 256> keyin_buffer;

}  // namespace

int SendKeyinList(std::string_view text, platform::Window window, platform::WPARAM wParam) {
  std::vector<std::string> fields;
  const int count = SplitString(text, fields, ";", kKeyinListFields);
  if (count <= 0) return 0;
  for (const std::string& field : fields) {
    if (field.empty() || field[0] == ' ') continue;
    const size_t n = std::min(field.size(), keyin_buffer.size() - 1);
    std::memcpy(keyin_buffer.data(), field.data(), n);
    keyin_buffer[n] = 0;
    platform::SendMessage(window, platform::WM_USER, wParam,
                          reinterpret_cast<platform::LPARAM>(keyin_buffer.data()));
  }
  return count;
}

}  // namespace krt
