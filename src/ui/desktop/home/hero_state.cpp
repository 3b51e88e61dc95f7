#include "ui/desktop/home/hero_state.h"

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

void Seer::show(UI& ui, QWidget* parent, const std::vector<std::pair<std::string, std::string>>& tests) {
  if (has_ && tests == last_ && w_) return;
  has_ = true;
  last_ = tests;
  delete w_.data();
  auto* w = new QWidget(parent);
  w->setObjectName("seer");
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  w->setGeometry(0, 0, 0, 0);
  w_ = w;
  for (const auto& [node, url] : tests) ui.seeOn(w, "home", node, url);
}

}  // namespace zorel::ui::home
