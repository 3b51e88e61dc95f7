// What the activity page's parts share: page.cpp builds the header, the connections and log
// tabs; detail.cpp the connection detail; devices.cpp the devices tab.
#pragma once

#include <QBoxLayout>
#include <QPainter>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/activity/state.h"

namespace zorel::ui::actpage {

using namespace activity;
using namespace controls;

std::string Tr(const char* zh, const char* en);
// The text (zh, en) in the current language with its printf directives filled from the
// arguments. The compiler checks both texts against the arguments; the catalogue's rows keep
// the directives of their Chinese text, so the other languages agree.
[[gnu::format(printf, 1, 3), gnu::format(printf, 2, 3)]] std::string Fmt(const char* zh, const char* en, ...);

// A dot of the given size: round, or with corners of radius (the skin's roundness applied by
// the caller) when one is given, so square skins draw it square.
class Dot : public QWidget {
 public:
  Dot(QWidget* parent, int size, ColorFn c, float radius = -1) : QWidget(parent), color_(std::move(c)), radius_(radius) {
    setFixedSize(size, size);
    kit::Watch(this, [this] {
      color_();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    if (width() > height() + 2) {  // a dot placed in a wider cell keeps its size
      int d = std::min(7, height());
      g.setRenderHint(QPainter::Antialiasing);
      g.setPen(Qt::NoPen);
      g.setBrush(Q(color_()));
      QRectF r(0, (height() - d) / 2.0, d, d);
      if (radius_ >= 0 && radius_ < d / 2.0) g.drawRoundedRect(r, radius_, radius_);
      else g.drawEllipse(r);
      return;
    }
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(Q(color_()));
    int d = std::min(width(), height());
    QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    if (radius_ >= 0 && radius_ < d / 2.0) g.drawRoundedRect(r, radius_, radius_);
    else g.drawEllipse(r);
  }

 private:
  ColorFn color_;
  float radius_;
};

// A tab's column, and its filter field bound to the text it filters by.
QVBoxLayout* TabColumn(QWidget* w, const char* name);

// The connection detail's facts, compared to skip a rebuild when nothing shown changed.
struct Detail {
  std::string id, status, host, app, device;
  bool imported = false;
  // The facts section: label and value, in order.
  std::vector<std::pair<std::string, std::string>> rows;
  int related = 0;                // log lines naming its host (failed and blocked ones)
  std::vector<uint64_t> lines;    // the last five of them
  Conn conn;
  Logs logs;
  // The routing section: the rule with where it lives, the chain line, the exit and the error.
  std::string rule, route, routeName;
  RuleAt at;
  std::vector<std::string> chain;
  std::string exit, error;
  bool showError = false;
  // The traffic line: kept current in place, so it is not compared.
  std::string traffic;
  bool operator==(const Detail& o) const {
    return id == o.id && status == o.status && host == o.host && app == o.app && device == o.device &&
           imported == o.imported && rows == o.rows && related == o.related && lines == o.lines && rule == o.rule &&
           route == o.route && routeName == o.routeName && at == o.at && chain == o.chain && exit == o.exit &&
           error == o.error && showError == o.showError;
  }
};

// One log line: its level tag and its text.
QWidget* LogLineRow(const Pal& p, const LogLine& line, QWidget* parent, int vpad = 2);
// Gives a row made by LogLineRow another line.
void SetLogLine(QWidget* row, const LogLine& line);
QWidget* DetailPane(UI& ui, const Pal& p, const Detail& d, QWidget* parent);
// The facts of the polled connection id (none: an empty detail).
Detail DetailOf(UI& ui, const std::string& id);
// "Clear filter", shown while filtered() holds.
QWidget* ClearFilter(QWidget* parent, const Pal& p, const std::string& key, std::function<bool()> filtered,
                     std::function<void()> clear);
QWidget* DevicesTab(UI& ui, const Pal& p, QWidget* parent);

}  // namespace zorel::ui::actpage
