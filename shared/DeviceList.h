#pragma once
// The block through which device records cross a library boundary.
//
// The caller owns 8 zero-filled records and passes a pointer to the first one. The two 32-bit words
// just before that record hold a reference count (at least 1) and the count 8, the layout of a
// Delphi dynamic array that the libraries may read. Libraries fill at most 8 records and return how
// many; callers read no more than 8 whatever comes back.

#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr int kDeviceListCapacity = 8;

template <typename TRecord>
struct __attribute__((packed)) TDeviceListBlock {
  int32_t RefCount = 1;
  int32_t Count = kDeviceListCapacity;
  TRecord Items[kDeviceListCapacity];

  TDeviceListBlock() { std::memset(static_cast<void*>(Items), 0, sizeof(Items)); }

  // What the library is handed.
  TRecord* First() { return Items; }

  // The number of records a caller may read for a library's answer: never more than 8, never below 0.
  static int Readable(int Answered) {
    if (Answered <= 0) return 0;
    return Answered > kDeviceListCapacity ? kDeviceListCapacity : Answered;
  }
};
