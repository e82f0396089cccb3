#pragma once
// Short-lived workers: one detached thread per job (an install, an adb call with a completion event, a
// program run and waited for), named so that ps, top and a debugger tell them apart. A worker holds copies
// of what it needs; one whose result is for a window hands it over with qz::HandOver (uMainThread.h).
// Threads with a lifecycle of their own (started, stopped and joined by an owner) are not started here.

#include <pthread.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace qz {

// Runs Work on a new detached thread called Name (at most 15 bytes, as the system keeps no more). Returns
// false, with nothing run, when no thread could be made; Why, when given, then holds the reason.
template <size_t N, typename Fn>
bool StartWorker(const char (&Name)[N], Fn&& Work, std::error_code* Why = nullptr) {
  static_assert(N <= 16, "a thread name holds at most 15 bytes");
  std::array<char, N> OwnName;
  std::memcpy(OwnName.data(), Name, N);
  try {
    std::thread([OwnName, Work = std::forward<Fn>(Work)]() mutable {
      pthread_setname_np(pthread_self(), OwnName.data());
      Work();
    }).detach();
    return true;
  } catch (const std::system_error& Error) {
    if (Why) *Why = Error.code();
    return false;
  } catch (const std::bad_alloc&) {
    // Copying the job or making the thread's state can run out of memory too: no worker either.
    if (Why) *Why = std::make_error_code(std::errc::not_enough_memory);
    return false;
  }
}

}  // namespace qz
