#pragma once

// Owners for the handles of C libraries: one `std::unique_ptr` whose deleter is the library's own
// release function, so that copying is refused, moving is noexcept and nothing is released twice.

#include <memory>

namespace toolkit::detail {

template <auto release>
struct ReleaseWith {
  template <typename Handle>
  void operator()(Handle* handle) const noexcept {
    release(handle);
  }
};

// `COwner<cairo_t, cairo_destroy>` owns a `cairo_t*` and destroys it when it goes.
template <typename Handle, auto release>
using COwner = std::unique_ptr<Handle, ReleaseWith<release>>;

}  // namespace toolkit::detail
