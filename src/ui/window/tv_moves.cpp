/*
 * Keeps one process-wide hook and hands a list item's callbacks to it to build the item's move
 * buttons.
 */
#include "ui/window/tv_moves.h"

#include "ui/window/tv_base.h"

namespace zorel::ui {

TvMovesHook& tvMovesHook() {
  static TvMovesHook hook;
  return hook;
}

QWidget* tvMovesFor(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& listKey,
                    std::function<std::string()> name, std::function<std::pair<bool, bool>()> can,
                    std::function<void(bool up)> move) {
  // Calling an empty std::function throws, so the hook is tested first.
  if (!tvNative() || !tvMovesHook()) return nullptr;
  return tvMovesHook()(ui, p, parent, listKey, std::move(name), std::move(can), std::move(move));
}

}  // namespace zorel::ui
