/*
 * Holds either a value or a Failure carrying its message, in a variant whose index says which.
 * fail() builds the Failure, and the implicit constructors let a function return either a T or
 * fail(...) directly. Result<void>, named Status, keeps only a flag and the message.
 */
#pragma once
// Result<T>: a value or one English sentence saying why there is none. Every fallible operation
// of the program and of its platform layers returns one of these.

#include <string>
#include <utility>
#include <variant>

namespace base {

struct Failure {
  std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  // Index 0 is the value and index 1 the Failure, matching the in_place_index used by the two
  // constructors.
  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // std::get throws std::bad_variant_access when this is called on a failure, and error() does the
  // same on a success, so callers check ok() first.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_).message; }
  Failure failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  // A default-constructed Status is a success with an empty message.
  Result(Failure failure) : failed_(true), message_(std::move(failure.message)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return message_; }
  Failure failure() const { return Failure{message_}; }

 private:
  bool failed_ = false;
  std::string message_;
};

using Status = Result<void>;

}  // namespace base
