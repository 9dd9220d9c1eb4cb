// The table of viewer instances. Slot 0 is the default instance; hosts take slots 1..250.
#pragma once

#include <cstdint>

namespace krt {

class StreamStore;

inline constexpr int kInstanceSlots = 251;

struct InstanceRecord {
  int32_t InUse = 0;
  StreamStore* Store = nullptr;  // a downloaded file or package; not owned here
  int32_t LocateModeFlags = 0;
  int32_t LocateLockedSwitch = 0;
};

// The record of a slot, null outside 0..250; makes that slot the current instance.
InstanceRecord* GetInstanceRecord(int index);
int CurrentInstanceIndex();

}  // namespace krt
