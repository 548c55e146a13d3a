// Puts a value back as it was when the scope ends: for tests that replace entries of a
// system-call table.
#pragma once

namespace platform {

template <typename T>
class ScopedRestore {
 public:
  explicit ScopedRestore(T& value) : value_(value), saved_(value) {}
  ~ScopedRestore() { value_ = saved_; }
  ScopedRestore(const ScopedRestore&) = delete;
  ScopedRestore& operator=(const ScopedRestore&) = delete;

 private:
  T& value_;
  T saved_;
};

}  // namespace platform
