#pragma once

// One window's link to readers on Windows: answers WM_GETOBJECT with the window's UI Automation
// provider (kRootObjectId) or its MSAA object (OBJID_CLIENT), and from the first such question on
// tells readers what changes in the window: focus, names, values, states and children, as
// UI Automation events (when a client listens) and as WinEvents (NotifyWinEvent), which MSAA
// readers hook.

#include <optional>

#include "accessibility/uia/node_reference.h"

namespace toolkit::detail::uia {

class WindowPublisher final : public SemanticsListener {
 public:
  WindowPublisher(NodeReference window, WindowView& view)
      : _window(std::move(window)), _view(&view) {}
  ~WindowPublisher() override;
  WindowPublisher(const WindowPublisher&) = delete;
  WindowPublisher& operator=(const WindowPublisher&) = delete;

  // The answer to WM_GETOBJECT; nullopt for what the window's default procedure answers.
  std::optional<LRESULT> answerGetObject(WPARAM flags, LPARAM objectId);
  // The window is being destroyed: UI Automation lets go of its providers.
  void windowDestroyed();

  // SemanticsListener
  void childrenChanged(SemanticsId parent, const std::vector<SemanticsId>& added,
                       const std::vector<SemanticsId>& removed) override;
  void nodeRemoved(SemanticsId node) override;
  void nameChanged(SemanticsId node) override;
  void valueChanged(SemanticsId node) override;
  void statesChanged(SemanticsId node, const SemanticsStates& before,
                     const SemanticsStates& now) override;
  void focusMoved(std::optional<SemanticsId> from, std::optional<SemanticsId> to) override;

 private:
  void startListening();
  void winEvent(DWORD event, SemanticsId node) const;
  // Whether UI Automation events are worth raising: a client listens for some.
  bool automationClientsListening() const;
  void raisePropertyChanged(SemanticsId node, PROPERTYID property, VARIANT now) const;

  NodeReference _window;
  WindowView* _view;  // null once the window's tree has gone
  bool _listening = false;
  bool _providerReturned = false;
};

}  // namespace toolkit::detail::uia
