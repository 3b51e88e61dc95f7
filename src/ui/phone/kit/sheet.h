// The bottom sheet of the phone layout: a panel that rises from the bottom of the window over
// a dimmed backdrop to one resting height (its detent, a fraction of the window height),
// with a grabber strip, an optional title and subtitle, and a scrolling body. It shows while
// its open signal is true; dragging it down, a click on the backdrop or Escape dismiss it,
// which sets the signal false.
//
// It belongs to the widget that made it (it ends with it) but covers the whole window: it is
// a child of that widget's window, taken there when it opens and following its size.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "ui/phone/kit/phonekit.h"

class QScrollArea;
class QVariantAnimation;

namespace zorel::ui::phonekit {

class Sheet : public QWidget {
 public:
  Sheet(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, TextFn title, TextFn sub,
        std::function<float(float)> contentH, SheetBody body);
  ~Sheet() override;

  // The resting height as a fraction of the window height, and the body's measured height.
  float detent() const { return detent_; }
  float measured() const { return measured_; }
  // Shown, or on its way in.
  bool showing() const { return showing_; }
  // 0 (down, hidden) to 1 (at its detent).
  double progress() const { return t_; }
  QWidget* panel() const;
  QWidget* backdrop() const;
  QScrollArea* scroller() const;
  // The body's box (null while the sheet is closed and its body is gone).
  QWidget* bodyBox() const { return measure_; }
  // The user dismissed it: the open signal becomes false.
  void dismiss();
  // Height of the grabber strip at the panel's top.
  static constexpr int kGrab = 28;
  // A sheet with a resting-height rule of its own: given the window's width and height, the
  // detent, worked out at each opening in place of the shared rule over the content height.
  std::function<float(float W, float H)> detentOf;
  // The resting height is worked out again whenever the window's size changes while the sheet
  // shows (not only at its opening).
  bool refit = false;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  friend class Panel;
  float evaluate(bool open);
  float compute();
  void opened();
  void closed();
  void place();
  void slide(double to, int ms, std::function<void()> done);
  void buildBody();
  void dropBody();
  void dragBy(double dy);
  void dragEnd();
  QWidget* top() const;

  UI& ui_;
  QPointer<QWidget> host_;
  Pal pal_;
  kit::Signal<bool>* open_;
  TextFn title_, sub_;
  std::function<float(float)> contentH_;
  SheetBody body_;
  float measured_ = 0, detent_ = 0;
  bool wasOpen_ = false;
  bool showing_ = false;
  bool pending_ = false;  // asked open while its host was not on screen
  double t_ = 0;
  double drag_ = 0;
  int gen_ = 0;
  QWidget* backdrop_ = nullptr;
  QWidget* panel_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* measure_ = nullptr;
  QPointer<QWidget> watched_;
  QPointer<QVariantAnimation> anim_;
  QPointer<QObject> esc_;
  QPointer<QWidget> focusBefore_;
};

}  // namespace zorel::ui::phonekit
