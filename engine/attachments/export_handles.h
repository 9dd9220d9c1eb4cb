// The handle values the exported raster functions give out: a table id dressed as the opaque
// pointer the interface declares, never the address of the record, so a stale or foreign value
// is refused on the way back in instead of being followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace krt {

template <typename Record>
class ExportHandleTable {
 public:
  // The value is slot + 1 in the low 20 bits and the slot's generation above them.
  void* Add(std::unique_ptr<Record> record) {
    size_t slot = 0;
    while (slot < slots_.size() && slots_[slot].record) ++slot;
    if (slot == slots_.size()) {
      if (slot >= kMaxSlots) return nullptr;
      slots_.emplace_back();
    }
    Slot& s = slots_[slot];
    s.generation = (s.generation + 1) & 0xFFF;
    if (s.generation == 0) s.generation = 1;
    s.record = std::move(record);
    uintptr_t value = (static_cast<uintptr_t>(s.generation) << 20) | (slot + 1);
    return reinterpret_cast<void*>(value);
  }
  Record* Find(const void* handle) const {
    const Slot* s = SlotOf(handle);
    return s ? s->record.get() : nullptr;
  }
  // The record leaves the table; null for a value the table did not give out.
  std::unique_ptr<Record> Remove(const void* handle) {
    Slot* s = const_cast<Slot*>(SlotOf(handle));
    return s ? std::move(s->record) : nullptr;
  }
  size_t LiveCount() const {
    size_t n = 0;
    for (const Slot& s : slots_) n += s.record != nullptr;
    return n;
  }

 private:
  static constexpr size_t kMaxSlots = (1u << 20) - 1;
  struct Slot {
    std::unique_ptr<Record> record;
    uint32_t generation = 0;
  };
  const Slot* SlotOf(const void* handle) const {
    auto value = reinterpret_cast<uintptr_t>(handle);
    size_t slot = value & 0xFFFFF;
    if (slot == 0 || slot > slots_.size() || (value >> 32) != 0) return nullptr;
    const Slot& s = slots_[slot - 1];
    if (!s.record || s.generation != ((value >> 20) & 0xFFF)) return nullptr;
    return &s;
  }
  std::vector<Slot> slots_;
};

}  // namespace krt
