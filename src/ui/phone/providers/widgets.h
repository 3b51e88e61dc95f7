// Small painted pieces of the phone providers pages: the refresh and copy icons, the node-state
// strip, the usage bar and the add dock's field box.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QLayout>

#include "ui/base/controls/widgets.h"
#include "ui/desktop/providers/model.h"
#include "ui/desktop/providers/refresh_icon.h"

namespace zorel::ui {

// Two overlapping rounded squares: the copy icon (24-unit view box), size x size.
class CopyIcon : public QWidget {
 public:
  CopyIcon(QWidget* parent, int size, controls::ColorFn color);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  controls::ColorFn color_;
};

// The node-state strip: good, slow, bad and untested shares of a 3-px bar (empty while
// disabled).
class ProvStrip : public QWidget {
 public:
  ProvStrip(QWidget* parent, const theme::Pal& p, std::function<std::pair<providers::Count, bool>()> counts);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  theme::Pal pal_;
  std::function<std::pair<providers::Count, bool>()> counts_;
  std::pair<providers::Count, bool> now_;
};

// The usage bar: 4 px, paper2 track, the share left filled in ink2 (warn below 10 %); hidden
// while there is no share.
class UsageBar : public QWidget {
 public:
  UsageBar(QWidget* parent, const theme::Pal& p, std::function<std::optional<float>()> left);
  std::optional<float> left() const { return now_; }
  theme::Color fill() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  theme::Pal pal_;
  std::function<std::optional<float>()> left_;
  std::optional<float> now_;
};

// The dock's field: a text area of 1 to 4 lines in a card box, its border ink while focused.
class DockField : public QWidget {
 public:
  DockField(QWidget* parent, const theme::Pal& p, kit::Signal<std::string>* text);
  controls::Area* area = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void fit();
  theme::Pal pal_;
  bool focused_ = false;
};

}  // namespace zorel::ui

namespace zorel::ui {

// A pill's touch target is 44 px high; its capsule is drawn 36 high, centred, in the button's
// look (fill, border and its width, radius), and its focus ring follows the capsule.
class ProvPillTarget : public controls::Button {
 public:
  using controls::Button::Button;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The text with its first "%s" or "%d" replaced by v.
std::string provFill(std::string f, const std::string& v);

}  // namespace zorel::ui
