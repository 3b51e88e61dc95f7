#include <gtest/gtest.h>

#include <QVariantAnimation>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <atomic>
#include <future>
#include <mutex>
#include <set>

#include "app/gateway.h"
#include "i18n/i18n.h"
#include "settings/settings.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/gallery.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/nearby.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/window.h"
#include "ui/desktop/takeover/gw_view.h"
#include "ui/desktop/takeover/tun_card.h"
#include "ui/phone/settings/settings_phone.h"
#include "ui/base/skin/skins.h"
#include "ui/support/render.h"
#include "ui/base/theme/palette.h"
#include "ui/tv/settings/tv_settings.h"
#include "ui/tv/kit/tvkit.h"
#include "ui/window/tv_base.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using setwin::StateOf;
using testing::Grab;
using testing::Keep;
using testing::Settle;
using testing::Shows;
using testing::Texts;
using testing::WaitUntil;

// A controller stand-in for the settings write path that counts the writes.
struct FakeStore {
  std::mutex mu;
  settings::Settings stored = settings::Defaults();
  int writes = 0;
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    a->updateSettings = [this](std::function<void(settings::Settings&)> change) -> Status {
      std::lock_guard l(mu);
      change(stored);
      ++writes;
      return Ok();
    };
    a->storedSettings = [this] {
      std::lock_guard l(mu);
      return stored;
    };
    return a;
  }
  settings::Settings saved() {
    std::lock_guard l(mu);
    return stored;
  }
  int count() {
    std::lock_guard l(mu);
    return writes;
  }
};

std::shared_ptr<UI> MakeUI(FakeStore& store, const std::string& lang = "en", bool dark = false, bool large = false,
                           std::function<void(settings::Settings&)> fill = nullptr,
                           std::function<void(Actions&)> more = nullptr) {
  tvSetNative();
  skin::LoadSkins();
  auto actions = store.actions();
  if (more) more(*actions);
  auto ui = UI::newUI(actions);
  app::Snapshot s;
  settings::Settings set = settings::Defaults();
  set.Language = lang;
  set.SkinStill = true;
  set.LargeText = large;
  if (fill) fill(set);
  {
    std::lock_guard l(store.mu);
    store.stored = set;
  }
  s.Settings = set;
  s.Core.State = "running";
  s.Core.Version = "1.19.2";
  s.Version = "0.9.4";
  ui->setSnapshot(s);
  ui->dark.Set(dark);
  i18n::Set(lang);
  tvThemePass(*ui, large);
  return ui;
}

// A TV-sized host: the page in its layout, the side panels laid over it.
struct Host {
  std::unique_ptr<QWidget> w;
  theme::Pal p;
  QWidget* page = nullptr;
};
Host MakeHost(UI& ui, std::function<QWidget*(const theme::Pal&, QWidget*)> page, bool panels = true, int width = 1280,
              int height = 720) {
  Host h;
  h.w = std::make_unique<QWidget>();
  h.w->setAttribute(Qt::WA_DontShowOnScreen, true);
  auto* l = new QVBoxLayout(h.w.get());
  l->setContentsMargins(0, 0, 0, 0);
  h.p = tvLook(LookPal(ui, h.w.get()));
  QPalette qp = h.w->palette();
  qp.setColor(QPalette::Window, controls::Q(h.p.paper));
  h.w->setPalette(qp);
  h.w->setAutoFillBackground(true);
  kit::Build(h.w.get(), [&] {
    if (page) {
      h.page = page(h.p, h.w.get());
      l->addWidget(h.page);
    }
    if (panels) {
      for (QWidget* o : {tvChoicePanel(ui, h.p, h.w.get()), tvEditPanel(ui, h.p, h.w.get())}) {
        o->setGeometry(0, 0, width, height);
        o->raise();
      }
    }
  });
  h.w->resize(width, height);
  h.w->show();
  h.w->activateWindow();
  QApplication::setActiveWindow(h.w.get());
  Settle();
  return h;
}

template <class W = QWidget>
W* Find(QWidget* in, const std::string& name) {
  return in->findChild<W*>(controls::QS(name));
}

QStringList Named(QWidget* in, const QString& prefix) {
  QStringList out;
  for (auto* b : in->findChildren<QAbstractButton*>())
    if (b->objectName().startsWith(prefix) && b->isVisibleTo(in)) out << b->objectName();
  return out;
}

// A remote key pressed on the focused element.
void Press(Host& h, int key) {
  QWidget* to = h.w->focusWidget();
  if (!to) to = h.w.get();
  QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, QString());
  QApplication::sendEvent(to, &e);
  Settle();
}

// The focus came back to w.
bool FocusBack(Host& h, QWidget* w) {
  return WaitUntil([&] { return h.w->focusWidget() == w; });
}

void Type(QWidget* w, const QString& text) {
  w->setFocus();
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
}

// ---- what the pages show ----

// A section's sub-heading takes the settings rows' form at TV size (the label face at the
// heading size, weight 700, mute, 0.42 of a row above, 2 below, nothing at the sides); a wide
// row puts its control, a TV pill included, in a row under its texts, title and description 2
// apart.
TEST(TvOptRows, HeadingAndWideRowForms) {
  FakeStore store;
  auto ui = MakeUI(store);
  QWidget* heading = nullptr;
  QWidget* wide = nullptr;
  Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) {
    auto* col = new QWidget(parent);
    auto* l = new QVBoxLayout(col);
    heading = tvOptRow(*ui, p, col, setwin::Heading("Upstream"), "upstream");
    l->addWidget(heading);
    setwin::TextOpts o;
    o.wide = true;
    wide = tvOptRow(*ui, p, col,
                    setwin::TextRow(
                        *ui, "Test address", "The address a test opens", "testurl",
                        [](const settings::Settings&) { return std::string("https://example.com"); },
                        [](settings::Settings&, const std::string&) { return std::string(); }, o),
                    "testurl");
    l->addWidget(wide);
    l->addStretch(1);
    return col;
  });
  ASSERT_TRUE(heading && wide);
  auto* t = heading->findChild<controls::Text*>();
  ASSERT_NE(t, nullptr);
  EXPECT_NEAR(controls::FontPx(t->font()), tvOptScale.heading, 0.3);
  EXPECT_EQ(t->font().weight(), QFont::Bold);
  QMargins m = heading->layout()->contentsMargins();
  EXPECT_EQ(m, QMargins(0, static_cast<int>(std::lround(0.42f * tvOptScale.minRow)), 0, 2));
  // The wide row: the texts over the control.
  auto* card = wide->findChild<QWidget*>("tv-opt:testurl");
  ASSERT_NE(card, nullptr);
  QWidget* title = nullptr;
  QWidget* control = nullptr;
  for (auto* w : card->findChildren<QWidget*>()) {
    if (auto* tx = dynamic_cast<controls::Text*>(w); tx && tx->text() == "Test address") title = w;
    if (w->focusPolicy() != Qt::NoFocus && !control) control = w;
  }
  ASSERT_TRUE(title && control);
  QPoint tAt = title->mapTo(card, QPoint(0, 0));
  QPoint cAt = control->mapTo(card, QPoint(0, 0));
  EXPECT_GE(cAt.y(), tAt.y() + title->height()) << "the control stands under the texts";
  EXPECT_EQ(static_cast<QBoxLayout*>(title->parentWidget()->layout())->spacing(), 2);
}

// Sub-options stand indented under their row, whether a row or a block of their own; other
// rows are not indented.
TEST(TvOptRows, SubOptionsAreIndentedUnderTheirRow) {
  FakeStore store;
  auto ui = MakeUI(store);
  std::vector<std::pair<std::string, QWidget*>> built;
  Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) {
    auto* col = new QWidget(parent);
    auto* l = new QVBoxLayout(col);
    for (bool sub : {false, true}) {
      setwin::Row row = setwin::TextRow(
          *ui, "Test address", "The address a test opens", "testurl",
          [](const settings::Settings&) { return std::string("https://example.com"); },
          [](settings::Settings&, const std::string&) { return std::string(); }, setwin::TextOpts{});
      row.sub = sub;
      setwin::Row block;
      block.kind = setwin::Row::Block;
      block.control = [](QWidget* at, const theme::Pal&) { return new QWidget(at); };
      block.sub = sub;
      std::string tag = sub ? "sub " : "";
      built.emplace_back(tag + "row", tvOptRow(*ui, p, col, row, "testurl"));
      built.emplace_back(tag + "block", tvOptRow(*ui, p, col, block, "block"));
      l->addWidget(built[built.size() - 2].second);
      l->addWidget(built.back().second);
    }
    l->addStretch(1);
    return col;
  });
  ASSERT_EQ(built.size(), 4u);
  for (const auto& [what, w] : built) {
    ASSERT_NE(w, nullptr) << what;
    ASSERT_NE(w->layout(), nullptr) << what;
    EXPECT_EQ(w->layout()->contentsMargins().left(), what.starts_with("sub") ? 30 : 0) << what;
  }
}

TEST(TvSettingsModel, LabelsValuesAndSecrets) {
  i18n::Set("en");
  std::vector<std::string> labels{"Straight", "Twisted"};
  struct LabelCase {
    int i;
    std::string want;
  };
  for (const LabelCase& c : std::vector<LabelCase>{{-1, ""}, {0, "Straight"}, {1, "Twisted"}, {2, ""}})
    EXPECT_EQ(tvChoiceLabel(labels, c.i), c.want) << c.i;

  struct ShownCase {
    std::string value;
    bool secret;
    std::string want;
  };
  for (const ShownCase& c : std::vector<ShownCase>{{"hunter2", true, "••••••"},
                                                   {"", true, "Not set"},
                                                   {"127.0.0.1:9090", false, "127.0.0.1:9090"},
                                                   {"", false, "Not set"}})
    EXPECT_EQ(tvEditShown(c.value, c.secret), c.want) << c.value;
  EXPECT_TRUE(tvSecret("secret"));
  EXPECT_TRUE(tvSecret("tn-key"));
  EXPECT_FALSE(tvSecret("ctl"));
  EXPECT_TRUE(tvSecret("ctl", true));
  i18n::Set("zh");
  EXPECT_EQ(tvEditShown("", false), "未填写");
  i18n::Set("en");
}

TEST(TvSettingsModel, GroupsSkipSectionsTheTableLacks) {
  i18n::Set("en");
  std::vector<TvSetGroup> g = tvSettingsGroups();
  ASSERT_EQ(g.size(), 4u);
  auto ids = [](const TvSetGroup& tg) {
    std::vector<std::string> out;
    for (const setwin::Section* s : tg.secs) out.push_back(s->id);
    return out;
  };
  EXPECT_EQ(g[0].title, "Common");
  // Without the TV's phone section or the tailnet section, their ids are skipped.
  EXPECT_EQ(ids(g[0]), (std::vector<std::string>{"general", "look", "tun", "inbound", "dns"}));
  EXPECT_EQ(g[1].title, "Devices & data");
  EXPECT_EQ(ids(g[1]), (std::vector<std::string>{"nearby", "devnet", "backup"}));
  EXPECT_EQ(g[2].title, "Advanced");
  EXPECT_EQ(g[3].title, "");
  EXPECT_EQ(ids(g[3]), (std::vector<std::string>{"about"}));
}

TEST(TvSettingsModel, TextAndListRowsDescribeTheirFields) {
  FakeStore store;
  auto ui = MakeUI(store, "en", false, false, [](settings::Settings& s) {
    s.ExtSecret = "hunter2";
    s.ExtController = "127.0.0.1:9090";
  });
  std::vector<setwin::Row> rows = setwin::SectionRows(*ui, "controller");
  const setwin::Row* secret = nullptr;
  const setwin::Row* addr = nullptr;
  for (const auto& r : rows) {
    if (r.key == "secret") secret = &r;
    if (r.key == "ctl") addr = &r;
  }
  ASSERT_TRUE(secret && secret->edit);
  ASSERT_TRUE(addr && addr->edit);
  EXPECT_TRUE(secret->edit->secret);
  EXPECT_EQ(secret->edit->value(), "hunter2");
  EXPECT_FALSE(addr->edit->secret);
  EXPECT_EQ(addr->edit->value(), "127.0.0.1:9090");
  // A list row joins its items.
  bool sawList = false;
  for (const auto& r : setwin::SectionRows(*ui, "inbound"))
    if (r.edit && r.edit->list) {
      sawList = true;
      EXPECT_TRUE(r.edit->field);
    }
  EXPECT_TRUE(sawList);
}

TEST(TvSettingsModel, RowKeysAreUniqueInEverySection) {
  FakeStore store;
  auto ui = MakeUI(store);
  for (const setwin::Section& sec : setwin::Sections()) {
    std::vector<setwin::Row> rows = setwin::SectionRows(*ui, sec.id);
    std::set<std::string> seen;
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_TRUE(seen.insert(tvRowKey(rows[i], sec.id, i)).second) << sec.id << ": " << tvRowKey(rows[i], sec.id, i);
  }
}

// ---- the full settings page ----

TEST(TvSettingsList, SectionsByGroupWithTheirValues) {
  FakeStore store;
  auto ui = MakeUI(store, "en", false, false, [](settings::Settings& s) { s.MixedPort = 7890; });
  // The list is the full page "settings" of the settings tab.
  ui->page.Set("settings");
  tvs(*ui).full.Set("settings");
  Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsAll(*ui, p, parent); }, false);
  for (const char* part : {"tv:settingsList", "tv:choicePanel", "tv:editPanel"})
    EXPECT_TRUE(UI::partBuilder(part)) << part;
  QWidget* page = Find(h.w.get(), "tv-set-all");
  ASSERT_TRUE(page);
  EXPECT_EQ(Named(page, "tv-sec:"),
            (QStringList{"tv-sec:general", "tv-sec:look", "tv-sec:tun", "tv-sec:inbound", "tv-sec:dns", "tv-sec:nearby",
                         "tv-sec:devnet", "tv-sec:backup", "tv-sec:core", "tv-sec:sniffer", "tv-sec:geo",
                         "tv-sec:controller", "tv-sec:mcp", "tv-sec:about"}));
  EXPECT_TRUE(Shows(page, "Common"));
  EXPECT_TRUE(Shows(page, "Devices & data"));
  EXPECT_TRUE(Shows(page, "Advanced"));
  // A group heading takes only its own padding: 22 above its text, 6 below, straight after
  // the previous group's last row and straight before its own first row.
  {
    h.w->resize(1280, 2400);
    Settle();
    QWidget* heading = nullptr;
    for (auto* w : page->findChildren<QWidget*>())
      if (w->accessibleName() == "Devices & data") heading = w;
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->contentsMargins().top(), 22);
    EXPECT_EQ(heading->contentsMargins().bottom(), 6);
    QWidget* before = Find(page, "tv-sec:dns");
    QWidget* after = Find(page, "tv-sec:nearby");
    ASSERT_TRUE(before && after);
    EXPECT_EQ(heading->mapTo(page, QPoint(0, 0)).y(), before->mapTo(page, QPoint(0, before->height())).y());
    EXPECT_EQ(after->mapTo(page, QPoint(0, 0)).y(), heading->mapTo(page, QPoint(0, heading->height())).y());
  }
  // Values beside the sections, and none where a section has none.
  auto* inbound = Find<QAbstractButton>(page, "tv-sec:inbound");
  EXPECT_TRUE(Shows(inbound, "7890"));
  EXPECT_EQ(inbound->accessibleName(), "Inbound");  // the section's name alone
  EXPECT_TRUE(Shows(Find(page, "tv-sec:core"), "1.19.2"));
  EXPECT_TRUE(Shows(Find(page, "tv-sec:about"), "0.9.4"));
  auto* none = Find(page, "tv-sec-value:nearby");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->isVisibleTo(page));
  // Each row ends in the "›" glyph: 26 px, weight 300, muted.
  {
    auto* chev = Find<controls::Text>(inbound, "tv-chevron");
    ASSERT_TRUE(chev);
    EXPECT_EQ(chev->text(), QString("›"));
    EXPECT_EQ(chev->font().pixelSize(), 26);
    EXPECT_EQ(chev->font().weight(), QFont::Light);
    EXPECT_EQ(chev->color(), h.p.mute);
  }
  // The value follows the settings.
  setwin::SetOpt(*ui, "mixed", [](settings::Settings& s) { s.MixedPort = 7891; });
  Settle();
  EXPECT_TRUE(Shows(inbound, "7891"));
  // The first row takes the focus when no key waits for it.
  ASSERT_TRUE(WaitUntil([&] { return h.w->focusWidget() == Find(page, "tv-sec:general"); }));
  // On a skin of capitals with a label face of its own, the value stays plain text in the
  // body face.
  {
    theme::Pal capsPal;
    Host c = MakeHost(
        *ui,
        [&](const theme::Pal& p0, QWidget* parent) {
          theme::Pal pc = p0;
          pc.caps = true;
          pc.label = "jost";
          capsPal = pc;
          return tvSettingsAll(*ui, pc, parent);
        },
        false);
    auto* look = Find<controls::Text>(c.w.get(), "tv-sec-value:inbound");
    ASSERT_TRUE(look);
    EXPECT_EQ(look->text(), "7891");
    EXPECT_EQ(look->font().families().value(0), controls::MakeFont(capsPal, {tvScale.small + 1, 400}).families().value(0));
    EXPECT_NE(look->font().families().value(0), controls::FaceFamilies("jost").value(0));
    bool lettered = false;
    for (auto* w : c.w->findChildren<QWidget*>()) {
      auto* v = dynamic_cast<controls::Text*>(w);
      if (!v || !v->objectName().startsWith("tv-sec-value:") || v->text().isEmpty()) continue;
      QString want = QString::fromStdString(phoneSectionValue(*ui, v->objectName().mid(13).toStdString()));
      EXPECT_EQ(v->text(), want) << v->objectName().toStdString();
      lettered = lettered || want != want.toUpper();
    }
    EXPECT_TRUE(lettered) << "some value with lower-case letters";
  }

  // OK on a row drops a pending highlight and opens the section.
  StateOf(*ui).lit = setwin::Light{"controller", {"secret"}, "", std::chrono::steady_clock::now()};
  Find<QAbstractButton>(page, "tv-sec:controller")->click();
  Settle();
  EXPECT_EQ(tvs(*ui).setSec.Peek(), "controller");
  EXPECT_FALSE(StateOf(*ui).lit.has_value());
  QWidget* sec = Find(h.w.get(), "tv-sec-page:controller");
  ASSERT_TRUE(sec);
  EXPECT_FALSE(Find(h.w.get(), "tv-set-all"));
  auto* back = Find<QAbstractButton>(sec, "tv-sec-back");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->accessibleName(), "Back to all settings");
  EXPECT_TRUE(Shows(sec, "All settings"));
  EXPECT_TRUE(Shows(sec, "Controller"));
  ASSERT_TRUE(WaitUntil([&] { return h.w->focusWidget() == back; }));
  // The header row's own margin (6 below) is all that stands between it and the body.
  {
    QWidget* head = back->parentWidget();
    EXPECT_EQ(head->layout()->contentsMargins(), QMargins(0, 10, 0, 6));
    QWidget* body = nullptr;
    for (auto* w : head->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w != head && w->isVisible() && w->y() > head->y() && (!body || w->y() < body->y())) body = w;
    ASSERT_TRUE(body);
    EXPECT_EQ(body->y(), head->y() + head->height());
  }

  // Back from the section shows the list again with the section's row; Back on the list
  // closes the full page.
  back->click();
  Settle();
  EXPECT_EQ(tvs(*ui).setSec.Peek(), "");
  EXPECT_EQ(tvs(*ui).full.Peek(), "settings");
  page = Find(h.w.get(), "tv-set-all");
  ASSERT_TRUE(page);
  EXPECT_TRUE(FocusBack(h, Find(page, "tv-sec:controller")));

  // An id without a section shows the list.
  tvs(*ui).setSec.Set("nosuch");
  Settle();
  EXPECT_TRUE(Find(h.w.get(), "tv-set-all"));
  tvs(*ui).setSec.Set("");
  Settle();
  tvBack(*ui);
  EXPECT_EQ(tvs(*ui).full.Peek(), "");
}

// ---- a section's rows in their TV form ----

// A downloaded skin's removal asks first; on the TV the confirming pill is the danger one
// (signal border and word), its Cancel beside it a plain pill.
TEST(TvSettingsSection, ASkinsRemoveConfirmIsTheDangerPill) {
  FakeStore store;
  auto ui = MakeUI(store, "en", false, false);
  auto skins = std::make_shared<skingallery::Store>();
  auto keepHook = setwin::GalleryStoreHook();
  setwin::GalleryStoreHook() = [skins] { return skins; };
  skingallery::Pack frost;
  frost.meta.ID = "frost";
  frost.meta.Version = "1.0.0";
  auto& g = setwin::SkinGallery();
  g.open.Set(false);
  g.st.Set(setwin::GalleryState{});
  g.update([](setwin::GalleryState& s) { s.confirm = "frost"; });
  g.packs = std::map<std::string, skingallery::Pack>{{"frost", frost}};
  g.packsRev = g.st.Peek().rev;
  tvs(*ui).setSec.Set("look");
  {
    Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsAll(*ui, p, parent); });
    auto* sure = Find<controls::Button>(h.w.get(), "tv-act:remove-frost-confirm");
    auto* cancel = Find<controls::Button>(h.w.get(), "tv-act:remove-frost-cancel");
    ASSERT_TRUE(sure && cancel);
    EXPECT_EQ(sure->accessibleName(), "Confirm remove");
    EXPECT_EQ(sure->height(), 48);
    auto word = [](QWidget* b) { return b->findChild<controls::Text*>(); };
    ASSERT_TRUE(word(sure) && word(cancel));
    EXPECT_EQ(word(sure)->color(), h.p.signal);
    EXPECT_EQ(controls::Q(sure->rest.border()), controls::Q(h.p.signal));
    EXPECT_EQ(word(cancel)->color(), h.p.ink);
  }
  g.st.Set(setwin::GalleryState{});
  g.packs.reset();
  setwin::GalleryStoreHook() = keepHook;
}

// A skin with one mode says so in the appearance row at the TV's control size, 16 px, or 17
// with large text.
TEST(TvSettingsSection, TheOneModeTextTakesTheTvControlSize) {
  const theme::SkinPals* darkOnly = nullptr;
  skin::LoadSkins();
  for (const auto& s : theme::Skins())
    if (!s.light && s.dark) darkOnly = &s;
  ASSERT_TRUE(darkOnly) << "no built-in skin is dark only";
  std::string id = darkOnly->id;
  for (bool large : {false, true}) {
    FakeStore store;
    auto ui = MakeUI(store, "en", true, large, [&](settings::Settings& s) { s.Skin = id; });
    tvs(*ui).setSec.Set("look");
    Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsAll(*ui, p, parent); });
    controls::Text* only = nullptr;
    for (auto* w : h.w->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<controls::Text*>(w); t && t->text() == "This skin is dark only") only = t;
    ASSERT_TRUE(only) << large;
    EXPECT_EQ(only->font().pixelSize(), large ? 17 : 16) << large;
  }
}

TEST(TvSettingsSection, ChoicePillPanelAndPick) {
  FakeStore store;
  auto ui = MakeUI(store, "en", false, false, [](settings::Settings& s) { s.Borders = "straight"; });
  tvs(*ui).setSec.Set("look");
  Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsAll(*ui, p, parent); });
  QWidget* sec = Find(h.w.get(), "tv-sec-page:look");
  ASSERT_TRUE(sec);
  auto* pill = Find<QAbstractButton>(sec, "tv-choice:borders");
  ASSERT_TRUE(pill);
  EXPECT_EQ(pill->accessibleName(), "Borders, Straight");
  EXPECT_TRUE(Shows(pill, "Straight"));
  // The pill's "›" glyph: 24 px, weight 300, muted.
  {
    auto* chev = Find<controls::Text>(pill, "tv-chevron");
    ASSERT_TRUE(chev);
    EXPECT_EQ(chev->text(), QString("›"));
    EXPECT_EQ(chev->font().pixelSize(), 24);
    EXPECT_EQ(chev->font().weight(), QFont::Light);
    EXPECT_EQ(chev->color(), h.p.mute);
  }
  EXPECT_EQ(pill->focusPolicy(), Qt::StrongFocus);
  // The row is a card with the title and the description beside the pill.
  QWidget* card = Find(sec, "tv-opt:borders");
  ASSERT_TRUE(card);
  EXPECT_TRUE(Shows(card, "Borders"));
  EXPECT_TRUE(Shows(card, "The lines between the home board's blocks: straight, or bending like the logo's"));
  EXPECT_GE(card->height(), 72);
  EXPECT_EQ(tvs(*ui).els["tv-choice:borders"].data(), pill);

  // OK opens the panel with the labels, the current one checked and focused.
  pill->click();
  Settle();
  QWidget* panel = Find(h.w.get(), "tv-choice");
  ASSERT_TRUE(panel);
  EXPECT_TRUE(Shows(panel, "OK picks, back closes"));
  auto* o0 = Find<QAbstractButton>(panel, "tv-opt:0");
  auto* o1 = Find<QAbstractButton>(panel, "tv-opt:1");
  ASSERT_TRUE(o0 && o1);
  EXPECT_EQ(o0->accessibleName(), "Straight");
  EXPECT_EQ(o1->accessibleName(), "Twisted");
  EXPECT_EQ(kit::RoleOf(o0), QAccessible::RadioButton);
  EXPECT_TRUE(o0->isChecked());
  EXPECT_FALSE(o1->isChecked());
  ASSERT_TRUE(WaitUntil([&] { return h.w->focusWidget() == o0; }));

  // Back closes the panel and gives the focus back to the pill.
  Press(h, Qt::Key_Escape);
  EXPECT_FALSE(tvs(*ui).choice.Peek());
  EXPECT_TRUE(FocusBack(h, pill));
  EXPECT_EQ(tvs(*ui).setSec.Peek(), "look");

  // OK on the current value only closes.
  pill->click();
  Settle();
  o0 = Find<QAbstractButton>(h.w.get(), "tv-opt:0");
  ASSERT_TRUE(o0);
  o0->click();
  Settle();
  EXPECT_FALSE(tvs(*ui).choice.Peek());
  EXPECT_FALSE(Find(h.w.get(), "tv-choice"));
  EXPECT_TRUE(FocusBack(h, pill));
  EXPECT_EQ(store.count(), 0);

  // A pick writes the setting once, closes, and sends the focus back to the pill.
  pill->click();
  Settle();
  Find<QAbstractButton>(h.w.get(), "tv-opt:1")->click();
  Settle();
  EXPECT_FALSE(tvs(*ui).choice.Peek());
  EXPECT_TRUE(FocusBack(h, pill));
  EXPECT_EQ(pill->accessibleName(), "Borders, Twisted");
  ASSERT_TRUE(WaitUntil([&] { return store.saved().Borders == "twisted"; }));
  Settle();
  EXPECT_EQ(store.count(), 1);
  // The rows are descriptions, not a process-wide drawing mode: the same section built for the
  // desktop window afterwards has its desktop controls.
  QWidget* desk = setwin::SectionRowsView(*ui, h.p, h.w.get(), "look");
  EXPECT_TRUE(Named(desk, "tv-").isEmpty());
  delete desk;
}

TEST(TvSettingsSection, AFixedChoiceShowsItsPickAtOnce) {
  FakeStore store;
  auto ui = MakeUI(store);
  std::vector<int> got;
  controls::Button* pill = nullptr;
  Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) {
    pill = tvChoiceBtn(*ui, parent, p, "demo", "Demo", 7, [&](int i) { got.push_back(i); }, {"One", "Two"});
    return pill;
  });
  // An index outside the labels shows no label.
  EXPECT_EQ(pill->accessibleName(), "Demo, ");
  pill->click();
  Settle();
  ASSERT_TRUE(tvs(*ui).choice.Peek());
  // No row is current, so none is checked.
  for (const char* k : {"tv-opt:0", "tv-opt:1"}) EXPECT_FALSE(Find<QAbstractButton>(h.w.get(), k)->isChecked());
  Find<QAbstractButton>(h.w.get(), "tv-opt:1")->click();
  Settle();
  EXPECT_EQ(got, std::vector<int>{1});
  EXPECT_EQ(pill->accessibleName(), "Demo, Two");
  EXPECT_TRUE(FocusBack(h, pill));
}

// A fixed choice's pill taken away while its panel is open (the page rebuilt under it): the
// panel still reads the pick when it is built again and OK still applies a row.
TEST(TvSettingsSection, AFixedChoiceOutlivesItsPill) {
  FakeStore store;
  auto ui = MakeUI(store);
  std::vector<int> got;
  kit::Signal<bool> shown{true};
  Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) {
    return kit::Rebuild<bool>(parent, [&] { return shown.Get(); }, [&, p](QWidget* at) -> QWidget* {
      if (!kit::Untracked([&] { return shown.Peek(); })) return nullptr;
      return tvChoiceBtn(*ui, at, p, "demo", "Demo", 0, [&](int i) { got.push_back(i); }, {"One", "Two"});
    });
  });
  auto* pill = Find<QAbstractButton>(h.w.get(), "tv-choice:demo");
  ASSERT_TRUE(pill);
  pill->click();
  Settle();
  std::shared_ptr<tvChoice> open = tvs(*ui).choice.Peek();
  ASSERT_TRUE(open);
  shown.Set(false);
  Settle();
  ASSERT_FALSE(Find(h.w.get(), "tv-choice:demo"));
  EXPECT_EQ(open->get(), 0);
  // The panel built again for the same record (a theme pass), then a pick.
  tvs(*ui).choice.Set(nullptr);
  Settle();
  tvs(*ui).choice.Set(open);
  Settle();
  auto* current = Find<QAbstractButton>(h.w.get(), "tv-opt:0");
  ASSERT_TRUE(current);
  EXPECT_TRUE(current->isChecked());
  Find<QAbstractButton>(h.w.get(), "tv-opt:1")->click();
  Settle();
  EXPECT_EQ(got, std::vector<int>{1});
  EXPECT_EQ(open->get(), 1);
}

// The choice panel's rows stand flush with its title (the list reaches 12 past the column and
// pads its rows back in) and write their labels as the skin writes words: its label face,
// capitals on a capitals skin. The edit panel's field keeps its text 14 from the sides and
// 10 from the top and bottom.
TEST(TvSettingsPanels, RowsLineUpWithTheTitleAndTheFieldIsPadded) {
  FakeStore store;
  auto ui = MakeUI(store, "en", false, false, [](settings::Settings& s) { s.Skin = "machine"; });
  Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->addWidget(tvChoiceBtn(*ui, w, p, "demo", "Demo", 0, nullptr, {"One", "Two"}));
    l->addWidget(tvEditBtn(
        *ui, w, p, "demo-text", "Text", [] { return std::string("x"); },
        [](QWidget* parent, const theme::Pal&) -> QWidget* {
          auto* e = new QLineEdit("x", parent);
          e->setObjectName("demo-field");
          return e;
        },
        false));
    return w;
  });
  ASSERT_FALSE(h.p.label.empty());
  ASSERT_TRUE(h.p.caps);
  Find<QAbstractButton>(h.w.get(), "tv-choice:demo")->click();
  Settle();
  QWidget* panel = Find(h.w.get(), "tv-choice");
  auto* row = Find<QAbstractButton>(h.w.get(), "tv-opt:0");
  ASSERT_TRUE(panel && row);
  ASSERT_TRUE(WaitUntil([&] { return row->width() > 0 && row->mapTo(panel, QPoint()).x() < 100; }));
  // The column starts 36 in (the panel's line and padding) and ends 40 before its right edge.
  EXPECT_EQ(row->mapTo(panel, QPoint()).x(), 36);
  EXPECT_EQ(row->mapTo(panel, QPoint()).x() + row->width(), 480 - 40);
  auto* word = Find<controls::Text>(row, "tv-opt-word");
  ASSERT_TRUE(word);
  EXPECT_EQ(word->font().families().value(0), controls::FaceFamilies(h.p.label).value(0));
  EXPECT_EQ(word->text(), "ONE");
  EXPECT_EQ(row->accessibleName(), "One");
  tvs(*ui).choice.Set(nullptr);
  Settle();

  Find<QAbstractButton>(h.w.get(), "tv-edit:demo-text")->click();
  Settle();
  auto* field = Find<QLineEdit>(Find(h.w.get(), "tv-edit-field"), "demo-field");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->textMargins(), QMargins(14, 10, 14, 10));
  EXPECT_GE(field->height(), 48);
}

TEST(TvSettingsSection, TheRemoteAloneChangesAChoice) {
  FakeStore store;
  auto ui = MakeUI(store, "en", false, false, [](settings::Settings& s) { s.Borders = "straight"; });
  tvs(*ui).setSec.Set("look");
  Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsAll(*ui, p, parent); });
  kit::SpatialFocus(h.w.get());
  auto name = [&] { return h.w->focusWidget() ? h.w->focusWidget()->objectName().toStdString() : std::string(); };
  ASSERT_TRUE(WaitUntil([&] { return name() == "tv-sec-back"; }));
  // Down the page to the Borders pill.
  // Down goes through the controls in their order on the page, though they stand at the
  // rows' right ends, away from the back button.
  std::vector<std::string> path;
  for (int i = 0; i < 4; ++i) {
    Press(h, Qt::Key_Down);
    path.push_back(name());
  }
  EXPECT_EQ(path, (std::vector<std::string>{"tv-choice:appearance", "tv-choice:largeText", "tv-edit:accent",
                                            "tv-choice:borders"}));
  ASSERT_EQ(name(), "tv-choice:borders");
  Press(h, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return name() == "tv-opt:0"; }));
  Press(h, Qt::Key_Down);
  EXPECT_EQ(name(), "tv-opt:1");
  Press(h, Qt::Key_Return);
  EXPECT_TRUE(WaitUntil([&] { return name() == "tv-choice:borders"; }));
  EXPECT_TRUE(WaitUntil([&] { return store.saved().Borders == "twisted"; }));
}

TEST(TvSettingsSection, SwitchesFlipThroughTheSettingsPath) {
  FakeStore store;
  auto ui = MakeUI(store);
  bool before = ui->shownSettings().SkinStill;
  tvs(*ui).setSec.Set("look");
  Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsAll(*ui, p, parent); }, false);
  auto* sw = Find<QAbstractButton>(h.w.get(), "tv-switch:skinmotion");
  ASSERT_TRUE(sw) << Named(h.w.get(), "tv-").join(",").toStdString();
  EXPECT_EQ(sw->accessibleName(), "Skin motion");
  EXPECT_EQ(sw->isChecked(), !before);
  sw->click();
  Settle();
  EXPECT_EQ(sw->isChecked(), before);
  ASSERT_TRUE(WaitUntil([&] { return store.saved().SkinStill == !before; }));
  EXPECT_EQ(store.count(), 1);
}

// A refused change shows where its program shows toasts: the TV has no settings window, so
// there it is the window's own toast; the desktop keeps it in the settings window's list.
TEST(TvSettingsSection, ARefusedChangeIsShownOnTheTv) {
  for (std::string shell : {"tv", "main"}) {
    FakeStore store;
    auto ui = MakeUI(store, "en", false, false, nullptr, [](Actions& a) {
      a.updateSettings = [](std::function<void(settings::Settings&)>) -> Status {
        return std::unexpected(Error("Port 7890 is taken by another program"));
      };
    });
    ui->shell = shell;
    tvs(*ui).setSec.Set("look");
    Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsAll(*ui, p, parent); }, false);
    auto* sw = Find<QAbstractButton>(h.w.get(), "tv-switch:skinmotion");
    ASSERT_TRUE(sw);
    sw->click();
    auto has = [](const std::vector<std::string>& v) {
      return std::find(v.begin(), v.end(), "Port 7890 is taken by another program") != v.end();
    };
    if (shell == "tv") {
      EXPECT_TRUE(WaitUntil([&] { return has(ui->toasts.Peek()); })) << "the TV window shows the refusal";
      EXPECT_FALSE(has(StateOf(*ui).toasts.Peek()));
    } else {
      EXPECT_TRUE(WaitUntil([&] { return has(StateOf(*ui).toasts.Peek()); }));
      EXPECT_FALSE(has(ui->toasts.Peek()));
    }
  }
}

TEST(TvSettingsSection, EditPanelKeepsATypedChangeOnBack) {
  FakeStore store;
  auto ui = MakeUI(store, "en", false, false, [](settings::Settings& s) {
    s.ExtSecret = "hunter2";
    s.ExtController = "127.0.0.1:9090";
  });
  tvs(*ui).setSec.Set("controller");
  Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsAll(*ui, p, parent); });
  QWidget* sec = Find(h.w.get(), "tv-sec-page:controller");
  ASSERT_TRUE(sec);

  // The secret is masked on its pill and nowhere in the clear.
  auto* pill = Find<QAbstractButton>(sec, "tv-edit:secret");
  ASSERT_TRUE(pill);
  EXPECT_EQ(pill->accessibleName(), "Secret, ••••••");
  EXPECT_TRUE(Shows(pill, "••••••"));
  for (const QString& t : Texts(h.w.get())) EXPECT_FALSE(t.contains("hunter2")) << t.toStdString();
  auto* addr = Find<QAbstractButton>(sec, "tv-edit:ctl");
  ASSERT_TRUE(addr);
  EXPECT_EQ(addr->accessibleName(), "Address, 127.0.0.1:9090");
  // No field of the row is built on the page itself.
  EXPECT_FALSE(Find(sec, "field-secret"));

  // OK opens the panel with the real field, in its password form, focused.
  pill->click();
  Settle();
  QWidget* panel = Find(h.w.get(), "tv-edit");
  ASSERT_TRUE(panel);
  EXPECT_TRUE(Shows(panel, "Secret"));
  ASSERT_TRUE(tvs(*ui).edit.Peek());
  EXPECT_TRUE(tvs(*ui).edit.Peek()->secret);
  EXPECT_EQ(tvs(*ui).edit.Peek()->value(), "••••••");
  auto* field = Find<QLineEdit>(Find(panel, "tv-edit-field"), "field-secret");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field->height(), 48);
  ASSERT_TRUE(WaitUntil([&] { return h.w->focusWidget() == field; }));

  // Back without typing saves nothing.
  tvEditClose(*ui);
  Settle();
  EXPECT_FALSE(tvs(*ui).edit.Peek());
  EXPECT_TRUE(FocusBack(h, pill));
  EXPECT_EQ(store.count(), 0);

  // Typing then Back saves the typed text once and sends the focus back to the pill.
  pill->click();
  Settle();
  field = Find<QLineEdit>(h.w.get(), "field-secret");
  ASSERT_TRUE(field);
  field->selectAll();
  Type(field, "s3cret ");
  Press(h, Qt::Key_Escape);
  Settle();
  EXPECT_FALSE(tvs(*ui).edit.Peek());
  EXPECT_FALSE(Find(h.w.get(), "tv-edit"));
  EXPECT_TRUE(FocusBack(h, pill));
  ASSERT_TRUE(WaitUntil([&] { return store.saved().ExtSecret == "s3cret"; }));
  Settle();
  EXPECT_EQ(store.count(), 1);
  EXPECT_EQ(pill->accessibleName(), "Secret, ••••••");

  // Typing then Done saves once too; spaces around the old value are no change.
  addr->click();
  Settle();
  field = Find<QLineEdit>(h.w.get(), "field-ctl");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
  field->selectAll();
  Type(field, " 127.0.0.1:9090 ");
  Find<QAbstractButton>(h.w.get(), "tv-edit-done")->click();
  Settle();
  EXPECT_FALSE(tvs(*ui).edit.Peek());
  EXPECT_TRUE(FocusBack(h, addr));
  EXPECT_EQ(store.count(), 1);
  addr->click();
  Settle();
  field = Find<QLineEdit>(h.w.get(), "field-ctl");
  field->selectAll();
  Type(field, "127.0.0.1:9091");
  Find<QAbstractButton>(h.w.get(), "tv-edit-done")->click();
  Settle();
  ASSERT_TRUE(WaitUntil([&] { return store.saved().ExtController == "127.0.0.1:9091"; }));
  Settle();
  EXPECT_EQ(store.count(), 2);
  EXPECT_EQ(addr->accessibleName(), "Address, 127.0.0.1:9091");

  // Closing with no panel open does nothing.
  QWidget* had = h.w->focusWidget();
  tvEditClose(*ui);
  Settle();
  EXPECT_EQ(h.w->focusWidget(), had);
  EXPECT_EQ(store.count(), 2);
}

TEST(TvSettingsSection, ListRowsAndRowsShownLater) {
  FakeStore store;
  auto ui = MakeUI(store, "en", false, false, [](settings::Settings& s) {
    s.Bypass = std::vector<std::string>{"localhost", "*.local"};
    s.AllowLan = false;
    s.LanAllowedIPs = std::vector<std::string>{};
  });
  tvs(*ui).setSec.Set("inbound");
  Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsAll(*ui, p, parent); });
  QWidget* sec = Find(h.w.get(), "tv-sec-page:inbound");
  ASSERT_TRUE(sec);
  auto* bypass = Find<QAbstractButton>(sec, "tv-edit:bypass");
  ASSERT_TRUE(bypass);
  EXPECT_EQ(bypass->accessibleName(), "Bypass, localhost, *.local");
  // A number is an edit pill too; its panel's field commits as in the window.
  auto* port = Find<QAbstractButton>(sec, "tv-edit:port");
  ASSERT_TRUE(port);
  EXPECT_EQ(port->accessibleName(), "Mixed port, " + QString::number(ui->shownSettings().MixedPort));
  port->click();
  Settle();
  auto* pf = Find<QLineEdit>(Find(h.w.get(), "tv-edit-field"), "field-port");
  ASSERT_TRUE(pf);
  pf->selectAll();
  Type(pf, "7899");
  tvEditClose(*ui);
  Settle();
  ASSERT_TRUE(WaitUntil([&] { return store.saved().MixedPort == 7899; }));
  EXPECT_EQ(port->accessibleName(), "Mixed port, 7899");

  // A row shown only with the LAN switch on is there in its TV form once it shows.
  auto* ips = Find<QAbstractButton>(sec, "tv-edit:lanips");
  ASSERT_TRUE(ips);
  EXPECT_FALSE(ips->isVisibleTo(sec));
  setwin::SetOpt(*ui, "lan", [](settings::Settings& s) { s.AllowLan = true; });
  Settle();
  EXPECT_TRUE(ips->isVisibleTo(sec));
  EXPECT_EQ(ips->accessibleName(), "Allowed addresses, Not set");
  ASSERT_TRUE(WaitUntil([&] { return store.saved().AllowLan; }));
  int writes = store.count();

  // The list's panel holds its real editor; an item typed and not added yet is kept on Back.
  bypass->click();
  Settle();
  QWidget* field = Find(Find(h.w.get(), "tv-edit-field"), "list-bypass");
  ASSERT_TRUE(field);
  auto* add = Find<QLineEdit>(field, "field-bypass");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->height(), 48);
  ASSERT_TRUE(WaitUntil([&] { return h.w->focusWidget() == add; }));
  Type(add, "10.0.0.0/8");
  tvEditClose(*ui);
  Settle();
  EXPECT_TRUE(FocusBack(h, bypass));
  ASSERT_TRUE(WaitUntil([&] { return core::Items(store.saved().Bypass).size() == 3; }));
  Settle();
  EXPECT_EQ(store.count(), writes + 1);
  EXPECT_EQ(bypass->accessibleName(), "Bypass, localhost, *.local, 10.0.0.0/8");
}

TEST(TvSettingsSection, AnActionRunsOnceWhileBusy) {
  FakeStore store;
  std::atomic<int> flushes{0};
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  // The work is let go however the test ends.
  struct Let {
    std::promise<void>& p;
    bool done = false;
    void go() {
      if (!done) p.set_value();
      done = true;
    }
    ~Let() { go(); }
  } let{release};
  auto ui = MakeUI(store, "en", false, false, nullptr, [&flushes, gate](Actions& a) {
    a.flushDNS = [&flushes, gate]() -> Status {
      ++flushes;
      gate.wait();
      return Ok();
    };
  });
  tvs(*ui).setSec.Set("dns");
  Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsAll(*ui, p, parent); }, false);
  auto* b = Find<QAbstractButton>(h.w.get(), "tv-act:flush");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->accessibleName(), "Flush");
  b->click();
  EXPECT_TRUE(WaitUntil([&] { return flushes.load() == 1; }));
  // A second OK while the first runs starts nothing.
  b->click();
  Settle();
  let.go();
  ASSERT_TRUE(WaitUntil([&] {
    for (const std::string& t : StateOf(*ui).toasts.Peek())
      if (t == "DNS cache flushed") return true;
    return false;
  }));
  EXPECT_EQ(flushes.load(), 1);
}

// ---- renders ----

TEST(TvSettingsRender, ListSectionAndPanels) {
  struct Look {
    std::string lang;
    bool dark, large;
  };
  for (const Look& lk : std::vector<Look>{{"en", false, false}, {"zh", true, false}, {"en", true, true}, {"zh", false, true}}) {
    std::string tag = lk.lang + (lk.dark ? "-dark" : "-light") + (lk.large ? "-large" : "");
    FakeStore store;
    // A typed value that is long CJK or right-to-left text is cut on its pill.
    std::string addr = lk.lang == "zh" ? "一个非常非常长的中文主机名称用来看省略号是否正确显示在药丸按钮里面.example.com:9090"
                                       : "שרת-הבקרה-הביתי-שלנו.example:9090";
    auto ui = MakeUI(store, lk.lang, lk.dark, lk.large, [addr](settings::Settings& s) {
      s.ExtSecret = "hunter2";
      s.ExtController = addr;
      s.MixedPort = 7890;
    });
    {
      Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsAll(*ui, p, parent); });
      Keep(Grab(h.w.get(), 1280, 720), "tv_settings_list-" + tag);
      tvs(*ui).setSec.Set("look");
      Settle();
      Keep(Grab(h.w.get(), 1280, 720), "tv_settings_section-" + tag);
      Find<QAbstractButton>(h.w.get(), "tv-choice:borders")->click();
      Settle();
      Keep(Grab(h.w.get(), 1280, 720), "tv_settings_choice-" + tag);
      // Back: the panel closes and the pill has the focus again.
      Press(h, Qt::Key_Escape);
      FocusBack(h, Find(h.w.get(), "tv-choice:borders"));
      Keep(Grab(h.w.get(), 1280, 720), "tv_settings_section_pill-" + tag);
      tvs(*ui).setSec.Set("controller");
      Settle();
      Keep(Grab(h.w.get(), 1280, 720), "tv_settings_controller-" + tag);
      Find<QAbstractButton>(h.w.get(), "tv-edit:secret")->click();
      Settle();
      Keep(Grab(h.w.get(), 1280, 720), "tv_settings_edit_secret-" + tag);
      tvs(*ui).edit.Set(nullptr);
      tvs(*ui).setSec.Set("dns");
      Settle();
      Keep(Grab(h.w.get(), 1280, 720), "tv_settings_dns-" + tag);
      tvs(*ui).setSec.Set("");
      Settle();
    }
  }
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
QWidget* tvUpdateRow(UI& ui, const Pal& p, QWidget* parent);
namespace {

// About's software-update row takes the TV's own update row in the full list.
TEST(TvSettingsAbout, TheUpdateRowIsTheTvsOwn) {
  // Taking the address links the TV pages, which lend the row; through a volatile pointer,
  // so that an optimising build cannot fold it away.
  QWidget* (*volatile lend)(UI&, const Pal&, QWidget*) = &tvUpdateRow;
  ASSERT_TRUE(lend);
  FakeStore store;
  auto ui = MakeUI(store);
  const setwin::Section* about = setwin::SectionByID("about");
  ASSERT_TRUE(about);
  auto h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsSection(*ui, p, parent, *about); });
  EXPECT_TRUE(h.w->findChild<QWidget*>("tv-set-update-at"));
  EXPECT_FALSE(testing::Shows(h.w.get(), "Software update"));  // nothing to offer: the TV row stays empty
}

// The section's back button: on a skin of capitals with a label face of its own, only "All
// settings" is a word of the skin; the "‹" glyph is plain text in the body face.
TEST(TvSettingsSection, TheBackGlyphIsInTheBodyFace) {
  FakeStore store;
  auto ui = MakeUI(store);
  const setwin::Section* about = setwin::SectionByID("about");
  ASSERT_TRUE(about);
  theme::Pal capsPal;
  auto h = MakeHost(*ui, [&](const theme::Pal& p0, QWidget* parent) {
    theme::Pal pc = p0;
    pc.caps = true;
    pc.label = "jost";
    capsPal = pc;
    return tvSettingsSection(*ui, pc, parent, *about);
  });
  auto* back = Find<QAbstractButton>(h.w.get(), "tv-sec-back");
  ASSERT_TRUE(back);
  controls::Text *glyph = nullptr, *word = nullptr;
  for (auto* t : back->findChildren<controls::Text*>()) {
    if (t->text() == QString("‹")) glyph = t;
    if (t->text() == QString("ALL SETTINGS")) word = t;
  }
  ASSERT_TRUE(glyph);
  ASSERT_TRUE(word) << "the word takes the skin's capitals";
  QFont body = controls::MakeFont(capsPal, {24, 300});
  EXPECT_EQ(glyph->font().families().value(0), body.families().value(0));
  EXPECT_NE(glyph->font().families().value(0), controls::FaceFamilies("jost").value(0));
  EXPECT_EQ(glyph->font().letterSpacing(), 0);
  EXPECT_EQ(glyph->font().pixelSize(), 24);
  EXPECT_EQ(glyph->font().weight(), QFont::Light);
  EXPECT_EQ(glyph->color(), capsPal.ink2);
  EXPECT_EQ(word->font().families().value(0), controls::FaceFamilies("jost").value(0));
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// Every option row of every section is drawn by a TV form (a pill, a switch or the update
// row), never by the desktop control it has for the settings window; left as built are the
// rows that only show a fact or a text to copy (whose copy buttons are TV pills, see
// EveryControlARemoteReachesIsTvSized), the shortcut recorder (why: the comment on the
// as-built path of the TV rows' Control) and the skin cards.
// The standard button takes its TV form while the TV rows are built, and the rows' own
// buttons share it: a 48-high pill, 20 in at the sides, a 16-px label in weight 600 at either
// text size. Outside the rows' scope it stays the 28-high text button.
TEST(TvSettingsRows, TheStandardButtonsTvForm) {
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "large text" : "standard text");
    FakeStore store;
    auto ui = MakeUI(store, "en", false, large);
    Host h = MakeHost(*ui, [&](const theme::Pal&, QWidget* parent) { return new QWidget(parent); });
    QWidget* at = h.page;
    struct Made {
      const char* name;
      std::function<controls::Button*()> make;
    } made[] = {
        {"btn", [&] {
           TvRowScope scope;
           return controls::Btn(at, h.p, "Search");
         }},
        {"row button", [&] {
           TvRowScope scope;
           return tvRowButton(*ui, at, h.p, "k", "Search", nullptr, [] {});
         }},
    };
    for (const auto& m : made) {
      SCOPED_TRACE(m.name);
      controls::Button* b = m.make();
      ASSERT_TRUE(b);
      EXPECT_EQ(b->maximumHeight(), 48);
      EXPECT_EQ(b->minimumHeight(), 48);
      EXPECT_EQ(b->layout()->contentsMargins().left(), 20);
      EXPECT_EQ(b->layout()->contentsMargins().right(), 20);
      EXPECT_EQ(b->accessibleName(), "Search");
      EXPECT_EQ(b->focusPolicy(), Qt::StrongFocus);
      auto* word = b->findChild<controls::Text*>();
      ASSERT_TRUE(word);
      EXPECT_EQ(word->font().pixelSize(), 16);
      EXPECT_EQ(word->font().weight(), QFont::DemiBold);
      EXPECT_EQ(word->color(), h.p.ink);
      // The TV focus look.
      EXPECT_TRUE(b->findChild<QObject*>("tv-lift"));
    }
    controls::Button* plain = controls::Btn(at, h.p, "Search");
    EXPECT_LT(plain->maximumHeight(), 48);
  }
}

TEST(TvSettingsModel, EveryOptionRowHasItsTvForm) {
  const std::set<std::string> asBuilt = {"general: Global shortcut", "look: Skin",
                                         "devnet: Tailscale",        "devnet: Other VPNs", "devnet: Split DNS",
                                         "devnet: Terminal proxy",   "devnet: Turn off the terminal proxy",
                                         "mcp: Claude Code",         "mcp: Other clients"};
  FakeStore store;
  auto ui = MakeUI(store, "en", false, false, [](settings::Settings& s) { s.AllowLan = true; });
  std::vector<std::string> bare;
  for (const setwin::Section& sec : setwin::Sections()) {
    if (!setwin::SectionBuilt(sec.id)) continue;
    for (const setwin::Row& r : setwin::SectionRows(*ui, sec.id)) {
      if (r.kind != setwin::Row::Option || !r.control) continue;
      bool tv = r.pick || r.flip || r.act || (r.edit && r.edit->field) || r.key == "updaterow";
      if (!tv && !asBuilt.count(sec.id + ": " + r.title)) bare.push_back(sec.id + ": " + r.title);
    }
  }
  std::string list;
  for (const std::string& b : bare) list += "\n  " + b;
  EXPECT_TRUE(bare.empty()) << "rows drawn by their desktop control on the TV:" << list;
}

TEST(TvSettingsSection, BackupFieldsAndButtonsArePills) {
  FakeStore store;
  std::atomic<int> undos{0};
  auto ui = MakeUI(store, "en", false, false, nullptr, [&undos](Actions& a) {
    a.undoImport = [&undos]() -> Status {
      ++undos;
      return Ok();
    };
  });
  const setwin::Section* backup = setwin::SectionByID("backup");
  ASSERT_TRUE(backup);
  auto h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsSection(*ui, p, parent, *backup); });
  // The fields are edit pills; a password typed shows as bullets, an address as itself.
  auto* pass = Find<QAbstractButton>(h.w.get(), "tv-edit:backup-pass");
  auto* url = Find<QAbstractButton>(h.w.get(), "tv-edit:webdav-url");
  ASSERT_TRUE(pass && url);
  EXPECT_EQ(pass->accessibleName(), "Configuration file password, Not set");
  StateOf(*ui).fields["backup-pass"] = "hunter2";
  StateOf(*ui).fields["webdav-url"] = "https://dav.example.com";
  StateOf(*ui).fieldsVer.Update([](int& n) { ++n; });
  ASSERT_TRUE(WaitUntil([&] { return url->accessibleName() == "WebDAV URL, https://dav.example.com"; }))
      << url->accessibleName().toStdString();
  EXPECT_EQ(pass->accessibleName(), QString::fromUtf8("Configuration file password, ••••••"));
  EXPECT_FALSE(Shows(h.w.get(), "hunter2"));
  // The buttons are action pills; undo shows only while there is an import to undo.
  for (const char* k : {"tv-act:config-export", "tv-act:config-import-merge", "tv-act:config-import", "tv-act:webdav-save",
                        "tv-act:webdav-backup", "tv-act:webdav-restore", "tv-act:webdav-bp-clear"})
    EXPECT_TRUE(Find<QAbstractButton>(h.w.get(), k)) << k;
  auto* undo = Find<QAbstractButton>(h.w.get(), "tv-act:config-import.1");
  ASSERT_TRUE(undo);
  EXPECT_FALSE(undo->isVisibleTo(h.w.get()));
  app::Snapshot s = *ui->snap.Peek();
  s.CanUndoImport = true;
  ui->setSnapshot(s);
  ASSERT_TRUE(WaitUntil([&] { return undo->isVisibleTo(h.w.get()); }));
  undo->click();
  EXPECT_TRUE(WaitUntil([&] { return undos.load() == 1; }));
}

TEST(TvSettingsSection, AboutButtonsAndTheTwoPressReset) {
  FakeStore store;
  std::vector<std::string> opened;
  std::mutex mu;
  // The first opener is held until the second link has been opened beside it.
  std::promise<void> gate;
  std::shared_future<void> held = gate.get_future().share();
  auto ui = MakeUI(store, "en", false, false, [](settings::Settings& s) { s.LogLevel = "debug"; },
                   [&](Actions& a) {
                     a.openURL = [&, held](const std::string& url) -> Status {
                       bool first = false;
                       {
                         std::lock_guard l(mu);
                         opened.push_back(url);
                         first = opened.size() == 1;
                       }
                       if (first) held.wait_for(std::chrono::seconds(10));
                       return Ok();
                     };
                   });
  const setwin::Section* about = setwin::SectionByID("about");
  ASSERT_TRUE(about);
  auto h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsSection(*ui, p, parent, *about); });
  auto* gh = Find<QAbstractButton>(h.w.get(), "tv-act:project");
  auto* guide = Find<QAbstractButton>(h.w.get(), "tv-act:project.1");
  ASSERT_TRUE(gh && guide);
  EXPECT_EQ(guide->accessibleName(), "User guide");
  gh->click();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard l(mu);
    return opened.size() == 1;
  }));
  // A second link opened while the first opener still runs is opened too, not dropped.
  guide->click();
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard l(mu);
    return opened.size() == 2;
  }));
  gate.set_value();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard l(mu);
    return opened.size() == 2;
  }));
  EXPECT_NE(opened[0].find("github"), std::string::npos);
  EXPECT_TRUE(Find<QAbstractButton>(h.w.get(), "tv-act:reveal"));
  // Restore defaults: 52 high; the first OK only arms it, the second resets the core's options.
  auto* reset = Find<QAbstractButton>(h.w.get(), "tv-act:reset");
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->height(), 52);
  EXPECT_EQ(reset->focusPolicy(), Qt::StrongFocus);
  // Its words half a pixel under the TV's control size.
  {
    controls::Text* word = nullptr;
    for (auto* x : reset->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<controls::Text*>(x); t && !word) word = t;
    ASSERT_TRUE(word);
    EXPECT_NEAR(controls::FontPx(word->font()), tvOptScale.control - 0.5, 0.01);
  }
  reset->click();
  Settle();
  EXPECT_EQ(reset->accessibleName(), "Press again to confirm");
  EXPECT_EQ(store.saved().LogLevel, "debug");
  reset->click();
  ASSERT_TRUE(WaitUntil([&] { return store.saved().LogLevel == settings::Defaults().LogLevel; }));
}

TEST(TvSettingsSection, NearbyAndLanRowsOpenTheirFieldsInTheEditPanel) {
  FakeStore store;
  auto ui = MakeUI(store, "en", false, false, [](settings::Settings& s) {
    s.AllowLan = true;
    s.Authentication = {"ann:secret1", "bob:secret2"};
  });
  const setwin::Section* inbound = setwin::SectionByID("inbound");
  ASSERT_TRUE(inbound);
  auto h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsSection(*ui, p, parent, *inbound); });
  auto* auth = Find<QAbstractButton>(h.w.get(), "tv-edit:auth");
  ASSERT_TRUE(auth);
  // The users, never a password.
  EXPECT_EQ(auth->accessibleName(), "Authentication, ann, bob");
  EXPECT_FALSE(Shows(h.w.get(), "secret1"));
  auth->click();
  ASSERT_TRUE(WaitUntil([&] { return Find<QLineEdit>(h.w.get(), "auth-user") != nullptr; }));
  EXPECT_TRUE(Find<QWidget>(h.w.get(), "login:ann"));

  tvs(*ui).edit.Set(nullptr);
  const setwin::Section* nearby = setwin::SectionByID("nearby");
  ASSERT_TRUE(nearby);
  auto n = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsSection(*ui, p, parent, *nearby); });
  auto* addr = Find<QAbstractButton>(n.w.get(), "tv-edit:nearby-addr");
  ASSERT_TRUE(addr);
  EXPECT_TRUE(Find<QAbstractButton>(n.w.get(), "tv-edit:nearby-name"));
  addr->click();
  ASSERT_TRUE(WaitUntil([&] { return Find<QLineEdit>(n.w.get(), "field-nearby-addr") != nullptr; }));
  // Its Send button is a TV pill too.
  EXPECT_TRUE(Find<QAbstractButton>(n.w.get(), "tv-act:nearby-addr-send"));
  auto* f = Find<QLineEdit>(n.w.get(), "field-nearby-addr");
  f->setText("192.168.1.20");
  Q_EMIT f->textEdited("192.168.1.20");
  ASSERT_TRUE(WaitUntil([&] { return addr->accessibleName() == "Send to an address, 192.168.1.20"; }))
      << addr->accessibleName().toStdString();
}

TEST(TvSettingsSection, ASearchJumpFlashesItsRowAndTakesTheFocusThere) {
  FakeStore store;
  auto ui = MakeUI(store);
  StateOf(*ui).jump("core", "Test URL", std::chrono::steady_clock::now());
  const setwin::Section* core = setwin::SectionByID("core");
  ASSERT_TRUE(core);
  auto h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsSection(*ui, p, parent, *core); });
  auto* card = Find<controls::Box>(h.w.get(), "tv-opt:testurl");
  ASSERT_TRUE(card);
  // Lit, in the accent over the card (read at the flash's top); the others keep the card.
  for (auto* a : card->findChildren<QVariantAnimation*>("settings-flash")) {
    a->pause();
    a->setCurrentTime(300);
  }
  QColor lit = controls::Q(card->look.fill());
  EXPECT_NE(lit, controls::Q(h.p.card));
  auto* other = Find<controls::Box>(h.w.get(), "tv-opt:log");
  if (other) { EXPECT_EQ(controls::Q(other->look.fill()), controls::Q(h.p.card)); }
  auto* pill = Find<QWidget>(h.w.get(), "tv-edit:testurl");
  ASSERT_TRUE(pill);
  EXPECT_TRUE(WaitUntil([&] { return h.w->focusWidget() == pill; }));
  // Taken once: the page built again does not flash.
  auto again = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsSection(*ui, p, parent, *core); });
  auto* card2 = Find<controls::Box>(again.w.get(), "tv-opt:testurl");
  ASSERT_TRUE(card2);
  EXPECT_EQ(controls::Q(card2->look.fill()), controls::Q(again.p.card));
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// The TV forms of the rows that take a name of the user's own, in Chinese and Japanese, light
// and dark: the pills cut a long name with "…" on one line and the cards keep their height.
TEST(TvSettingsRender, LongNamesInChineseAndJapanese) {
  for (std::string lang : {"zh", "ja"})
    for (bool dark : {false, true}) {
      FakeStore store;
      auto ui = MakeUI(store, lang, dark, false, [](settings::Settings& s) {
        s.AllowLan = true;
        s.Authentication = {"张三丰的平板电脑与手机:pw1", "やまだ・たろうのノートパソコン:pw2"};
        s.Nearby.Name = "研发部三楼会议室的共享工作站（备用）テスト用の長い名前";
      });
      StateOf(*ui).fields["webdav-user"] = "数据备份专用账号＠公司内部网盘服务・バックアップ";
      for (const char* id : {"inbound", "backup", "nearby", "about"}) {
        const setwin::Section* sec = setwin::SectionByID(id);
        ASSERT_TRUE(sec);
        auto h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsSection(*ui, p, parent, *sec); });
        std::string tag = std::string(id) + "-" + lang + (dark ? "-dark" : "-light");
        for (auto* card : h.w->findChildren<controls::Box*>())
          if (card->objectName().startsWith("tv-opt:") && card->isVisibleTo(h.w.get())) {
            EXPECT_GE(card->height(), 72) << tag << " " << card->objectName().toStdString();
          }
        if (std::string(id) == "inbound") {
          auto* auth = Find<QAbstractButton>(h.w.get(), "tv-edit:auth");
          ASSERT_TRUE(auth) << tag;
          EXPECT_LE(auth->width(), h.w->width() * 3 / 5) << tag;
        }
        Keep(Grab(h.w.get(), 1280, 720), "tv-settings-cjk-" + tag);
      }
    }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// The gateway view as the controller makes it for gateway mode in use on this network.
Json GatewayInUse(const gateway::Network& net) {
  settings::Settings st = settings::Defaults();
  st.Gateway = true;
  st.Tun = true;
  st.Paused = false;
  return app::gatewayView(st, app::GatewayFacts{.tunStatus = "on", .ready = true, .probed = true, .net = net,
                                                .forwarding = true, .dns = true});
}

// The states that bring out every control of the section pages: the LAN open, gateway mode on
// with its guide (first the LAN check, then the question before turning it off), a device
// found nearby while a send waits, and the terminal lines.
std::shared_ptr<UI> EveryControlShown(FakeStore& store) {
  auto ui = MakeUI(store, "en", false, false, [](settings::Settings& s) { s.AllowLan = true; });
  app::Snapshot s = *ui->snap.Peek();
  s.Takeover.Gateway = GatewayInUse({.IP = "192.168.1.5", .DHCP = true});
  s.Takeover.Gateway["auto"] = {{"supported", true}};
  s.Dev = Json{{"exports", "export http_proxy=http://127.0.0.1:7890"}, {"unsets", "unset http_proxy"}};
  ui->setSnapshot(s);
  setwin::NearState& n = setwin::NearOf(*ui);
  n.searched = true;
  n.found.Set(setwin::Found{{nearby::Device{.ID = "0123456789abcdef", .Name = "Living room", .Kind = "tv",
                                            .Version = "0.9.4", .Addr = "192.168.1.20:7901"}}});
  ui->near.sending.Set("Study");
  return ui;
}

// The controls a remote reaches in w that are not at TV size: a TV pill is 48 high (52 for
// the two-press reset), a TV switch 48 × 28, a field 48 high.
std::vector<std::string> SmallControls(QWidget* w, const std::string& where, const std::set<std::string>& asBuilt) {
  std::vector<std::string> out;
  auto check = [&](QWidget* c) {
    if (!c->isVisibleTo(w) || c->focusPolicy() == Qt::NoFocus) return;
    QSize z = c->size();
    if (z.height() >= 48 || z == QSize(48, 28)) return;
    std::string name = c->objectName().toStdString();
    if (asBuilt.count(name)) return;
    out.push_back(where + ": " + name + " \"" + c->accessibleName().toStdString() + "\" " + std::to_string(z.width()) +
                  "×" + std::to_string(z.height()));
  };
  for (auto* b : w->findChildren<QAbstractButton*>()) check(b);
  for (auto* f : w->findChildren<QLineEdit*>()) check(f);
  return out;
}

// Every control of every section page, and of the edit panels its pills open, is the TV's:
// a row's own buttons and switches (the nearby search, devices and sending bar, gateway mode
// and its guide, the copy buttons of the snippets) included. Left as built: the shortcut
// recorder (see the as-built path of the TV rows' Control).
TEST(TvSettingsSection, EveryControlARemoteReachesIsTvSized) {
  const std::set<std::string> asBuilt = {"hotkey", "hotkey-clear"};
  FakeStore store;
  auto ui = EveryControlShown(store);
  std::vector<std::string> small;
  for (const setwin::Section& sec : setwin::Sections()) {
    if (!setwin::SectionBuilt(sec.id)) continue;
    for (const std::string& ask : std::vector<std::string>{"", "off"}) {
      if (!ask.empty() && sec.id != "inbound") continue;
      takeover::gatewayOf(*ui).ask.Set(ask);
      auto h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsSection(*ui, p, parent, sec); });
      for (const std::string& s : SmallControls(h.w.get(), sec.id, asBuilt)) small.push_back(s);
      // The fields in their panel.
      for (const QString& key : Named(h.w.get(), "tv-edit:")) {
        tvs(*ui).edit.Set(nullptr);
        Settle();
        auto* pill = Find<QAbstractButton>(h.w.get(), key.toStdString());
        if (!pill) continue;
        pill->click();
        Settle();
        QWidget* panel = Find(h.w.get(), "tv-edit");
        if (!panel) {
          small.push_back(sec.id + ": " + key.toStdString() + " opened no panel");
          continue;
        }
        for (const std::string& s : SmallControls(panel, key.toStdString(), asBuilt)) small.push_back(s);
        if (key == "tv-edit:auth" || key == "tv-edit:bypass")
          Keep(Grab(h.w.get(), 1280, 720), "tv_settings_panel_" + key.mid(8).toStdString() + "-en-light");
      }
      tvs(*ui).edit.Set(nullptr);
      Settle();
    }
  }
  takeover::gatewayOf(*ui).ask.Set("");
  std::string list;
  for (const std::string& s : small) list += "\n  " + s;
  EXPECT_TRUE(small.empty()) << "controls at the settings window's sizes on the TV:" << list;
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// Nearby's devices come with a search that ends after the page was built: their rows are TV
// cards whose "Send configuration" pill sends, and the sending bar's Cancel pill ends the send.
// The same section built afterwards in the settings window keeps the desktop's buttons.
TEST(TvSettingsSection, NearbyDevicesOfALaterSearchSendFromTvPills) {
  FakeStore store;
  std::mutex gate;
  gate.lock();
  std::atomic<int> searches{0}, sends{0};
  std::mutex mu;
  std::string sentTo;
  auto ui = MakeUI(store, "en", false, false, nullptr, [&](Actions& a) {
    a.nearbyBrowse = [&](const Context&, Duration) {
      ++searches;
      std::lock_guard wait(gate);
      return std::vector<nearby::Device>{
          {.ID = "0123456789abcdef", .Name = "Living room", .Kind = "tv", .Version = "0.9.4", .Addr = "192.168.1.20:7901"}};
    };
    a.nearbySend = [&](const Context& ctx, const std::string& addr, const std::string&, const std::string&,
                       std::function<void(const std::string&)>) -> std::pair<nearby::Answer, Status> {
      {
        std::lock_guard l(mu);
        sentTo = addr;
      }
      ++sends;
      ctx.WaitFor(std::chrono::seconds(20));  // until Cancel
      return {"", Fail("cancelled")};
    };
  });
  const setwin::Section* nearby = setwin::SectionByID("nearby");
  ASSERT_TRUE(nearby);
  {
    auto h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsSection(*ui, p, parent, *nearby); });
    // The page's first opening searches; its pill shimmers meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return searches.load() == 1; }));
    auto* search = Find<QAbstractButton>(h.w.get(), "tv-act:nearby-search");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->height(), 48);
    EXPECT_TRUE(tvShimmering(search));
    EXPECT_FALSE(Find(h.w.get(), "tv-act:nearby-send:192.168.1.20:7901"));
    gate.unlock();
    QAbstractButton* send = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (send = Find<QAbstractButton>(h.w.get(), "tv-act:nearby-send:192.168.1.20:7901")); }));
    Settle();
    EXPECT_FALSE(tvShimmering(search));
    EXPECT_EQ(send->height(), 48);
    EXPECT_EQ(send->accessibleName(), "Send configuration · Living room");
    auto* card = Find<controls::Box>(h.w.get(), "nearby-dev:192.168.1.20:7901");
    ASSERT_TRUE(card);
    EXPECT_GE(card->height(), 72);
    EXPECT_TRUE(Shows(h.w.get(), "Living room"));
    Keep(Grab(h.w.get(), 1280, 720), "tv_settings_nearby_found-en-light");

    send->click();
    ASSERT_TRUE(WaitUntil([&] { return sends.load() == 1; }));
    {
      std::lock_guard l(mu);
      EXPECT_EQ(sentTo, "192.168.1.20:7901");
    }
    QAbstractButton* cancel = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      cancel = Find<QAbstractButton>(h.w.get(), "tv-act:nearby-cancel");
      return cancel && cancel->isVisibleTo(h.w.get());
    }));
    EXPECT_EQ(cancel->height(), 48);
    EXPECT_TRUE(Shows(h.w.get(), "Sent to Living room, waiting for them to confirm"));
    // One send at a time: the device's pill shimmers and ignores OK meanwhile.
    EXPECT_TRUE(tvShimmering(send));
    send->click();
    Settle();
    EXPECT_EQ(sends.load(), 1);
    Keep(Grab(h.w.get(), 1280, 720), "tv_settings_nearby_sending-en-light");
    cancel->click();
    ASSERT_TRUE(WaitUntil([&] { return ui->near.sending.Peek().empty(); }));
  }
  // Outside the TV's pages the rows are the settings window's.
  Host desk = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return setwin::SectionRowsView(*ui, p, parent, "nearby"); },
                       false, 760, 660);
  auto* deskSend = Find<QAbstractButton>(desk.w.get(), "nearby-send");
  ASSERT_TRUE(deskSend);
  EXPECT_EQ(deskSend->height(), 28);
  EXPECT_FALSE(Find(desk.w.get(), "tv-act:nearby-search"));
  EXPECT_TRUE(Find<QAbstractButton>(desk.w.get(), "nearby-search"));
}

// Gateway mode is the TV's switch: OK turns it on; while it hands out addresses, OK asks first
// (the switch stays on) and the guide's "Turn off anyway" pill turns it off.
TEST(TvSettingsSection, GatewayModeIsATvSwitchThatAsksBeforeCuttingDevicesOff) {
  FakeStore store;
  std::mutex mu;
  std::vector<bool> flips;
  auto flipped = [&] {
    std::lock_guard l(mu);
    return flips;
  };
  auto ui = MakeUI(store, "en", false, false, [](settings::Settings& s) { s.AllowLan = true; }, [&](Actions& a) {
    a.setGateway = [&](bool on) -> Status {
      std::lock_guard l(mu);
      flips.push_back(on);
      return Ok();
    };
  });
  const setwin::Section* inbound = setwin::SectionByID("inbound");
  ASSERT_TRUE(inbound);
  auto h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsSection(*ui, p, parent, *inbound); });
  auto* sw = Find<QAbstractButton>(h.w.get(), "tv-switch:gateway");
  ASSERT_TRUE(sw);
  EXPECT_EQ(sw->size(), QSize(48, 28));
  EXPECT_FALSE(sw->isChecked());
  sw->click();
  ASSERT_TRUE(WaitUntil([&] { return flipped() == std::vector<bool>{true}; }));

  app::Snapshot s = *ui->snap.Peek();
  s.Takeover.Gateway = GatewayInUse({.IP = "192.168.1.5"});
  s.Takeover.Gateway["auto"] = {{"supported", true}, {"wanted", true}, {"status", "on"}};
  ui->setSnapshot(s);
  ASSERT_TRUE(WaitUntil([&] { return sw->isChecked() && !takeover::gatewayOf(*ui).flipping.Peek(); }));
  // The guide's buttons are pills too.
  ASSERT_TRUE(WaitUntil([&] { return Find(h.w.get(), "tv-act:gw-copy-gateway") != nullptr; }));
  sw->click();
  Settle();
  EXPECT_EQ(flipped(), std::vector<bool>{true});
  EXPECT_EQ(takeover::gatewayOf(*ui).ask.Peek(), "off");
  EXPECT_TRUE(sw->isChecked());
  QAbstractButton* anyway = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (anyway = Find<QAbstractButton>(h.w.get(), "tv-act:gw-ask-off")); }));
  EXPECT_EQ(anyway->height(), 48);
  Keep(Grab(h.w.get(), 1280, 720), "tv_settings_gateway_ask-en-light");
  anyway->click();
  ASSERT_TRUE(WaitUntil([&] { return flipped() == std::vector<bool>{true, false}; }));
}

// The snippets' Copy pills put their text on the clipboard.
TEST(TvSettingsSection, SnippetsCopyFromTheirTvPills) {
  FakeStore store;
  auto ui = MakeUI(store);
  app::Snapshot s = *ui->snap.Peek();
  s.Dev = Json{{"exports", "export http_proxy=http://127.0.0.1:7890"}, {"unsets", "unset http_proxy"}};
  ui->setSnapshot(s);
  struct Case {
    std::string section, pill, want;
  };
  for (const Case& c : std::vector<Case>{{"devnet", "tv-act:devexports-copy", "export http_proxy=http://127.0.0.1:7890"},
                                         {"devnet", "tv-act:devunsets-copy", "unset http_proxy"}}) {
    const setwin::Section* sec = setwin::SectionByID(c.section);
    ASSERT_TRUE(sec);
    auto h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsSection(*ui, p, parent, *sec); });
    auto* pill = Find<QAbstractButton>(h.w.get(), c.pill);
    ASSERT_TRUE(pill) << c.pill;
    EXPECT_EQ(pill->height(), 48);
    QGuiApplication::clipboard()->clear();
    pill->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.want) << c.pill;
  }
  const setwin::Section* mcp = setwin::SectionByID("mcp");
  ASSERT_TRUE(mcp);
  auto h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsSection(*ui, p, parent, *mcp); });
  auto* pill = Find<QAbstractButton>(h.w.get(), "tv-act:mcpClaude-copy");
  auto* text = Find<QLabel>(h.w.get(), "mcpClaude-text");
  ASSERT_TRUE(pill && text);
  pill->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), text->text());
  Keep(Grab(h.w.get(), 1280, 720), "tv_settings_mcp-en-light");
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// A switch that has the focus is still a switch: its track and knob show, with the accent
// ring round it, in light and dark.
TEST(TvSettingsSection, AFocusedSwitchKeepsItsFace) {
  for (bool dark : {false, true}) {
    FakeStore store;
    auto ui = MakeUI(store, "en", dark, false, [](settings::Settings& s) { s.AllowLan = true; });
    const setwin::Section* inbound = setwin::SectionByID("inbound");
    ASSERT_TRUE(inbound);
    auto h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvSettingsSection(*ui, p, parent, *inbound); });
    QAbstractButton* sw = nullptr;
    for (auto* b : h.w->findChildren<QAbstractButton*>())
      if (b->objectName().startsWith("tv-switch:") && b->isChecked() && b->isVisibleTo(h.w.get())) sw = b;
    ASSERT_TRUE(sw) << Named(h.w.get(), "tv-switch:").join(",").toStdString();
    kit::FocusOn(sw);
    ASSERT_TRUE(WaitUntil([&] { return tvLiftedNow(sw); }));
    QImage img = sw->grab().toImage();
    auto near = [](QColor a, QColor b) {
      return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
    };
    std::string tag = dark ? "dark" : "light";
    // The track, left of the knob, in the accent; the ring in the accent line at the top.
    EXPECT_TRUE(near(img.pixelColor(12, img.height() / 2), controls::Q(h.p.accent))) << tag;
    EXPECT_FALSE(near(img.pixelColor(12, img.height() / 2), controls::Q(tvLifted(h.p)))) << tag;
    EXPECT_TRUE(near(img.pixelColor(img.width() / 2, 1), controls::Q(h.p.accentLine))) << tag;
    Keep(Grab(h.w.get(), 1280, 720), "tv_settings_switch_focused-" + tag);
  }
}

// The TUN card's stack is the choice that picks its form by the layout. Built inside the TV
// settings' option scope it is the TV's choice pill, also after a narrow window builds it
// again, and its panel saves a pick through the settings path; the same card built outside
// the scope keeps its segmented control.
TEST(TvSettingsSection, TheTunCardsStackIsTheTvChoicePillInThePanels) {
  FakeStore store;
  auto ui = MakeUI(store, "en", false, false, [](settings::Settings& s) {
    s.Tun = true;
    s.TunStack = "gvisor";
  });
  {
    std::lock_guard l(store.mu);
    store.stored.Tun = true;
    store.stored.TunStack = "gvisor";
  }
  Host h = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) {
    TvRowScope scope;
    return takeover::TunCard(*ui, parent, p);
  });
  auto pill = [&] { return Find<QAbstractButton>(h.w.get(), "tv-choice:tun-stack"); };
  ASSERT_TRUE(pill());
  EXPECT_EQ(pill()->accessibleName(), "Stack, gVisor");
  EXPECT_FALSE(Find(h.w.get(), "tun-stack"));
  ui->winW.Set(390);
  Settle();
  ASSERT_TRUE(pill());
  EXPECT_FALSE(Find(h.w.get(), "tun-stack"));
  pill()->click();
  Settle();
  ASSERT_TRUE(tvs(*ui).choice.Peek());
  auto* mips = Find<QAbstractButton>(h.w.get(), "tv-opt:3");
  ASSERT_TRUE(mips);
  mips->click();
  ASSERT_TRUE(WaitUntil([&] { return store.saved().TunStack == "mips"; }));
  Settle();
  EXPECT_EQ(store.count(), 1);

  ui->winW.Set(1280);
  Settle();
  Host desk = MakeHost(*ui, [&](const theme::Pal& p, QWidget* parent) { return takeover::TunCard(*ui, parent, p); },
                       false);
  auto* seg = Find(desk.w.get(), "tun-stack");
  ASSERT_TRUE(seg);
  EXPECT_TRUE(Find(seg, "segment-3"));
  EXPECT_FALSE(Find(desk.w.get(), "tv-choice:tun-stack"));
}

}  // namespace
}  // namespace zorel::ui
