#pragma once

#include <utility>

#include "host/host.h"
#include "painting/cairo_owners.h"

namespace toolkit::detail {

// Windows that are images in memory, on a loop whose time moves only when told: the host of the
// widget tester and of off-screen rendering.
class HeadlessHost final : public Host {
 public:
  HeadlessHost(Size windowSize, double scale);
  ~HeadlessHost() override;

  foundation::QueuedEventLoop& loop() override { return _loop; }
  foundation::ManualEventLoop& manualLoop() { return _loop; }
  foundation::VirtualClock& clock() { return _clock; }
  std::unique_ptr<HostWindow> createWindow(const WindowOptions& options,
                                           std::uint32_t viewId) override;
  // Runs what is ready now and draws the frames that are due, until nothing is left to do.
  int run(Binding& binding) override;

  // The size of the windows the tester opens.
  Size windowSize() const { return _windowSize; }
  double scale() const { return _scale; }

 private:
  foundation::VirtualClock _clock;
  foundation::ManualEventLoop _loop{_clock};
  Size _windowSize;
  double _scale;
};

// The in-memory window, readable by the tester.
class HeadlessWindow final : public HostWindow {
 public:
  HeadlessWindow(HeadlessHost& host, Size size);
  ~HeadlessWindow() override;
  void setTitle(const std::string& title) override { _title = title; }
  const std::string& title() const { return _title; }
  Size logicalSize() const override { return _size; }
  void resize(Size size, Size /*minimumSize*/) override { _size = size; }
  double scale() const override { return _host.scale(); }
  cairo_surface_t* frameSurface() override;
  void present(const std::vector<Rect>& deviceDamage) override {
    _presents.push_back(deviceDamage);
  }
  void setCursor(Cursor cursor) override { _cursor = cursor; }

  Cursor cursor() const { return _cursor; }
  // The rectangles of each present since the last call, in the order they were presented.
  std::vector<std::vector<Rect>> takePresents() { return std::exchange(_presents, {}); }

 private:
  HeadlessHost& _host;
  Size _size;
  std::string _title;
  CairoSurface _surface;
  Cursor _cursor = Cursor::arrow;
  std::vector<std::vector<Rect>> _presents;
};

}  // namespace toolkit::detail
