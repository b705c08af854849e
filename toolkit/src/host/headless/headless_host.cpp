/*
 * Hosts windows whose frames land in cairo image surfaces. The run loop alternates between ready
 * loop work and due frames, while each window hands out its surface for the view to paint on.
 */
#include "host/headless/headless_host.h"

#include <cmath>

#include "framework/binding_access.h"
#include "framework/window_view.h"
#include "painting/cairo_owners.h"
#include "toolkit/binding.h"

namespace toolkit::detail {

HeadlessHost::HeadlessHost(Size windowSize, double scale)
    : _windowSize(windowSize), _scale(scale) {}
HeadlessHost::~HeadlessHost() = default;

std::unique_ptr<HostWindow> HeadlessHost::createWindow(const WindowOptions& options,
                                                       std::uint32_t) {
  return std::make_unique<HeadlessWindow>(*this, options.size);
}

// Ends once no view wants a frame. Running tickers alone do not keep it going, since their next
// frame waits on a timer until time is moved on.
int HeadlessHost::run(Binding& binding) {
  // Bounded, so that a frame that always schedules another cannot hang a test.
  for (int round = 0; round < 1000; ++round) {
    _loop.runUntilIdle();
    bool due = false;
    BindingAccess::forEachView(binding,
                               [&](WindowView& view) { due = due || view.frameScheduled(); });
    if (!due) return 0;
    BindingAccess::drawScheduledFrames(binding);
  }
  return 0;
}

HeadlessWindow::HeadlessWindow(HeadlessHost& host, Size size) : _host(host), _size(size) {}

HeadlessWindow::~HeadlessWindow() = default;

cairo_surface_t* HeadlessWindow::frameSurface() {
  const int width = static_cast<int>(std::lround(_size.width * _host.scale()));
  const int height = static_cast<int>(std::lround(_size.height * _host.scale()));
  // The surface is kept while its pixel size stays the same, because a frame repaints only its
  // damage and relies on the other pixels still being there.
  if (_surface == nullptr || cairo_image_surface_get_width(_surface.get()) != width ||
      cairo_image_surface_get_height(_surface.get()) != height) {
    _surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  }
  return _surface.get();
}

}  // namespace toolkit::detail
