// Segmented controls over any value type: the choice is an index into the options, and the
// typed form maps a signal of any comparable value onto it (the string form in widgets.h is
// that form over strings).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/base/controls/widgets.h"

namespace zorel::ui::controls {

// A segmented control of count segments (taken once); label(i) is read reactively; the
// segment whose index selected() gives is marked chosen; a click calls choose(i).
QWidget* SegmentedBy(QWidget* parent, const Pal& p, int count, std::function<std::string(int)> label,
                     std::function<int()> selected, std::function<void(int)> choose, float height = 32);

// What a caller may change in a segmented control; the defaults are the plain control above.
struct SegOptions {
  // Element key of segment i; "segment-" and the index when not given.
  std::function<std::string(int)> key;
  // The segments share the track's width evenly (grown from a zero basis, no minimum), the
  // track shrinks with its row, and a caption too long for its segment is cut with "…".
  bool fill = false;
  // Side padding of a segment.
  int pad = 10;
  // Whether segment i takes clicks and its tooltip; both read once, when it is built.
  std::function<bool(int)> enabled;
  std::function<std::string(int)> tip;
};
QWidget* SegmentedBy(QWidget* parent, const Pal& p, int count, std::function<std::string(int)> label,
                     std::function<int()> selected, std::function<void(int)> choose, float height,
                     const SegOptions& opts);

// A segmented control over an index signal, 28 px high; the labels follow labels() (their
// number is taken once).
QWidget* ActSeg(QWidget* parent, const Pal& p, kit::Signal<int>* index, std::function<std::vector<std::string>()> labels);
QWidget* ActSeg(QWidget* parent, const Pal& p, kit::Signal<int>* index, const std::vector<std::string>& labels);


template <class T>
struct Option {
  T value;
  std::string label;
};

namespace detail {
template <class T>
int IndexOf(const std::vector<Option<T>>& opts, const T& v) {
  for (size_t i = 0; i < opts.size(); ++i)
    if (opts[i].value == v) return static_cast<int>(i);
  return -1;
}
}  // namespace detail

template <class T>
QWidget* SegmentedOf(QWidget* parent, const Pal& p, kit::Signal<T>* value, std::vector<Option<T>> options,
                     float height = 32) {
  auto opts = std::make_shared<std::vector<Option<T>>>(std::move(options));
  return SegmentedBy(
      parent, p, static_cast<int>(opts->size()), [opts](int i) { return (*opts)[i].label; },
      [value, opts] { return detail::IndexOf(*opts, value->Get()); }, [value, opts](int i) { value->Set((*opts)[i].value); },
      height);
}

}  // namespace zorel::ui::controls
