/*
 * Keeps the application's root widget and the overlay entries as layers of one stack. While
 * mounted, the state is registered as its window's overlay host, through which entries are
 * inserted, replaced and removed by id. Those calls change the entry map inside setState, so the
 * next build lays the layers out afresh.
 */
#include "widgets/overlay_root.h"

#include <map>
#include <string>
#include <string_view>

#include "framework/element.h"
#include "framework/window_view.h"
#include "toolkit/widgets/layout.h"

namespace toolkit::detail {
namespace {

constexpr std::string_view kEntryKeyPrefix = "overlay-";

class OverlayRootState final : public State<OverlayRoot>, public OverlayHost {
 public:
  WidgetPtr build(BuildContext&) override {
    const Position fill{.left = 0, .top = 0, .right = 0, .bottom = 0};
    std::vector<WidgetPtr> layers{make<Positioned>(fill, widget().child(), Key{"root"})};
    // The map iterates by ascending id, so a later insert lands above earlier ones.
    for (const auto& [id, entry] : _entries) {
      layers.push_back(
          make<Positioned>(fill, entry, Key{std::string(kEntryKeyPrefix) + std::to_string(id)}));
    }
    return make<Stack>(std::move(layers));
  }

  int insert(WidgetPtr entry) override {
    const int id = _nextId++;
    setState([&] { _entries.emplace(id, std::move(entry)); });
    return id;
  }
  void replace(int id, WidgetPtr entry) override {
    setState([&] { _entries[id] = std::move(entry); });
  }
  void remove(int id) override {
    // A removal that arrives after unmounting has no tree left to update.
    if (!mounted()) return;
    setState([&] { _entries.erase(id); });
  }

 protected:
  void initState() override { context().element().view().setOverlayHost(this); }
  void dispose() override { context().element().view().setOverlayHost(nullptr); }

 private:
  std::map<int, WidgetPtr> _entries;
  int _nextId = 1;
};

}  // namespace

bool isOverlayLayer(const Widget& widget) {
  // The root's layer is a Positioned too; just the key prefix tells them apart.
  return dynamic_cast<const Positioned*>(&widget) != nullptr && widget.key() &&
         widget.key()->value.starts_with(kEntryKeyPrefix);
}

std::unique_ptr<StateBase> OverlayRoot::createState() const {
  return std::make_unique<OverlayRootState>();
}

}  // namespace toolkit::detail
