#pragma once

// The fonts the toolkit draws with. Only the fonts shipped beside the program are used, through a
// font configuration of their own: text looks the same on every machine, and start-up does not
// pay for scanning the system's fonts.

#include <string>

#include "painting/c_library_types.h"

namespace toolkit::detail {

inline constexpr const char* kTextFamily = "Roboto";
inline constexpr const char* kIconFamily = "Material Icons";

class FontSystem {
 public:
  // Brings up the fonts on first use. Throws std::runtime_error naming the font or folder that is
  // missing.
  static FontSystem& instance();

  PangoContext* context() const { return _context; }
  const std::string& folder() const { return _folder; }

 private:
  FontSystem();
  std::string _folder;
  PangoContext* _context = nullptr;
};

}  // namespace toolkit::detail
