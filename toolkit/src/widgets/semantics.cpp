#include "toolkit/widgets/semantics.h"

#include "framework/element.h"
#include "framework/window_view.h"

namespace toolkit {
namespace {

// Registers the node with its window's semantics for as long as it is mounted, and reports each
// new description so that only what changed is published again.
class SemanticsState final : public State<Semantics> {
 public:
  WidgetPtr build(BuildContext&) override { return widget().child(); }

 protected:
  void initState() override { _node = owner().add(context().element()); }
  void didUpdateWidget(const Widget&) override { owner().changed(_node); }
  void dispose() override { owner().remove(_node); }

 private:
  detail::SemanticsOwner& owner() const { return context().element().view().semantics(); }

  detail::SemanticsId _node = detail::kWindowNode;
};

}  // namespace

std::unique_ptr<StateBase> Semantics::createState() const {
  return std::make_unique<SemanticsState>();
}

const char* roleName(SemanticsRole role) {
  switch (role) {
    case SemanticsRole::label:
      return "label";
    case SemanticsRole::heading:
      return "heading";
    case SemanticsRole::pushButton:
      return "push button";
    case SemanticsRole::progressBar:
      return "progress bar";
    case SemanticsRole::dialog:
      return "dialog";
  }
  return "unknown";
}

}  // namespace toolkit
