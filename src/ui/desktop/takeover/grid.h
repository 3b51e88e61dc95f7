// The look the takeover panel's list sections share: a clickable section heading with a
// one-line summary and small controls on its right, a rounded card of rows, and in each row a
// title with a subtitle, a fixed-width status column, a right-aligned column of small toolbar
// buttons and optional content under it. The widgets keep no state of their own; a value that
// may change is given as a function and followed reactively.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "ui/base/controls/widgets.h"
#include "ui/base/theme/palette.h"

class QBoxLayout;

namespace zorel::ui::takeover {

// A value that is either fixed or read from a function (re-read when what it reads changes).
template <class T>
class Live {
 public:
  Live(T v) : fixed_(std::move(v)) {}  // NOLINT: implicit on purpose
  template <class U = T, std::enable_if_t<std::is_same_v<U, std::string>, int> = 0>
  Live(const char* s) : fixed_(s) {}  // NOLINT
  template <class F, std::enable_if_t<std::is_invocable_r_v<T, F&> && !std::is_same_v<std::decay_t<F>, T>, int> = 0>
  Live(F fn) : fn_(std::move(fn)) {}  // NOLINT
  T operator()() const { return fn_ ? fn_() : fixed_; }
  bool fixed() const { return !fn_; }

 private:
  T fixed_{};
  std::function<T()> fn_;
};

// Adds child widgets to host (whose layout is given).
using Content = std::function<void(QWidget* host, QBoxLayout* into)>;

// One row of a rows card. Its top hairline shows only while first() is false, so rows are
// separated and the first has none. Without a click the row still takes clicks (and does
// nothing) with the arrow pointer. Object name "row"; the title and subtitle are "row-title"
// and "row-sub", the columns "row-status" and "row-actions", the unfolded part "row-below".
controls::Button* GridRow(QWidget* parent, const theme::Pal& p, Live<bool> first, const std::string& title,
                          const std::string& sub, const Content& status, const Content& actions,
                          const Content& below = nullptr, std::function<void()> click = nullptr);

// A section heading: the title as a kicker, the summary line cut to one line, the content on
// the right (never squeezed). A click anywhere on it runs click. The summary is "sec-summary".
controls::Button* SecHead(QWidget* parent, const theme::Pal& p, const std::string& title, Live<std::string> summary,
                          std::function<void()> click, const Content& right, Live<theme::Color> color);

// A link-looking word (ink, ink2 under the pointer) without an action: the caller connects one.
controls::Button* SecLink(QWidget* parent, const theme::Pal& p, Live<std::string> text);

// The rounded card the rows stand in.
controls::Box* RowsCard(QWidget* parent, const theme::Pal& p, const Content& children);

// A small toolbar button, 28 px high: the accent frame when primary, else the bordered one;
// while warn() holds, the warning colour's background and border (darker under the pointer
// and pressed) with white text, whatever the frame. No action: the caller connects one.
controls::Button* TbIn(QWidget* parent, const theme::Pal& p, Live<std::string> label, bool primary,
                       Live<bool> warn = false);

}  // namespace zorel::ui::takeover
