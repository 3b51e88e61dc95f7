#include "ui/pages/home/hero_state.h"

namespace zorel::ui::home {

HeroUI& heroOf(UI& ui) {
  // Keyed by the root; an entry whose root is gone is made again for a new root at its address.
  struct Held {
    std::weak_ptr<UI> root;
    std::unique_ptr<HeroUI> state;
  };
  static std::map<const UI*, Held> held;
  for (auto it = held.begin(); it != held.end();) {
    if (it->first != &ui && it->second.root.expired()) it = held.erase(it);
    else ++it;
  }
  Held& h = held[&ui];
  std::weak_ptr<UI> self = ui.weak_from_this();
  bool stale = !h.state || (h.root.expired() && !self.expired());
  if (stale) {
    h.state = std::make_unique<HeroUI>();
    h.root = self;
  }
  return *h.state;
}

}  // namespace zorel::ui::home
