// A process-wide field borrowed for the length of a call: the value it had is put back on
// every way out of the scope, an early return included.
#pragma once

#include <utility>

namespace krt {

template <typename T>
class ScopedField {
 public:
  explicit ScopedField(T& field) : field_(field), saved_(field) {}
  ScopedField(T& field, T value) : field_(field), saved_(field) { field_ = std::move(value); }
  ~ScopedField() { field_ = std::move(saved_); }
  ScopedField(const ScopedField&) = delete;
  ScopedField& operator=(const ScopedField&) = delete;

 private:
  T& field_;
  T saved_;
};

// Runs `undo` when the scope ends, for a borrowing that is not one field.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F undo) : undo_(std::move(undo)) {}
  ~ScopeExit() { undo_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F undo_;
};

}  // namespace krt
