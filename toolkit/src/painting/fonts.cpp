#include "painting/fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/executable_path.h"
#include "toolkit/program_fonts.h"

namespace toolkit::detail {
namespace {

namespace fs = std::filesystem;

// Files the toolkit needs, and the family each must provide.
struct RequiredFont {
  const char* file;
  const char* family;
};
constexpr std::array kRequiredFonts{
    RequiredFont{"Roboto-Regular.ttf", kTextFamily},
    RequiredFont{"Roboto-Medium.ttf", kTextFamily},
    RequiredFont{"Roboto-Light.ttf", kTextFamily},
    RequiredFont{"MaterialIcons-Regular.ttf", kIconFamily},
};

fs::path executableFolder() {
  const fs::path self = foundation::executablePath();
  return self.empty() ? fs::current_path() : self.parent_path();
}

// Set before main by the program's build (toolkit_add_fonts), or empty.
std::string& installedFontFolder() {
  static std::string folder;
  return folder;
}

// The fonts ship with the program: copied into fonts/ beside it in a build tree, or installed
// where its build says. The toolkit's own build-tree copy is the fallback for its tests and for
// tools run from elsewhere.
fs::path findFontFolder() {
  const fs::path exe = executableFolder();
  std::vector<fs::path> candidates{exe / "fonts"};
  if (!installedFontFolder().empty()) candidates.push_back(exe / installedFontFolder());
  candidates.emplace_back(TOOLKIT_FONT_DIR);
  std::string lookedIn;
  for (const fs::path& candidate : candidates) {
    if (fs::exists(candidate / kRequiredFonts[0].file)) return candidate;
    lookedIn += (lookedIn.empty() ? "" : ", ") + candidate.string();
  }
  throw std::runtime_error("font folder not found: looked in " + lookedIn);
}

}  // namespace

FontSystem& FontSystem::instance() {
  static FontSystem fonts;
  return fonts;
}

FontSystem::FontSystem() {
  const fs::path folder = findFontFolder();
  _folder = folder.string();
  FcConfig* config = FcConfigCreate();
  for (const RequiredFont& font : kRequiredFonts) {
    const fs::path file = folder / font.file;
    if (!fs::exists(file) || !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(
                                                                 file.u8string().c_str()))) {
      FcConfigDestroy(config);
      throw std::runtime_error("font \"" + std::string(font.family) + "\" missing: cannot load " +
                               file.string());
    }
  }
  // Pango initialises fontconfig's process-wide configuration when it makes a font map, which
  // loads the system's configuration and font caches (milliseconds to tens of them) although
  // only our fonts are used; with ours made current first that work is skipped.
  FcConfigSetCurrent(config);
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  FcConfigDestroy(config);  // the font map holds its own reference
  _context = pango_font_map_create_context(map);
  g_object_unref(map);

  // Unhinted metrics keep text the same width at every scale factor.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(_context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(_context, 96);
}

}  // namespace toolkit::detail

namespace toolkit {

bool setInstalledFontFolder(const char* folderRelativeToProgram) {
  detail::installedFontFolder() = folderRelativeToProgram;
  return true;
}

}  // namespace toolkit
