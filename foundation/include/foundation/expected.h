#pragma once

// A value or the error that says why there is none: how the libraries return expected failures.
// Start with `if (auto result = f(); !result) report(result.error());`.

#include <stdexcept>
#include <utility>
#include <variant>

namespace foundation {

// A value or the error that says why there is none. Expected failures travel as
// values of this type; exceptions are kept for misuse and for the public asynchronous requests.
template <typename T, typename E>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : _state(std::in_place_index<0>, std::move(value)) {}
  Expected(E error) : _state(std::in_place_index<1>, std::move(error)) {}

  bool hasValue() const { return _state.index() == 0; }
  explicit operator bool() const { return hasValue(); }

  T& value() & { return std::get<0>(checked()); }
  const T& value() const& { return std::get<0>(checked()); }
  T&& value() && { return std::get<0>(std::move(checked())); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const {
    if (hasValue()) throw std::logic_error("error() called on a result that holds a value");
    return std::get<1>(_state);
  }

 private:
  std::variant<T, E>& checked() {
    if (!hasValue()) throw std::logic_error("value() called on a result that holds an error");
    return _state;
  }
  const std::variant<T, E>& checked() const {
    if (!hasValue()) throw std::logic_error("value() called on a result that holds an error");
    return _state;
  }

  std::variant<T, E> _state;
};

}  // namespace foundation
