// The floor for the counter page: the same page (top bar, the two texts, the round button with
// its shadow and icon) drawn straight with SDL2, Cairo and Pango, with no toolkit and no updater.
// A click on the button adds one to the count and repaints only the count. The benchmarks compare
// the program against this.
//
//   bare_page [font-folder]        (default: the build tree's copy of the toolkit's fonts)

#include <SDL2/SDL.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Measurements of the page in pixels at scale 1.
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
constexpr double kBarHeight = 56;
constexpr double kTitleStart = 16;
constexpr double kButtonDiameter = 56;
constexpr double kButtonMargin = 16;
constexpr double kIconSize = 24;
constexpr const char* kAddIcon = "\xEE\x85\x85";  // U+E145 in UTF-8

// Components run from 0 to 1 with alpha not premultiplied, as cairo_set_source_rgba takes them.
// The constants below divide hex bytes by 255, so 0xFA becomes about 0.98.
struct Colour {
  double red, green, blue, alpha;
};
constexpr Colour kBackground{0xFA / 255.0, 0xFA / 255.0, 0xFA / 255.0, 1};
constexpr Colour kBlue500{0x21 / 255.0, 0x96 / 255.0, 0xF3 / 255.0, 1};
constexpr Colour kWhite{1, 1, 1, 1};
constexpr Colour kHighEmphasis{0, 0, 0, 0.87};
constexpr Colour kCountColour{0, 0, 0, 0.54};

// `size` and `letterSpacing` are in pixels, and makeLayout turns them into Pango units.
struct TextStyle {
  const char* family;
  PangoWeight weight;
  double size;
  double letterSpacing;
};
constexpr TextStyle kTitleStyle{"Roboto", PANGO_WEIGHT_MEDIUM, 20, 0.15};  // H6
constexpr TextStyle kBodyStyle{"Roboto", PANGO_WEIGHT_NORMAL, 14, 0.25};   // Body 2
constexpr TextStyle kCountStyle{"Roboto", PANGO_WEIGHT_NORMAL, 34, 0.25};  // H4
constexpr TextStyle kIconStyle{"Material Icons", PANGO_WEIGHT_NORMAL, kIconSize, 0};

// One layer of an elevation shadow as a CSS box shadow.
struct ShadowLayer {
  // `spread` moves the edge outwards, or inwards when negative. `blur` is how far the fade reaches
  // to each side of that edge, so it ends at spread + blur beyond the shape.
  double offsetY, blur, spread, opacity;
};
using Elevation = std::array<ShadowLayer, 3>;
constexpr Elevation kElevation4{{{2, 4, -1, 0.20}, {4, 5, 0, 0.14}, {1, 10, 0, 0.12}}};
constexpr Elevation kElevation6{{{3, 5, -1, 0.20}, {6, 10, 0, 0.14}, {1, 18, 0, 0.12}}};

struct SdlSession {
  SdlSession() {
    // A plain software surface, as the toolkit asks for: otherwise SDL may back it with OpenGL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A throw here leaves the object unconstructed, so the destructor and its SDL_Quit do not run.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw std::runtime_error(SDL_GetError());
  }
  ~SdlSession() { SDL_Quit(); }
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
};

struct WindowDestroyer {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct CairoSurfaceDestroyer {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDestroyer {
  void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};
// Takes void* so that one deleter serves both the Pango context and the layouts, which are all
// GObjects.
struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using WindowHandle = std::unique_ptr<SDL_Window, WindowDestroyer>;
using CairoSurfaceHandle = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroyer>;
using CairoHandle = std::unique_ptr<cairo_t, CairoDestroyer>;
using ContextHandle = std::unique_ptr<PangoContext, GObjectUnref>;
using LayoutHandle = std::unique_ptr<PangoLayout, GObjectUnref>;

// A Pango context over only the page's fonts, so that no system font configuration is read.
ContextHandle makeTextContext(const std::string& fontFolder) {
  FcConfig* config = FcConfigCreate();
  for (const char* file :
       {"Roboto-Regular.ttf", "Roboto-Medium.ttf", "MaterialIcons-Regular.ttf"}) {
    const std::string path = fontFolder + "/" + file;
    if (FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str())) == FcFalse) {
      FcConfigDestroy(config);
      throw std::runtime_error("cannot load the font " + path);
    }
  }
  FcConfigSetCurrent(config);
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  // The font map holds its own reference to the configuration, so this gives up only the local
  // one. In the same way the context keeps the map alive after the unref below.
  FcConfigDestroy(config);
  ContextHandle context(pango_font_map_create_context(map));
  g_object_unref(map);

  cairo_font_options_t* options = cairo_font_options_create();
  // With metric and outline hinting off, glyph advances keep their fractions and shapes are not
  // fitted to the pixel grid.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context.get(), options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context.get(), 96);
  return context;
}

// The layout copies the font description and takes its own reference to the attributes, so both
// locals are released here. For the title style, size 20 becomes 20480 Pango units, and spacing
// 0.15 becomes 153.6, rounded to 154.
LayoutHandle makeLayout(PangoContext* context, const std::string& text, const TextStyle& style) {
  LayoutHandle layout(pango_layout_new(context));
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, style.family);
  pango_font_description_set_weight(font, style.weight);
  pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);
  if (style.letterSpacing != 0) {
    PangoAttrList* attributes = pango_attr_list_new();
    // A new attribute covers the text from start to end whatever its length, so the count keeps
    // its spacing when increment() replaces the text.
    pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(static_cast<int>(
                                           std::lround(style.letterSpacing * PANGO_SCALE))));
    pango_layout_set_attributes(layout.get(), attributes);
    pango_attr_list_unref(attributes);
  }
  pango_layout_set_text(layout.get(), text.c_str(), -1);
  return layout;
}

struct TextSize {
  double width, height;
};
// Uses the logical rectangle, not the ink, so that the height comes from the font's line and not
// from the shapes of the glyphs.
TextSize logicalSize(PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return {static_cast<double>(logical.width) / PANGO_SCALE,
          static_cast<double>(logical.height) / PANGO_SCALE};
}

void setColour(cairo_t* cairo, const Colour& colour) {
  cairo_set_source_rgba(cairo, colour.red, colour.green, colour.blue, colour.alpha);
}

// `x` and `y` give the top left corner of the layout, not its baseline.
void showLayout(cairo_t* cairo, PangoLayout* layout, double x, double y, const Colour& colour) {
  setColour(cairo, colour);
  cairo_move_to(cairo, x, y);
  pango_cairo_show_layout(cairo, layout);
}

// The share of a Gaussian blur (sigma = blur / 2) of a straight edge that lies `outside` beyond it.
double edgeCoverage(double outside, double blur) {
  // Without blur the edge is hard, and the formula below would divide by zero.
  if (blur <= 0) return outside <= 0 ? 1 : 0;
  // On the edge itself this gives 0.5. At a distance of one whole blur, which is two sigmas, it
  // gives about 0.023 outside and 0.977 inside.
  return 0.5 * std::erfc(outside / (blur / 2 * std::sqrt(2.0)));
}

// Adds colour stops along a blurred edge: `toOffset(d)` maps a distance beyond the edge to the
// gradient's offset.
template <typename ToOffset>
void addEdgeStops(cairo_pattern_t* pattern, double blur, double opacity, ToOffset toOffset) {
  constexpr int kStops = 12;
  for (int stop = 0; stop <= kStops; ++stop) {
    // Thirteen stops run evenly from -blur to +blur. With a blur of 4, stop 0 lies at -4, stop 6
    // on the edge and stop 12 at +4.
    const double outside = -blur + 2 * blur * stop / kStops;
    cairo_pattern_add_color_stop_rgba(pattern, toOffset(outside), 0, 0, 0,
                                      opacity * edgeCoverage(outside, blur));
  }
}

// A circle's shadow: each layer a radial gradient that follows the blurred edge.
void paintCircleShadow(cairo_t* cairo, double centreX, double centreY, double radius,
                       const Elevation& layers) {
  for (const ShadowLayer& layer : layers) {
    // For the first layer of kElevation6 and a radius of 28, the edge is at 27 and the gradient
    // ends at 32, around a centre moved down by 3.
    const double edge = radius + layer.spread;
    const double outer = edge + layer.blur;
    const double y = centreY + layer.offsetY;
    cairo_pattern_t* pattern = cairo_pattern_create_radial(centreX, y, 0, centreX, y, outer);
    cairo_pattern_add_color_stop_rgba(pattern, 0, 0, 0, 0, layer.opacity);
    // The distance is held at 0 for a blur wider than the radius, whose innermost stops would
    // otherwise get negative offsets. The last stop falls exactly on 1.
    addEdgeStops(pattern, layer.blur, layer.opacity,
                 [&](double outside) { return std::max(0.0, edge + outside) / outer; });
    cairo_set_source(cairo, pattern);
    // The arc ends the shadow where the gradient ends. Past that point Cairo would go on painting
    // the last stop's colour, which is faint but not zero.
    cairo_arc(cairo, centreX, y, outer, 0, 2 * M_PI);
    cairo_fill(cairo);
    // The context holds its own reference to its source, so only the local one is dropped.
    cairo_pattern_destroy(pattern);
  }
}

// The top bar's shadow on the page below it: only the bottom edge shows.
void paintBarShadow(cairo_t* cairo, double width, const Elevation& layers) {
  for (const ShadowLayer& layer : layers) {
    // For the first layer of kElevation4 the edge is at 56 + 2 - 1 = 57 and the fade ends at 61,
    // so the gradient covers 5 pixels from the bar's bottom.
    const double edge = kBarHeight + layer.offsetY + layer.spread;
    const double end = edge + layer.blur;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, kBarHeight, 0, end);
    addEdgeStops(pattern, layer.blur, layer.opacity, [&](double outside) {
      // Stops that would lie above the bar's bottom are clamped to 0. In the example above, the
      // stop 4 pixels inside the edge would be at -0.6, the edge itself is at 0.2 and the last
      // stop at 1.
      return std::clamp((edge + outside - kBarHeight) / (end - kBarHeight), 0.0, 1.0);
    });
    cairo_set_source(cairo, pattern);
    cairo_rectangle(cairo, 0, kBarHeight, width, end - kBarHeight);
    cairo_fill(cairo);
    cairo_pattern_destroy(pattern);
  }
}

// Call paintAll() first: it makes the frame and sets the size that the hit test and the count's
// box use. Members are destroyed in reverse order, so the Cairo objects go before the window whose
// pixels they draw into, and the layouts before their context.
class BarePage {
 public:
  explicit BarePage(const std::string& fontFolder)
      : _window(SDL_CreateWindow("Counter Demo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 kWindowWidth, kWindowHeight,
                                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN)),
        _text(makeTextContext(fontFolder)),
        _title(makeLayout(_text.get(), "Counter Demo Home Page", kTitleStyle)),
        _label(makeLayout(_text.get(), "You have pushed the button this many times:", kBodyStyle)),
        _count(makeLayout(_text.get(), "0", kCountStyle)),
        _icon(makeLayout(_text.get(), kAddIcon, kIconStyle)) {
    // The check can wait until here because the initialisers after the window do not use it.
    if (!_window) throw std::runtime_error(SDL_GetError());
    SDL_SetWindowMinimumSize(_window.get(), 360, 400);
  }

  // The whole page; the window is shown once its first frame is drawn.
  void paintAll() {
    // This comes first because frame() also updates `_width` and `_height`, which the positions
    // below are worked out from.
    cairo_t* cairo = frame();
    setColour(cairo, kBackground);
    cairo_paint(cairo);
    // Painted before the bar, as the button's shadow is before its disc, so that the solid shape
    // lies on top.
    paintBarShadow(cairo, _width, kElevation4);
    setColour(cairo, kBlue500);
    cairo_rectangle(cairo, 0, 0, _width, kBarHeight);
    cairo_fill(cairo);
    const TextSize title = logicalSize(_title.get());
    showLayout(cairo, _title.get(), kTitleStart, (kBarHeight - title.height) / 2, kWhite);

    const TextSize label = logicalSize(_label.get());
    showLayout(cairo, _label.get(), (_width - label.width) / 2, columnTop(), kHighEmphasis);
    paintCount(cairo);

    const double radius = kButtonDiameter / 2;
    const double centreX = _width - kButtonMargin - radius;
    const double centreY = _height - kButtonMargin - radius;
    paintCircleShadow(cairo, centreX, centreY, radius, kElevation6);
    setColour(cairo, kBlue500);
    cairo_arc(cairo, centreX, centreY, radius, 0, 2 * M_PI);
    cairo_fill(cairo);
    const TextSize icon = logicalSize(_icon.get());
    showLayout(cairo, _icon.get(), centreX - icon.width / 2, centreY - icon.height / 2, kWhite);

    // Cairo must finish any pending drawing before SDL reads the same pixels.
    cairo_surface_flush(_surface.get());
    if (!_shown) {
      SDL_ShowWindow(_window.get());
      _shown = true;
    }
    SDL_UpdateWindowSurface(_window.get());
  }

  // One click on the button: the count and only the count is repainted.
  void increment() {
    // Taken before the text changes. The count is centred, so going from 9 to 10 moves both of its
    // edges, and the union of the two boxes covers the old digits as well as the new.
    const SDL_Rect before = countBox();
    ++_counter;
    pango_layout_set_text(_count.get(), std::to_string(_counter).c_str(), -1);
    SDL_Rect damage = countBox();
    SDL_UnionRect(&before, &damage, &damage);
    cairo_t* cairo = frame();
    // The context is reused for later frames, so the clip must be undone by the restore below, or
    // the next full paint would reach only this box.
    cairo_save(cairo);
    cairo_rectangle(cairo, damage.x, damage.y, damage.w, damage.h);
    cairo_clip(cairo);
    setColour(cairo, kBackground);
    cairo_paint(cairo);
    paintCount(cairo);
    cairo_restore(cairo);
    cairo_surface_flush(_surface.get());
    SDL_UpdateWindowSurfaceRects(_window.get(), &damage, 1);
  }

  // What is drawn already, shown again.
  void presentAll() { SDL_UpdateWindowSurface(_window.get()); }

  // Tests the circle, not its bounding square. In a 1280 by 720 window the centre is (1236, 676):
  // (1264, 676) is exactly 28 away and counts, while (1256, 696) gives 800 against 784 and does
  // not.
  bool onButton(int x, int y) const {
    const double radius = kButtonDiameter / 2;
    const double dx = x - (_width - kButtonMargin - radius);
    const double dy = y - (_height - kButtonMargin - radius);
    return dx * dx + dy * dy <= radius * radius;
  }

 private:
  // The window's pixels as a Cairo surface; SDL replaces them when the window is resized.
  cairo_t* frame() {
    SDL_Surface* surface = SDL_GetWindowSurface(_window.get());
    if (surface == nullptr) throw std::runtime_error(SDL_GetError());
    // Both formats keep red, green and blue in the places CAIRO_FORMAT_RGB24 expects and differ
    // only in the top byte, which Cairo ignores there. That lets Cairo draw into SDL's memory
    // without a conversion.
    if (surface->format->format != SDL_PIXELFORMAT_RGB888 &&
        surface->format->format != SDL_PIXELFORMAT_ARGB8888) {
      throw std::runtime_error("the window's pixels are not 32-bit RGB");
    }
    // The size is compared as well as the pointer, since a replacement surface may be allocated at
    // the old address.
    if (surface != _sdlSurface || surface->w != _width || surface->h != _height) {
      _sdlSurface = surface;
      _width = surface->w;
      _height = surface->h;
      _cairo.reset();
      // Cairo borrows the pixels and does not free them; they belong to SDL. The pitch is passed
      // on because rows may be padded.
      _surface.reset(cairo_image_surface_create_for_data(
          static_cast<unsigned char*>(surface->pixels), CAIRO_FORMAT_RGB24, surface->w, surface->h,
          surface->pitch));
      _cairo.reset(cairo_create(_surface.get()));
    }
    return _cairo.get();
  }

  // The two texts as one column centred in the body.
  double columnTop() const {
    const double height = logicalSize(_label.get()).height + logicalSize(_count.get()).height;
    return kBarHeight + (_height - kBarHeight - height) / 2;
  }

  // Rounds outwards to whole pixels. A count 20.8 wide in a 1280 window spans 629.6 to 650.4: from
  // 629, a width of 21 would stop at 650, and the extra 2 takes it to 652.
  SDL_Rect countBox() const {
    const TextSize count = logicalSize(_count.get());
    const double top = columnTop() + logicalSize(_label.get()).height;
    const double left = (_width - count.width) / 2;
    return {static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)),
            static_cast<int>(std::ceil(count.width)) + 2,
            static_cast<int>(std::ceil(count.height)) + 1};
  }

  // Must place the text exactly as countBox() does, or increment() would clip away part of it.
  void paintCount(cairo_t* cairo) {
    const TextSize count = logicalSize(_count.get());
    const double top = columnTop() + logicalSize(_label.get()).height;
    showLayout(cairo, _count.get(), (_width - count.width) / 2, top, kCountColour);
  }

  WindowHandle _window;
  ContextHandle _text;
  LayoutHandle _title, _label, _count, _icon;
  // Owned by SDL and kept only to notice when the surface has been replaced.
  SDL_Surface* _sdlSurface = nullptr;
  CairoSurfaceHandle _surface;
  CairoHandle _cairo;  // declared after its surface, so that it goes first
  // Zero until the first frame(), which then sees a different size and creates the Cairo objects.
  int _width = 0;
  int _height = 0;
  bool _shown = false;
  std::int64_t _counter = 0;
};

void run(const std::string& fontFolder) {
  // Declared before the page so that it is destroyed after it: the window must go before SDL_Quit.
  const SdlSession sdl;
  BarePage page(fontFolder);
  page.paintAll();
  // Remembers where the press began, so that pressing elsewhere and releasing over the button, or
  // dragging off it, does not count.
  bool pressedOnButton = false;
  for (SDL_Event event; SDL_WaitEvent(&event) != 0;) {
    switch (event.type) {
      case SDL_QUIT:
        return;
      case SDL_WINDOWEVENT:
        // A new size needs new pixels and a new layout of the page, whereas an exposed window only
        // needs the existing pixels shown again.
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) page.paintAll();
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) page.presentAll();
        break;
      case SDL_MOUSEBUTTONDOWN:
        pressedOnButton =
            event.button.button == SDL_BUTTON_LEFT && page.onButton(event.button.x, event.button.y);
        break;
      case SDL_MOUSEBUTTONUP:
        if (pressedOnButton && page.onButton(event.button.x, event.button.y)) page.increment();
        pressedOnButton = false;
        break;
      default:
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // The exceptions thrown during set-up and painting end up here, after the page and the SDL
    // session have been unwound.
    run(argc > 1 ? argv[1] : BARE_PAGE_FONT_DIR);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bare_page: %s\n", error.what());
    return 1;
  }
}
