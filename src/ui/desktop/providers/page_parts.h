// What the providers page's parts share: the page builds the add bar, the dialogs and the empty
// state; side.cpp the side list, detail.cpp the open provider's pane. The narrow-window list
// shows the same empty state.
#pragma once

#include <QMargins>
#include <QPainter>
#include <QWidget>

#include <cstdint>
#include <string>

#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/providers/model.h"
#include "ui/window/ui.h"

namespace zorel::ui::providers {

// f with its "%s" and "%d" directives replaced in order by vs (those past the last value
// stay), in one pass: a value put in (a name a user chose) is never read as a directive.
std::string FillInPage(std::string_view f, const std::vector<std::string>& vs);
// f with its first "%s" or "%d" replaced by v.
std::string FillInPage(std::string_view f, const std::string& v);
// The UI clock in Unix seconds.
int64_t NowSecsInPage();

// A painted dot of a colour read reactively.
class Dot : public QWidget {
 public:
  Dot(QWidget* parent, int size, float radius, controls::ColorFn color) : QWidget(parent), radius_(radius), color_(std::move(color)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::Watch(this, [this] {
      now_ = color_();
      update();
    });
  }
  Color color() const { return now_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(controls::Q(now_));
    g.drawRoundedRect(QRectF(rect()), radius_, radius_);
  }

 private:
  float radius_;
  controls::ColorFn color_;
  Color now_{};
};

// The empty state while there is no provider: the title, the hint and the three kinds of source
// with an example each (on the TV, the receiving side's own), pad round it.
QWidget* Empty(UI& ui, const Pal& p, QWidget* parent, QMargins pad);
// The side list: "Update all", the entries in their order, drag to reorder.
QWidget* Side(UI& ui, const Pal& p, QWidget* parent);
// The open provider's pane: its header, actions, lines and node table.
QWidget* Detail(UI& ui, const Pal& p, const ProviderView& pv, QWidget* parent);

}  // namespace zorel::ui::providers
