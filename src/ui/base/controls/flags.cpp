/*
 * Turns flag emoji into country codes and draws them as round flags, falling back to a dashed ring
 * when no flag is given and to the code's letters when no picture loads. The badge widget and the
 * painter functions both go through CountryCode and then FlagSVG, which keeps one process-wide
 * cache of parsed pictures. The place helpers build on this: they put a node's badge beside its
 * content and word its city, exit network and location source.
 */
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <memory>

#include <QHBoxLayout>

#include "base/format.h"
#include "geo/geo.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui::controls {

namespace {

// Parsed flags by country code (upper case); an entry without a renderer means "none".
struct FlagCache {
  QMutex mu;
  QHash<QString, std::shared_ptr<QSvgRenderer>> map;
};
FlagCache& Flags() {
  static FlagCache c;
  return c;
}

// The lock is let go while the file is read and parsed, so a slow load does not hold up other
// lookups. Two threads may then load the same code; the later insert replaces the earlier entry,
// whose holders keep it alive through their shared_ptr. A missing or invalid file is stored as
// null and not tried again.
std::shared_ptr<QSvgRenderer> FlagSVG(const std::string& code) {
  QString key = QS(code);
  auto& c = Flags();
  {
    QMutexLocker lock(&c.mu);
    if (auto it = c.map.find(key); it != c.map.end()) return *it;
  }
  std::shared_ptr<QSvgRenderer> r;
  QFile f(":/flags/" + key.toLower() + ".svg");
  if (!code.empty() && f.open(QIODevice::ReadOnly)) {
    auto svg = std::make_shared<QSvgRenderer>(f.readAll());
    if (svg->isValid()) r = svg;
  }
  QMutexLocker lock(&c.mu);
  c.map.insert(key, r);
  return r;
}

class Badge : public QWidget {
 public:
  Badge(QWidget* parent, const Pal& p, const std::string& flag, int size)
      : QWidget(parent), p_(p), empty_(flag.empty()), code_(CountryCode(flag)), svg_(FlagSVG(code_)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF box(rect());
    double r = box.width() / 2;
    // The test is on the flag text, not on the code: text without flag letters gives an empty code
    // and so a plain disc, not the dashed ring.
    if (empty_) {
      QPen pen(Q(p_.faint), 1);
      pen.setDashPattern({2, 2});
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(box.center(), r - 0.5, r - 0.5);
      return;
    }
    if (svg_) {
      // The files are round; the renderer ignores their clip, so the painter cuts the circle.
      p.save();
      QPainterPath round;
      round.addEllipse(box);
      p.setClipPath(round);
      svg_->render(&p, box);
      p.restore();
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(Q(p_.hair2));
      p.drawRoundedRect(box, r, r);
      QFont f = MakeFont(p_, {0.4 * box.width(), 700});
      f.setPixelSize(std::max(1, static_cast<int>(0.4 * box.width())));
      p.setFont(f);
      p.setPen(Q(p_.ink2));
      p.drawText(box, Qt::AlignCenter, QS(code_));
    }
    p.setPen(QPen(Q(theme::Alpha(p_.ink, 0.12)), 0.75));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.375, 0.375, -0.375, -0.375), r, r);
  }

 private:
  Pal p_;
  bool empty_;
  // Has to stay declared before svg_: members are initialised in the order of declaration, and
  // svg_ is loaded from this code.
  std::string code_;
  std::shared_ptr<QSvgRenderer> svg_;
};

}  // namespace

// Each regional indicator gives one letter by its last byte: A9 is 3 past A6, so D, and AA is 4
// past, so E, which makes the German flag "DE". Other characters are skipped, and several flags
// run together into one longer string.
std::string CountryCode(const std::string& flag) {
  std::string out;
  for (size_t i = 0; i < flag.size();) {
    auto c = static_cast<unsigned char>(flag[i]);
    // U+1F1E6..U+1F1FF are F0 9F 87 A6..BF in UTF-8.
    if (c == 0xF0 && i + 3 < flag.size() && static_cast<unsigned char>(flag[i + 1]) == 0x9F &&
        static_cast<unsigned char>(flag[i + 2]) == 0x87) {
      auto last = static_cast<unsigned char>(flag[i + 3]);
      if (last >= 0xA6 && last <= 0xBF) out += static_cast<char>('A' + (last - 0xA6));
      i += 4;
      continue;
    }
    // The lead byte tells how many bytes to skip: 0xE4 >> 4 is 14, so 3. A stray continuation byte
    // counts as 1, so the loop moves on whatever the input.
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    i += n;
  }
  return out;
}

bool HasFlag(const std::string& code) { return FlagSVG(code) != nullptr; }

bool PaintFlag(QPainter& painter, const QRectF& rect, const std::string& code) {
  auto svg = FlagSVG(code);
  if (!svg) return false;
  painter.save();
  QPainterPath round;
  round.addEllipse(rect);
  // IntersectClip keeps the caller's own clip in force; the default operation would replace it,
  // and the flag could paint outside it.
  painter.setClipPath(round, Qt::IntersectClip);
  svg->render(&painter, rect);
  painter.restore();
  return true;
}

void PaintFlagBadge(QPainter& g, const Pal& p, const QRectF& box, const std::string& flag) {
  g.save();
  g.setRenderHint(QPainter::Antialiasing);
  double r = box.width() / 2;
  if (flag.empty()) {
    QPen pen(Q(p.faint), 1);
    pen.setDashPattern({2, 2});
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    g.drawEllipse(box.center(), r - 0.5, r - 0.5);
    g.restore();
    return;
  }
  std::string code = CountryCode(flag);
  if (!PaintFlag(g, box, code)) {
    g.setPen(Qt::NoPen);
    g.setBrush(Q(p.hair2));
    g.drawRoundedRect(box, r, r);
    QFont f = MakeFont(p, {0.4 * box.width(), 700});
    f.setPixelSize(std::max(1, static_cast<int>(0.4 * box.width())));
    g.setFont(f);
    g.setPen(Q(p.ink2));
    g.drawText(box, Qt::AlignCenter, QS(code));
  }
  g.setPen(QPen(Q(theme::Alpha(p.ink, 0.12)), 0.75));
  g.setBrush(Qt::NoBrush);
  g.drawRoundedRect(box.adjusted(0.375, 0.375, -0.375, -0.375), r, r);
  g.restore();
}

QWidget* FlagBadge(QWidget* parent, const Pal& p, const std::string& flag, int size) {
  return new Badge(parent, p, flag, size);
}

// ---- places ----

std::string NodeFlag(const app::NodeView& n) { return n.Where->Place ? n.Where->Place->Flag : std::string(); }

QWidget* Flagged(QWidget* parent, const Pal& p, const std::function<QWidget*(QWidget*)>& content, int size,
                 const app::NodeView& n) {
  auto* row = new QWidget(parent);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  // Gap and badge scale with size: 20 gives a gap of 6.8, rounded to 7, and a 16-px badge.
  l->setSpacing(static_cast<int>(RoundHalfAway(0.34f * static_cast<float>(size))));
  // Qt's boxes have no baseline: the badge sits on the text's middle.
  l->addWidget(FlagBadge(row, p, NodeFlag(n), static_cast<int>(RoundHalfAway(0.8f * static_cast<float>(size)))), 0,
               Qt::AlignVCenter);
  if (QWidget* c = content ? content(row) : nullptr) l->addWidget(c, 1, Qt::AlignVCenter);
  row->setObjectName("flagged");
  return row;
}

std::string PlaceName(const app::NodeView& n) {
  if (!n.Where->Place) {
    if (n.Where->Source == "locating") return std::string(i18n::T("定位中", "Locating"));
    return std::string(i18n::T("位置未知", "Unknown location"));
  }
  return geo::Display(n.Where->Place->City, i18n::Lang());
}

std::string ExitNet(const app::Located& l) {
  if (l.IP.empty()) return {};
  // Org is shown only beside a known ASN: 64500 with Org "Example" adds " · AS64500 Example" to
  // the IP, while 0 leaves the IP alone.
  if (l.ASN == 0) return l.IP;
  std::string out = l.IP + Sprintf(" · AS%d", static_cast<long long>(l.ASN));
  if (!l.Org.empty()) out += " " + l.Org;
  return out;
}

LocFace LocTagFace(const Pal& p, const std::string& source) {
  if (source == "probe") return {std::string(i18n::T("实测", "Measured")), p.good};
  if (source == "name") return {std::string(i18n::T("按名称", "By name")), p.mute};
  if (source == "locating") return {std::string(i18n::T("定位中", "Locating")), p.warn};
  // Any other source, the empty string included, ends up here.
  return {std::string(i18n::T("未知", "Unknown")), p.warn};
}

QWidget* LocTag(QWidget* parent, const Pal& p, const std::string& source) {
  LocFace f = LocTagFace(p, source);
  QWidget* t = Tag(parent, p, f.text, f.color);
  t->setObjectName("loc-tag");
  return t;
}

}  // namespace zorel::ui::controls
