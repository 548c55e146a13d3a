// Every thread of an installation starts through this one door, so that a test can refuse a
// start (as a system out of threads does) or act on a new thread before its work begins.
#pragma once

#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

/// What a test may do to thread starts; the installer itself leaves both empty.
struct ThreadStartHooks {
  /// Asked before each start with the thread's role ("decoder", "flusher", "compressor",
  /// "remover", "worker"); false makes that start fail as if no thread could be had.
  bool (*allowStart)(const char* role) = nullptr;
  /// Runs first on each new thread, with its role; a std::bad_alloc it raises is taken as
  /// the thread's own.
  void (*started)(const char* role) = nullptr;
};

/// The hooks in use; set before an installation starts and only read while it runs.
ThreadStartHooks& threadStartHooks();

/// Runs `body` on a new thread; when memory runs out there (std::bad_alloc leaves `body`),
/// `outOfMemory` runs on that thread instead of the process ending, and must not throw.
/// Raises std::system_error when no thread can be had.
template <class Body, class OutOfMemory>
std::thread startThread(const char* role, Body&& body, OutOfMemory&& outOfMemory) {
  const ThreadStartHooks hooks = threadStartHooks();
  if (hooks.allowStart && !hooks.allowStart(role)) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  return std::thread([role, started = hooks.started, body = std::forward<Body>(body),
                      outOfMemory = std::forward<OutOfMemory>(outOfMemory)]() mutable {
    try {
      if (started) started(role);
      body();
    } catch (const std::bad_alloc&) {
      outOfMemory();
    }
  });
}

}  // namespace platform
