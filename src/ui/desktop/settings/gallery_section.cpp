// The Downloaded skins block of Appearance, with its installed rows, and the gallery dialog
// with one card per pack of the signed index.
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/settings/gallery.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/sections.h"
#include "ui/desktop/settings/window.h"
#include "ui/base/theme/color.h"
#include "ui/window/tv_base.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

using namespace controls;
using skingallery::Entry;
using skingallery::Pack;
using theme::Pal;

namespace {


// The gallery's cards in rows that wrap to the width there is: as many 200-px cards a row as
// fit (at least one), 12 apart; its height is what the rows need, so the list scrolls to all.
class CardFlow : public QWidget {
 public:
  static constexpr int kGap = 12;
  void add(QWidget* card) {
    cards_.push_back(card);
    card->show();
    place();
  }
  int count() const { return static_cast<int>(cards_.size()); }
  int columns() const { return columns_; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    place();
  }

 private:
  void place() {
    int w = std::max(1, width());
    std::erase_if(cards_, [](const QPointer<QWidget>& c) { return !c; });
    int cardW = cards_.empty() ? 200 : std::max(1, cards_.front()->width());
    columns_ = std::max(1, (w + kGap) / (cardW + kGap));
    int y = 0, rowH = 0;
    for (size_t i = 0; i < cards_.size(); ++i) {
      int c = static_cast<int>(i) % columns_;
      if (c == 0 && i > 0) {
        y += rowH + kGap;
        rowH = 0;
      }
      QWidget* card = cards_[i];
      int h = card->hasHeightForWidth() ? card->heightForWidth(card->width()) : card->sizeHint().height();
      card->setGeometry(c * (cardW + kGap), y, cardW, h);
      rowH = std::max(rowH, h);
    }
    int total = cards_.empty() ? 0 : y + rowH;
    if (minimumHeight() != total) {
      setMinimumHeight(total);
      // The dialog's height follows what its list needs (up to its cap): tell it to fit again.
      if (QWidget* d = window(); d && d != this) QCoreApplication::postEvent(d, new QEvent(QEvent::LayoutRequest));
    }
  }
  std::vector<QPointer<QWidget>> cards_;
  int columns_ = 1;
};

std::string SectionLang() { return std::string(i18n::Lang()); }

// The index's newer versions of the installed packs (developer folders have none), worked out
// from the packs read once per change of the folder, so a row asks nothing of the disk.
std::optional<Entry> UpdateFor(skingallery::Store& store, const skingallery::Index& idx, const std::string& id) {
  const auto& packs = InstalledPacks(store);
  auto it = packs.find(id);
  if (it == packs.end() || it->second.Dev) return std::nullopt;
  std::vector<skingallery::Update> ups;
  for (const auto& e : idx.Packs)
    if (e.ID == id && skingallery::Compare(e.Version, it->second.meta.Version) == 1) ups.push_back({it->second, e});
  return GalleryUpdateOf(ups, id);
}

theme::Color AccentOf(const Pal& p, const std::string& accent) {
  if (accent.empty()) return p.accent;
  auto c = theme::ParseHex(theme::AccentHex(accent, p.dark));
  return c ? *c : p.accent;
}

// Keeps w on the accessibility bus: a name beginning with "skin-" otherwise reads there as a
// skin's decorative layer, which is left out.
QWidget* Listed(QWidget* w) {
  SetA11y(w, A11y::Auto);
  return w;
}

Text* Line(QWidget* parent, const Pal& p, const std::string& text, FontSpec f, theme::Color c, const char* key = nullptr) {
  auto* t = MakeText(parent, p, text, f, Fixed(c));
  t->setAccessible(text);
  if (key) Listed(t)->setObjectName(key);
  return t;
}

Button* Keyed(Button* b, const std::string& key, const std::string& label) {
  b->setObjectName(QS(key));
  b->setAccessibleName(QS(label));
  return b;
}

// A button of the skins' rows keyed key: the settings window's (variant and height as
// MakeButton takes them), or the TV's pill where the TV builds the row.
Button* SkinRowBtn(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& label, int variant,
                   float height, std::function<void()> run) {
  // Both danger variants (outlined 2, filled 3) are the TV's danger pill.
  TvTone tone = variant == 2 || variant == 3 ? TvTone::Danger : TvTone::Plain;
  if (Button* b = tvRowButton(ui, parent, p, key, label, nullptr, run, tone))
    return b;
  auto* b = Keyed(MakeButton(parent, p, label, variant, height), key, label);
  QObject::connect(b, &QAbstractButton::clicked, b, std::move(run));
  return b;
}

// The remove (or revert) button of one id, or its confirmation pair while that id waits.
QWidget* RemoveButtons(UI& ui, QWidget* parent, const Pal& p, bool builtin, const std::string& id, const std::string& key) {
  UI* u = &ui;
  return kit::Rebuild<bool>(parent, [id] { return SkinGallery().st.Get().confirm == id; }, tvInRowScope([u, p, builtin, id, key](QWidget* in) -> QWidget* {
    auto* w = new QWidget(in);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    bool confirming = kit::Untracked([&] { return SkinGallery().st.Get().confirm == id; });
    if (!confirming) {
      std::string label = builtin ? Tr("还原内置", "Revert to built-in") : Tr("删除", "Remove");
      l->addWidget(SkinRowBtn(*u, w, p, key, label, 0, 28, [id, w] { AskRemoveOn(w->window(), id); }));
      return w;
    }
    std::string cancel = Tr("取消", "Cancel");
    l->addWidget(SkinRowBtn(*u, w, p, key + "-cancel", cancel, 0, 28,
                            [] { SkinGallery().update([](GalleryState& s) { s.confirm.clear(); }); }));
    std::string sure = builtin ? Tr("确认还原", "Confirm revert") : Tr("确认删除", "Confirm remove");
    l->addWidget(SkinRowBtn(*u, w, p, key + "-confirm", sure, 3, 32, [u, id] {
      SkinGallery().update([](GalleryState& s) { s.confirm.clear(); });
      RemoveSkin(*u, id);
    }));
    return w;
  }));
}

struct RowState {
  std::string busy, devErr;
  bool confirm = false, on = false;
  std::string update;
  bool operator==(const RowState&) const = default;
};

QWidget* InstalledRow(UI& ui, std::shared_ptr<skingallery::Store> store, const Pack& pack, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  auto* outer = new QWidget(parent);
  outer->setObjectName(QS("installed-" + pack.meta.ID));
  auto* ol = new QVBoxLayout(outer);
  ol->setContentsMargins(0, 0, 0, 0);
  ol->setSpacing(0);
  auto* row = new QWidget(outer);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 6, 0, 6);
  l->setSpacing(8);
  auto* dot = new Box(row);
  dot->setFixedSize(12, 12);
  dot->look.fill = Fixed(AccentOf(p, pack.meta.Accent));
  dot->look.radius = 6;
  l->addWidget(dot);
  std::string name = pack.Name(SectionLang()).empty() ? pack.meta.ID : pack.Name(SectionLang());
  auto* n = Line(row, p, name, {tvSized(13, tvOptScale.control), 600}, p.ink);
  kit::SetTip(n, name);
  l->addWidget(n);
  l->addWidget(Line(row, p, "v" + pack.meta.Version, {tvSized(11, tvOptScale.desc), 400}, p.mute));
  if (pack.Dev) l->addWidget(Tag(row, p, Tr("开发中", "In development"), p.ink2));
  std::string id = pack.meta.ID, version = pack.meta.Version;
  bool dev = pack.Dev, builtin = store->IsBuiltin(id);
  auto state = [u, store, id, dev] {
    const GalleryState& s = SkinGallery().st.Get();
    RowState r;
    if (auto it = s.busy.find(id); it != s.busy.end()) r.busy = it->second;
    if (auto it = s.devErr.find(id); it != s.devErr.end()) r.devErr = it->second;
    r.confirm = s.confirm == id;
    r.on = u->shownSettings().Skin == id;
    // This runs on the GUI thread for every row at every change of the gallery: no disk.
    if (!dev && s.idx)
      if (auto e = UpdateFor(*store, *s.idx, id)) r.update = e->Version;
    return r;
  };
  auto* part = kit::Rebuild<RowState>(row, state, tvInRowScope([u, store, p, id, name, version, dev, builtin, state](QWidget* in) -> QWidget* {
    RowState r = kit::Untracked(state);
    auto* w = new QWidget(in);
    auto* wl = new QHBoxLayout(w);
    wl->setContentsMargins(0, 0, 0, 0);
    wl->setSpacing(8);
    if (!r.devErr.empty()) {
      auto* e = Line(w, p, r.devErr, {11, 400}, p.signal, "dev-error");
      e->setMinimumWidth(0);
      kit::SetTip(e, r.devErr);
      wl->addWidget(e, 1);
    }
    if (r.confirm && !dev) {
      std::string why = RemoveText(builtin, name, version);
      auto* t = Line(w, p, why, {12, 400}, p.signal, "remove-text");
      t->setMinimumWidth(0);
      kit::SetTip(t, why);
      wl->addWidget(t, 1);
    } else {
      wl->addStretch(1);
    }
    if (r.busy == "remove" || r.busy == "install") {
      wl->addWidget(Line(w, p, r.busy == "remove" ? Tr("正在删除…", "Removing…") : Tr("正在更新…", "Updating…"), {12, 400}, p.mute));
      return w;
    }
    if (!r.update.empty()) {
      std::optional<Entry> e;
      kit::Untracked([&] {
        const GalleryState& s = SkinGallery().st.Get();
        if (s.idx) e = UpdateFor(*store, *s.idx, id);
      });
      if (e && !store->Installable(*e)) {
        wl->addWidget(Line(w, p, Sprintf(i18n::T("%s 需要 Zorel %s", "%s needs Zorel %s"), e->Version, e->MinApp), {11, 400}, p.mute));
      } else if (e) {
        std::string label = Sprintf(i18n::T("更新到 %s", "Update to %s"), e->Version);
        Entry entry = *e;
        wl->addWidget(SkinRowBtn(*u, w, p, "update-" + id, label, 0, 28, [u, entry] { InstallSkin(*u, false, entry); }));
      }
    }
    if (r.on) {
      wl->addWidget(Line(w, p, Tr("使用中", "In use"), {12, 600}, p.ink2));
    } else {
      bool usable = false;
      for (const auto& s : theme::Skins()) usable = usable || s.id == id;
      if (usable) {
        std::string label = Tr("使用", "Use");
        wl->addWidget(SkinRowBtn(*u, w, p, "use-" + id, label, 0, 28, [u, id] {
          std::string accent;
          for (const auto& s : theme::Skins())
            if (s.id == id) accent = s.accent;
          SetOpt(*u, "skin", [id, accent](settings::Settings& st) {
            st.Skin = id;
            st.Accent = accent;
          });
        }));
      }
    }
    if (dev) {
      std::string label = Tr("停止载入", "Unload");
      wl->addWidget(SkinRowBtn(*u, w, p, "unload-" + id, label, 0, 28, [u, id] { RemoveSkin(*u, id); }));
    } else {
      wl->addWidget(RemoveButtons(*u, w, p, builtin, id, "remove-" + id));
    }
    return w;
  }));
  l->addWidget(part, 1);
  ol->addWidget(row);
  // The hair line along the bottom.
  auto* line = new Box(outer);
  line->setFixedHeight(1);
  line->look.fill = Fixed(p.hair2);
  ol->addWidget(line);
  return outer;
}

// A preview that has arrived, or the placeholder in the pack's accent.
class PreviewBox : public QWidget {
 public:
  PreviewBox(QWidget* parent, const Pal& p, theme::Color accent, std::string name, std::function<std::shared_ptr<const QImage>()> image)
      : QWidget(parent), p_(p), accent_(accent), name_(std::move(name)), image_(std::move(image)) {
    setFixedSize(186, 118);
    kit::Watch(this, [this] {
      img_ = image_ ? image_() : nullptr;
      setProperty("hasImage", img_ != nullptr);
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    float r = p_.r(7);
    clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    QColor fill = Q(accent_);
    fill.setAlphaF(fill.alphaF() * 0.18);
    g.fillPath(clip, fill);
    g.setClipPath(clip);
    if (img_ && !img_->isNull()) {
      QSizeF s = QSizeF(img_->size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
      QRectF at((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
      g.drawImage(at, *img_);
    } else {
      g.setPen(Qt::NoPen);
      g.setBrush(Q(accent_));
      g.drawRoundedRect(QRectF(12, 12, 36, 9), 4, 4);
      QFont f = MakeFont(p_, {20, 700});
      g.setFont(f);
      g.setPen(Q(p_.ink2));
      QString t = QFontMetrics(f).elidedText(QS(name_), Qt::ElideRight, width() - 24);
      g.drawText(QRectF(12, 27, width() - 24, 30), Qt::AlignLeft | Qt::AlignVCenter, t);
    }
    g.setClipping(false);
    g.setPen(QPen(Q(p_.hair2), 1));
    g.setBrush(Qt::NoBrush);
    g.drawPath(clip);
  }

 private:
  Pal p_;
  theme::Color accent_;
  std::string name_;
  std::function<std::shared_ptr<const QImage>()> image_;
  std::shared_ptr<const QImage> img_;
};

}  // namespace

std::function<std::shared_ptr<const QImage>()> PreviewOf(UI& ui, skingallery::Store& store, bool dark, const Entry& e, double dpr) {
  std::string name = e.Cover(dark);
  std::string url = name.empty() ? std::string() : store.Preview(e, name);
  if (url.empty()) return [] { return std::shared_ptr<const QImage>(); };
  Gallery& g = SkinGallery();
  if (g.asked.insert(url).second) {
    std::shared_ptr<skingallery::Store> keep = GalleryStoreHook()();
    ui.call<std::shared_ptr<const QImage>>(
        "",
        [keep, url, dpr](const Context&) -> std::shared_ptr<const QImage> {
          if (!keep) return nullptr;
          auto bytes = keep->PreviewBytes(url);
          if (!bytes) return nullptr;
          auto img = DecodePreview(*bytes, QSize(186, 118), dpr);
          if (!img) return nullptr;
          return std::make_shared<const QImage>(std::move(*img));
        },
        [url](std::shared_ptr<const QImage> img) {
          if (img) SkinGallery().update([&](GalleryState& s) { s.previews[url] = img; });
        });
  }
  return [url] {
    const GalleryState& s = SkinGallery().st.Get();
    auto it = s.previews.find(url);
    return it == s.previews.end() ? std::shared_ptr<const QImage>() : it->second;
  };
}

namespace {

struct CardState {
  std::string busy;
  bool has = false, dev = false, on = false;
  std::string version, confirm;
  bool operator==(const CardState&) const = default;
};

QWidget* GalleryCard(UI& ui, std::shared_ptr<skingallery::Store> store, const Pal& p, const std::string& focus, const Entry& e,
                     QWidget* parent) {
  UI* u = &ui;
  auto* card = new Box(parent);
  card->setObjectName(QS("gallery-" + e.ID));
  card->setFixedWidth(200);
  card->look.border = Fixed(p.hair);
  card->look.radius = p.r(10);
  auto* col = card->column(6, {6, 6, 6, 6});
  std::string name = e.Name(SectionLang()).empty() ? e.ID : e.Name(SectionLang());
  card->setAccessibleName(QS(name));
  col->addWidget(new PreviewBox(card, p, AccentOf(p, e.Accent), name,
                                PreviewOf(ui, *store, p.dark, e, parent->devicePixelRatioF())));
  auto* nameRow = new QWidget(card);
  auto* nl = new QHBoxLayout(nameRow);
  nl->setContentsMargins(0, 0, 0, 0);
  nl->setSpacing(6);
  auto* nt = Line(nameRow, p, name, {13, 600}, p.ink);
  nt->setMinimumWidth(0);
  kit::SetTip(nt, name);
  nl->addWidget(nt, 1);
  nl->addWidget(Line(nameRow, p, "v" + e.Version, {11, 400}, p.mute));
  if (e.Dark && !e.Light) nl->addWidget(Line(nameRow, p, Tr("深色", "Dark"), {10.5, 400}, p.mute));
  col->addWidget(nameRow);
  std::string note = e.Note(SectionLang());
  if (!note.empty()) {
    auto* t = Line(card, p, note, {11.5, 400}, p.ink2);
    t->setWrap(2);
    kit::SetTip(t, note);
    col->addWidget(t);
  }
  if (!e.Tags.empty()) {
    std::string tags;
    for (size_t i = 0; i < e.Tags.size(); ++i) tags += (i ? " · " : "") + e.Tags[i];
    col->addWidget(Line(card, p, tags, {10.5, 400}, p.mute));
  }
  std::string id = e.ID;
  auto state = [u, store, id] {
    const GalleryState& s = SkinGallery().st.Get();
    CardState c;
    if (auto it = s.busy.find(id); it != s.busy.end()) c.busy = it->second;
    const auto& packs = InstalledPacks(*store);
    if (auto it = packs.find(id); it != packs.end()) {
      c.has = true;
      c.dev = it->second.Dev;
      c.version = it->second.meta.Version;
    }
    c.on = u->shownSettings().Skin == id;
    c.confirm = s.confirm;
    return c;
  };
  col->addWidget(kit::Rebuild<CardState>(card, state, [u, store, p, e, focus, name, state](QWidget* in) -> QWidget* {
    CardState c = kit::Untracked(state);
    auto* w = new QWidget(in);
    auto* wl = new QVBoxLayout(w);
    wl->setContentsMargins(0, 0, 0, 0);
    wl->setSpacing(4);
    bool builtin = store->IsBuiltin(e.ID);
    if (c.has && !c.dev && c.confirm == e.ID) {
      auto* t = Line(w, p, RemoveText(builtin, name, c.version), {11.5, 400}, p.signal, "remove-text");
      t->setWrap(3);
      wl->addWidget(t);
    }
    if (e.ID == focus) return w;
    auto* act = new QWidget(w);
    auto* al = new QHBoxLayout(act);
    al->setContentsMargins(0, 2, 0, 0);
    al->setSpacing(6);
    CardFacts f{c.busy, c.has, c.version, builtin, store->BuiltinUpdate(e), static_cast<bool>(store->Installable(e))};
    switch (CardWordOf(f, e.Version)) {
      case CardWord::Downloading: al->addWidget(Line(act, p, Tr("正在下载…", "Downloading…"), {12, 400}, p.mute)); break;
      case CardWord::Removing: al->addWidget(Line(act, p, Tr("正在删除…", "Removing…"), {12, 400}, p.mute)); break;
      case CardWord::BuiltIn: al->addWidget(Line(act, p, Tr("内置", "Built in"), {12, 400}, p.mute)); break;
      case CardWord::Downloaded: al->addWidget(Line(act, p, Tr("已下载", "Downloaded"), {12, 600}, p.ink2)); break;
      case CardWord::NeedsNewer: {
        auto* t = Line(act, p, Sprintf(i18n::T("需要 Zorel %s", "Needs Zorel %s"), e.MinApp), {12, 400}, p.mute);
        kit::SetTip(t, Tr("这款皮肤要更新版本的 Zorel 才能正确显示", "This skin needs a newer Zorel to draw right"));
        al->addWidget(t);
        break;
      }
      case CardWord::Update:
      case CardWord::Download: {
        bool upd = CardWordOf(f, e.Version) == CardWord::Update;
        std::string label = upd ? Sprintf(i18n::T("更新到 %s", "Update to %s"), e.Version) : Tr("下载", "Download");
        auto* b = Keyed(MakeButton(act, p, label, 0, 28), (upd ? "gallery-update-" : "gallery-get-") + e.ID, label);
        Entry entry = e;
        QObject::connect(b, &QAbstractButton::clicked, b, [u, entry] { InstallSkin(*u, false, entry); });
        al->addWidget(b);
        break;
      }
    }
    al->addStretch(1);
    // An installed pack keeps its "In use" and its remove or revert while it is being updated;
    // a press on a busy id does nothing (RemoveSkin), so the button stays harmless.
    if (c.has && !c.dev) {
      if (c.on) al->addWidget(Line(act, p, Tr("使用中", "In use"), {11, 400}, p.mute));
      al->addWidget(RemoveButtons(*u, act, p, builtin, e.ID, "gallery-remove-" + e.ID));
    }
    wl->addWidget(act);
    return w;
  }));
  col->addStretch(1);
  return card;
}

// ---- the view of a skin link ----

struct LinkState {
  std::string busy, version;
  bool has = false, on = false;
  bool operator==(const LinkState&) const = default;
};

// The row with "Show all skins": back to the whole gallery, read again when nothing is at hand.
QWidget* AllSkinsRow(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* row = new QWidget(parent);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  std::string label = Tr("显示全部皮肤", "Show all skins");
  auto* b = Keyed(MakeButton(row, p, label, 0, 28), "gallery-all", label);
  QObject::connect(b, &QAbstractButton::clicked, b, [u] {
    Gallery& g = SkinGallery();
    g.update([](GalleryState& s) { s.focus.clear(); });
    const GalleryState& s = g.st.Peek();
    if (!s.idx && !s.loading) FetchSkinIndex(*u);
  });
  l->addWidget(b);
  l->addStretch(1);
  return row;
}

// What the link offers for the entry: use it, get it, or say why not; rebuilt from LinkState.
QWidget* LinkActions(UI& ui, std::shared_ptr<skingallery::Store> store, const Pal& p, const Entry& e, QWidget* parent) {
  UI* u = &ui;
  std::string id = e.ID;
  auto state = [u, store, id] {
    const GalleryState& s = SkinGallery().st.Get();
    LinkState l;
    if (auto it = s.busy.find(id); it != s.busy.end()) l.busy = it->second;
    const auto& packs = InstalledPacks(*store);
    if (auto it = packs.find(id); it != packs.end()) {
      l.has = true;
      l.version = it->second.meta.Version;
    }
    l.on = u->shownSettings().Skin == id;
    return l;
  };
  return kit::Rebuild<LinkState>(parent, state, [u, store, p, e, state](QWidget* in) -> QWidget* {
    LinkState l = kit::Untracked(state);
    auto* w = new QWidget(in);
    Listed(w)->setObjectName("skin-link-action");
    auto* wl = new QVBoxLayout(w);
    wl->setContentsMargins(0, 0, 0, 0);
    wl->setSpacing(6);
    bool usable = false;
    for (const auto& sk : theme::Skins()) usable = usable || sk.id == e.ID;
    bool builtin = store->IsBuiltin(e.ID);
    LinkFacts f{.busy = l.busy,
                .has = l.has,
                .version = l.version,
                .on = l.on,
                .builtin = builtin,
                .builtinNewer = store->BuiltinUpdate(e),
                .usable = usable,
                .installable = static_cast<bool>(store->Installable(e))};
    auto say = [&](const std::string& text, theme::Color c) {
      auto* t = Line(w, p, text, {13, 400}, c);
      t->setWrap(3);
      wl->addWidget(t);
    };
    switch (LinkActOf(f, e.Version)) {
      case LinkAct::Downloading: say(Tr("正在下载…", "Downloading…"), p.mute); break;
      case LinkAct::Using: say(Tr("你正在用这款皮肤。", "You're using this skin."), p.ink2); break;
      case LinkAct::NeedsNewer:
        say(Sprintf(i18n::T("这款皮肤需要 Zorel %s 或更新。", "This skin needs Zorel %s or later."), e.MinApp), p.ink2);
        break;
      case LinkAct::Use: {
        std::string label = Tr("使用这款皮肤", "Use this skin");
        auto* b = Keyed(PillBtn(w, p, label, true), "link-use", label);
        std::string id = e.ID;
        QObject::connect(b, &QAbstractButton::clicked, b, [u, id] {
          const auto& skins = theme::Skins();
          std::string accent = skins.empty() ? std::string() : skins.front().accent;
          for (const auto& sk : skins)
            if (sk.id == id) accent = sk.accent;
          SetOpt(*u, "skin", [id, accent](settings::Settings& st) {
            st.Skin = id;
            st.Accent = accent;
          });
        });
        wl->addWidget(b, 0, Qt::AlignLeft);
        break;
      }
      case LinkAct::Get: {
        std::string label = l.has || builtin ? Sprintf(i18n::T("更新到 %s 并使用", "Update to %s and use"), e.Version)
                                             : Tr("下载并使用", "Download and use");
        auto* b = Keyed(PillBtn(w, p, label, true), "link-get", label);
        Entry entry = e;
        QObject::connect(b, &QAbstractButton::clicked, b, [u, entry] { InstallSkin(*u, true, entry); });
        wl->addWidget(b, 0, Qt::AlignLeft);
        auto* note = Line(w, p, Tr("下载前会核对皮肤库的签名和每个文件的哈希。", "The gallery's signature and each file's hash are checked first."),
                          {11.5, 400}, p.mute);
        note->setWrap(2);
        wl->addWidget(note);
        break;
      }
    }
    return w;
  });
}

// The dialog's body while a link narrows it to one id: that skin's card beside what can be
// done with it, or a line saying the gallery has no such skin.
QWidget* SkinLinkFocus(UI& ui, std::shared_ptr<skingallery::Store> store, const Pal& p,
                       const std::shared_ptr<const skingallery::Index>& idx, const std::string& id, QWidget* parent) {
  auto* w = new QWidget(parent);
  Listed(w)->setObjectName("skin-link");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  std::optional<Entry> e = LinkedEntry(idx.get(), id);
  if (!e) {
    auto* t = Line(w, p, Sprintf(i18n::T("皮肤库里没有「%s」这款皮肤。", "The gallery has no skin “%s”."), id), {13, 400}, p.ink2,
                   "skin-link-missing");
    t->setWrap(3);
    t->setContentsMargins(0, 16, 0, 8);
    col->addWidget(t);
    col->addWidget(AllSkinsRow(ui, p, w));
    col->addStretch(1);
    return w;
  }
  auto* head = Line(w, p, Tr("一个链接要打开这款皮肤：", "A link opened this skin:"), {12.5, 400}, p.ink2, "skin-link-head");
  head->setContentsMargins(0, 6, 0, 0);
  col->addWidget(head);
  auto* row = new QWidget(w);
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(16);
  rl->setAlignment(Qt::AlignTop);
  rl->addWidget(GalleryCard(ui, store, p, id, *e, row), 0, Qt::AlignTop);
  auto* right = new QWidget(row);
  auto* cl = new QVBoxLayout(right);
  cl->setContentsMargins(0, 8, 0, 0);
  cl->setSpacing(10);
  cl->addWidget(LinkActions(ui, store, p, *e, right));
  cl->addWidget(AllSkinsRow(ui, p, right));
  cl->addStretch(1);
  rl->addWidget(right, 1);
  col->addWidget(row);
  col->addStretch(1);
  return w;
}

struct GalleryView {
  bool loading = false;
  std::string err, focus;
  std::shared_ptr<const skingallery::Index> idx;
  bool alone = false;
  bool operator==(const GalleryView&) const = default;
};

QWidget* GalleryBody(UI& ui, std::shared_ptr<skingallery::Store> store, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto view = [] {
    const GalleryState& s = SkinGallery().st.Get();
    return GalleryView{s.loading, s.err, s.focus, s.idx, !s.focus.empty() && (s.idx || !skingallery::ValidID(s.focus))};
  };
  return kit::Rebuild<GalleryView>(parent, view, [u, store, p, view](QWidget* in) -> QWidget* {
    GalleryView v = kit::Untracked(view);
    auto say = [&](const std::string& text, theme::Color c, const char* key) {
      auto* t = Line(in, p, text, {13, 400}, c, key);
      t->setWrap(3);
      t->setContentsMargins(0, 20, 0, 20);
      return t;
    };
    if (v.loading) return say(Tr("正在读取皮肤库…", "Reading the gallery…"), p.ink2, "gallery-loading");
    if (!v.err.empty()) return say(Sprintf(i18n::T("读不到皮肤库：%s", "Couldn't read the gallery: %s"), v.err), p.signal, "gallery-error");
    if (v.alone) return SkinLinkFocus(*u, store, p, v.idx, v.focus, in);
    if (!v.idx) return nullptr;
    const std::vector<Entry>& entries = v.idx->Packs;
    if (entries.empty()) return say(Tr("皮肤库里还没有皮肤。", "The gallery has no skins yet."), p.ink2, "gallery-empty");
    auto* sa = new QScrollArea(in);
    Listed(sa)->setObjectName("skin-gallery-list");
    sa->setFrameShape(QFrame::NoFrame);
    sa->setWidgetResizable(true);
    sa->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sa->setMaximumHeight(470);
    sa->setMinimumHeight(0);
    // The list's ground is the dialog's own colour, painted: an opaque viewport scrolls by
    // moving what is drawn and paints only the strip it uncovers.
    QPalette qp = sa->palette();
    qp.setColor(QPalette::Window, Q(p.sheet));
    sa->setPalette(qp);
    sa->viewport()->setAutoFillBackground(true);
    auto* grid = new CardFlow;
    grid->setAutoFillBackground(false);
    sa->setWidget(grid);
    // The first rows come with the dialog; the rest follow a row per turn of the loop, so a
    // long gallery opens at once and the window keeps answering while it fills.
    constexpr size_t kFirstCards = 12, kCardsPerTurn = 3;
    std::shared_ptr<const skingallery::Index> idx = v.idx;
    auto add = [u, store, p, idx, grid](size_t from, size_t to) {
      kit::Build(grid, [&] {
        for (size_t i = from; i < to && i < idx->Packs.size(); ++i) grid->add(GalleryCard(*u, store, p, "", idx->Packs[i], grid));
      });
    };
    add(0, kFirstCards);
    if (entries.size() > kFirstCards) {
      auto next = std::make_shared<size_t>(kFirstCards);
      auto* fill = new QTimer(grid);
      fill->setInterval(0);
      QObject::connect(fill, &QTimer::timeout, grid, [add, next, idx, fill] {
        add(*next, *next + kCardsPerTurn);
        *next += kCardsPerTurn;
        if (*next >= idx->Packs.size()) fill->stop();
      });
      fill->start();
    }
    return sa;
  });
}

// The dialog keeps to its window's size as the window changes. The window is the one its
// parent stands in when the dialog shows (the parent may not be placed yet when it is made).
class FollowWindow : public QObject {
 public:
  explicit FollowWindow(QDialog* dlg) : QObject(dlg), dlg_(dlg) {
    dlg->installEventFilter(this);
    watch();
    fit();
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == dlg_ && e->type() == QEvent::Show) {
      watch();
      fit();
    } else if (o == dlg_ && e->type() == QEvent::LayoutRequest) {
      // The body was rebuilt or the list grew: fit after the layout has taken the change.
      if (!pending_) {
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
          pending_ = false;
          fit();
        });
      }
    } else if (o != dlg_ && e->type() == QEvent::Resize) {
      fit();
    }
    return false;
  }

 private:
  void watch() {
    QWidget* w = dlg_->parentWidget() ? dlg_->parentWidget()->window() : nullptr;
    if (w == win_) return;
    if (win_) win_->removeEventFilter(this);
    win_ = w;
    if (win_) win_->installEventFilter(this);
  }
  void fit() {
    if (!win_) return;
    int column = std::max(200, std::min(660, win_->width() - 90));
    int w = std::min(column + 40, std::max(240, win_->width() - 48));
    // At most the window's height less 90: a short body (reading, an error, a few cards) gives
    // a short dialog, with no blank band above "Close".
    int cap = std::max(200, win_->height() - 90);
    int h = std::min(cap, std::max(120, natural()));
    dlg_->setMaximumSize(std::max(240, win_->width() - 48), cap);
    dlg_->resize(w, h);
  }
  // The height the content asks for, with the list at the height its cards need (up to 470).
  int natural() const {
    QLayout* l = dlg_->layout();
    if (!l) return 0;
    int h = l->sizeHint().height();
    if (auto* sa = dlg_->findChild<QScrollArea*>("skin-gallery-list")) {
      int want = sa->widget() ? sa->widget()->minimumHeight() : 0;
      h += std::min(sa->maximumHeight(), want) - std::min(sa->maximumHeight(), sa->sizeHint().height());
    }
    return h;
  }
  bool pending_ = false;
  QDialog* dlg_;
  QPointer<QWidget> win_;
};

// The dialog's content, built when it opens.
void BuildDialog(UI& ui, std::shared_ptr<skingallery::Store> store, const Pal& p, QDialog* dlg) {
  UI* u = &ui;
  Listed(dlg)->setObjectName("skin-gallery-dialog");
  dlg->setWindowTitle(QS(Tr("皮肤库", "Skin gallery")));
  QPalette qp = dlg->palette();
  qp.setColor(QPalette::Window, Q(p.sheet));
  dlg->setPalette(qp);
  dlg->setAutoFillBackground(true);
  auto* col = new QVBoxLayout(dlg);
  col->setContentsMargins(20, 18, 20, 16);
  col->setSpacing(10);
  // The dialog's size follows the window, not what the cards would like: the list scrolls.
  col->setSizeConstraint(QLayout::SetNoConstraint);
  auto* head = new QWidget(dlg);
  auto* hl = new QHBoxLayout(head);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(8);
  auto* title = Line(head, p, Tr("皮肤库", "Skin gallery"), {18, 700}, p.ink);
  kit::SetRole(title, QAccessible::Heading);
  hl->addWidget(title);
  hl->addStretch(1);
  std::string refresh = Tr("刷新", "Refresh");
  auto* rb = Keyed(MakeButton(head, p, refresh, 0, 28), "gallery-refresh", refresh);
  kit::Watch(rb, [rb] { rb->setVisible(!SkinGallery().st.Get().loading); });
  QObject::connect(rb, &QAbstractButton::clicked, rb, [u] { FetchSkinIndex(*u); });
  hl->addWidget(rb);
  col->addWidget(head);
  std::string host = "skins.zorel.app";
  auto* note = Line(dlg, p,
                    Sprintf(i18n::T("来自 %s/skins 的皮肤，都只是数据，不运行代码。下载前会核对皮肤库的签名和每个文件的哈希。",
                                    "Skins from %s/skins: data only, no code runs. The gallery's signature and each file's hash are "
                                    "checked before a download is used."),
                            host),
                    {12, 400}, p.mute);
  note->setWrap(3);
  col->addWidget(note);
  col->addWidget(GalleryBody(ui, store, p, dlg), 1);
  auto* foot = new QHBoxLayout;
  foot->addStretch(1);
  std::string close = Tr("关闭", "Close");
  auto* cb = Keyed(MakeButton(dlg, p, close, 0, 28), "gallery-close", close);
  QObject::connect(cb, &QAbstractButton::clicked, cb, [] { SkinGallery().open.Set(false); });
  foot->addWidget(cb);
  col->addLayout(foot);
  // A fetch that never answers gives up after the guard's time. The guard is armed once per
  // fetch, when the fetch's generation shows; the gallery's other changes meanwhile (cards
  // busy, previews, confirmations) leave it running, and it stops once no fetch waits.
  auto* guard = new QTimer(dlg);
  guard->setObjectName("gallery-guard");
  guard->setSingleShot(true);
  auto armed = std::make_shared<int>(0);
  QObject::connect(guard, &QTimer::timeout, guard, [armed] {
    int gen = *armed;
    SkinGallery().update([gen](GalleryState& st) { GuardFired(st, gen); });
  });
  kit::Watch(dlg, [guard, armed] {
    const GalleryState& s = SkinGallery().st.Get();
    int gen = s.loading ? s.loadGen : 0;
    if (gen == *armed) return;
    *armed = gen;
    if (gen == 0) guard->stop();
    else guard->start(gGalleryGuard);
  });
  // The dialog follows its window's size: the column is at most 660 and the window's width
  // less 90 wide, the dialog at most the window's width less 48 and its height less 90 high.
  if (dlg->parentWidget()) {
    new FollowWindow(dlg);
  } else {
    dlg->resize(700, 560);
  }
}

}  // namespace

void OpenSkinLink(UI& ui, const std::string& id) {
  Gallery& g = SkinGallery();
  g.update([&](GalleryState& s) { s.focus = id; });
  g.open.Set(true);
  State& st = StateOf(ui);
  st.query.Set("");
  st.lit.reset();
  st.section.Set("look");
  if (GalleryStoreHook()()) {
    const GalleryState& s = g.st.Peek();
    if (!s.loading && (!s.idx || !s.err.empty())) FetchSkinIndex(ui);
  }
  OpenSettings(ui);
}

std::optional<Row> GalleryRow(UI& ui) {
  auto store = GalleryStoreHook()();
  if (!store) return std::nullopt;
  UI* u = &ui;
  Row r = Opt(Tr("下载的皮肤", "Downloaded skins"),
              Tr("从皮肤库下载、或从文件夹载入的皮肤；内置的在上面", "Skins downloaded from the gallery or loaded from a folder; the built-in ones are above"),
              [u, store](QWidget* parent, const Pal& p) -> QWidget* {
                auto* box = new QWidget(parent);
                Listed(box)->setObjectName("skin-gallery");
                auto* col = new QVBoxLayout(box);
                col->setContentsMargins(0, 0, 0, 0);
                col->setSpacing(6);
                col->addWidget(kit::Rebuild<int>(box, [] { return SkinGallery().st.Get().rev; }, tvInRowScope([u, store, p](QWidget* in) -> QWidget* {
                  const auto& packs = kit::Untracked([&]() -> const std::map<std::string, Pack>& { return InstalledPacks(*store); });
                  if (packs.empty()) {
                    auto* t = Line(in, p,
                                   Tr("还没有下载的皮肤。打开皮肤库挑一款，或从文件夹载入自己做的。",
                                      "No skins downloaded yet. Pick one from the gallery, or load your own from a folder."),
                                   {12, 400}, p.mute, "gallery-none");
                    t->setWrap(2);
                    return t;
                  }
                  auto* list = new QWidget(in);
                  auto* ll = new QVBoxLayout(list);
                  ll->setContentsMargins(0, 0, 0, 0);
                  ll->setSpacing(0);
                  kit::Build(list, [&] {
                    for (const auto& [id, pack] : packs) ll->addWidget(InstalledRow(*u, store, pack, list, p));
                  });
                  return list;
                })));
                auto* buttons = new QWidget(box);
                auto* bl = new QHBoxLayout(buttons);
                bl->setContentsMargins(0, 4, 0, 0);
                bl->setSpacing(8);
                if (tvRowScope()) bl->setSpacing(12);
                std::string openLabel = Tr("皮肤库…", "Skin gallery…");
                bl->addWidget(SkinRowBtn(*u, buttons, p, "gallery-open", openLabel, 0, 28, [u] {
                  Gallery& g = SkinGallery();
                  g.open.Set(true);
                  const GalleryState& s = g.st.Peek();
                  if (!s.loading && (!s.idx || !s.err.empty())) FetchSkinIndex(*u);
                }));
                std::string loadLabel = Tr("从文件夹载入…", "Load from folder…");
                auto* load = SkinRowBtn(*u, buttons, p, "gallery-load", loadLabel, 0, 28, [u] { LoadSkinFolder(*u); });
                kit::SetTip(load, Tr("开发皮肤时用：载入一个文件夹，每次保存都重新检查并重画",
                                     "For making skins: loads a folder, and checks and redraws it on every save"));
                bl->addWidget(load);
                bl->addStretch(1);
                col->addWidget(buttons);
                // The gallery dialog, over this window while the gallery is open.
                auto dlg = std::make_shared<QPointer<QDialog>>();
                kit::Watch(box, [u, store, p, box, dlg] {
                  bool open = SkinGallery().open.Get();
                  kit::Untracked([&] {
                    if (open && !*dlg) {
                      auto* d = new QDialog(box->window());
                      d->setAttribute(Qt::WA_DeleteOnClose);
                      d->setModal(true);
                      kit::Build(d, [&] { BuildDialog(*u, store, p, d); });
                      QObject::connect(d, &QDialog::finished, d, [] { SkinGallery().open.Set(false); });
                      // A new look builds this block again, and its own dialog in the new
                      // colours: this one goes with the block, the gallery staying open.
                      QObject::connect(box, &QObject::destroyed, d, [d] {
                        d->hide();
                        d->deleteLater();
                      });
                      *dlg = d;
                      d->show();
                    } else if (!open) {
                      SkinGallery().update([](GalleryState& s) { s.focus.clear(); });
                      if (*dlg) (*dlg)->close();
                    }
                  });
                });
                return box;
              });
  r.wide = true;
  return r;
}

}  // namespace zorel::ui::setwin
