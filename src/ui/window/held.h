#pragma once

#include <map>
#include <memory>

#include "ui/window/ui.h"

namespace zorel::ui {

// A screen's state kept for each window root, for screens whose state is not a member of UI.
// Keyed by the root's address; an entry whose root has ended is dropped, and a new root made
// at an ended one's address starts with a state of its own. GUI thread only.
template <class T>
T& HeldFor(UI& ui) {
  struct Held {
    std::weak_ptr<UI> root;
    std::unique_ptr<T> state;
  };
  static std::map<const UI*, Held> held;
  for (auto it = held.begin(); it != held.end();) {
    if (it->first != &ui && it->second.root.expired()) it = held.erase(it);
    else ++it;
  }
  Held& h = held[&ui];
  std::weak_ptr<UI> self = ui.weak_from_this();
  if (!h.state || (h.root.expired() && !self.expired())) {
    h.state = std::make_unique<T>();
    h.root = self;
  }
  return *h.state;
}

}  // namespace zorel::ui
