#pragma once
// Rules of the C ABI that the suite's libraries share with their hosts.

#include <cstdint>

// The original libraries use stdcall; on Linux there is only one calling convention.
#define QZ_STDCALL
#define QZ_EXPORT extern "C" __attribute__((visibility("default")))

// Truth values across a library boundary are 32-bit: -1 true, 0 false; hosts read any nonzero as true.
using TQzBool = int32_t;
inline constexpr TQzBool QzTrue = -1;
inline constexpr TQzBool QzFalse = 0;

inline constexpr TQzBool QzBool(bool B) { return B ? QzTrue : QzFalse; }

// Layout checks for the packed records: every size and field offset is fixed by the hosts.
#define QZ_ASSERT_SIZE(T, n) static_assert(sizeof(T) == (n), #T " must be " #n " bytes")
#define QZ_ASSERT_OFFSET(T, f, n) static_assert(offsetof(T, f) == (n), #T "::" #f " must lie at " #n)
