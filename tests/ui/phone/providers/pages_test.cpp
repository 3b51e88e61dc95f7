// The phone providers pages drawn from a fixture (light and dark, English and Chinese, 390 x
// 844) and driven with a controller stand-in that records calls and answers as told.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QVariantAnimation>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "i18n/i18n.h"
#include "settings/settings.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/controls/wrap_row.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/providers/page.h"
#include "ui/desktop/providers/table.h"
#include "ui/phone/providers/lines.h"
#include "ui/phone/providers/phone_providers.h"
#include "ui/phone/providers/widgets.h"
#include "ui/support/render.h"
#include "ui/base/theme/palette.h"
#include "ui/window/render.h"

namespace zorel::ui {
namespace {

using app::ProviderView;
using testing::Keep;
using testing::Settle;
using testing::Shows;
using testing::WaitUntil;
using controls::Box;
constexpr auto kLimit = std::chrono::seconds(20);

app::Snapshot Fixture(const std::string& name = "phone_providers.json") {
  std::ifstream in(std::string(ZOREL_FIXTURES) + "/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return SnapshotFromJson(Json::parse(ss.str()));
}

// A stand-in controller: records calls; answers with the error it is given; a move can be
// held until released.
struct Fake {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> calls;
  std::string fail;
  std::string applyFail;  // the re-apply's refusal after a hide that was stored
  bool hold = false;
  Status answer(const std::string& call) {
    std::unique_lock lock(mu);
    calls.push_back(call);
    cv.wait(lock, [this] { return !hold; });
    if (fail.empty()) return {};
    return Fail(Error(fail));
  }
  void release() {
    {
      std::lock_guard lock(mu);
      hold = false;
    }
    cv.notify_all();
  }
  size_t count(const std::string& prefix) {
    std::lock_guard lock(mu);
    size_t n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    a->moveProvider = [this](const std::string& id, const std::string& to) { return answer("move " + id + " " + to); };
    a->renameProvider = [this](const std::string& id, const std::string& name) {
      return answer("rename " + id + " [" + name + "]");
    };
    a->reloadProvider = [this](const Context&, const std::string& id) { return answer("reload " + id); };
    a->changeHidden = [this](const std::vector<std::string>& names, bool hide) -> Result<app::NodesHidden> {
      std::string all;
      for (const auto& n : names) all += "[" + n + "]";
      Status st = answer(std::string(hide ? "hide " : "show ") + all);
      if (!st) return Fail(st.error());
      app::NodesHidden out;
      if (hide) out.pickedBy = {"AI"};
      if (!applyFail.empty()) out.applied = Fail(Error(applyFail));
      return out;
    };
    a->addProvider = [this](const Context&, const std::string& text) -> Result<ProviderView> {
      Status st = answer("add " + text);
      if (!st) return Fail(st.error());
      ProviderView v;
      v.ID = "new";
      return v;
    };
    return a;
  }
};

// A phone-sized host with the page's background, a UI over the fixture and the palette.
struct Phone {
  std::shared_ptr<UI> ui;
  std::unique_ptr<Box> host;
  theme::Pal pal;
  RenderOptions o;
  std::vector<std::string> seen;
  Phone(const app::Snapshot& s, bool dark, const std::string& lang, std::shared_ptr<Actions> actions = nullptr) {
    o.width = 390;
    o.height = 844;
    o.dark = dark;
    o.lang = lang;
    i18n::Set(lang);
    ui = FixtureUI(s, o);
    if (actions) ui->app = std::move(actions);
    pal = theme::WindowPal(*theme::Palette(dark), nullptr, false);
    host = std::make_unique<Box>();
    host->look.fill = controls::Fixed(pal.paper);
    host->setAttribute(Qt::WA_DontShowOnScreen, true);
    auto* l = new QVBoxLayout(host.get());
    l->setContentsMargins(0, 0, 0, 0);
    ui->setWindow(host.get());
    kit::Watch(host.get(), [this] {
      for (const auto& t : ui->toasts.Get()) seen.push_back(t);
    });
  }
  ~Phone() { i18n::Set("en"); }
  QWidget* add(QWidget* w) {
    host->layout()->addWidget(w);
    return w;
  }
  QImage draw() { return RenderWidget(host.get(), o.width, o.height); }
  template <class W = QWidget>
  W* find(const char* name) {
    return host->findChild<W*>(name);
  }
  bool toasted(const std::string& t) { return std::find(seen.begin(), seen.end(), t) != seen.end(); }
  std::string tag() const { return std::string(o.dark ? "dark-" : "light-") + o.lang; }
};

std::vector<std::string> Ids(const UI& ui) {
  std::vector<std::string> out;
  for (const auto& p : const_cast<UI&>(ui).snap.Peek()->Providers) out.push_back(p.ID);
  return out;
}

TEST(PhoneProviders, ListInThreeSectionsInBothAppearancesAndLanguages) {
  RegisterPhoneProviders();
  for (bool dark : {false, true}) {
    for (std::string lang : {"en", "zh"}) {
      SCOPED_TRACE(std::string(dark ? "dark-" : "light-") + lang);
      bool en = lang == "en";
      Phone ph(Fixture(), dark, lang);
      UI::PageBuilder build = UI::partBuilder("phone:providers");
      ASSERT_TRUE(build);
      ph.add(build(*ph.ui, ph.pal, ph.host.get()));
      QImage img = ph.draw();
      Keep(img, "phone-providers-list-" + ph.tag());
      auto* page = ph.find("phone-providers");
      ASSERT_NE(page, nullptr);
      EXPECT_TRUE(Shows(page, en ? "Providers" : "提供商"));
      EXPECT_TRUE(Shows(page, en ? "Subscriptions and files" : "订阅和配置文件"));
      EXPECT_TRUE(Shows(page, en ? "Local nodes" : "本地节点"));
      EXPECT_TRUE(Shows(page, en ? "Disabled" : "已停用"));
      EXPECT_TRUE(Shows(page, en ? "Update all" : "全部更新"));
      // Counts: usable over counted once something is tested; the node count before.
      auto* s1 = page->findChild<QWidget*>("s1");
      ASSERT_NE(s1, nullptr);
      EXPECT_EQ(s1->findChild<controls::Text*>("count")->text(), "3/5");
      EXPECT_EQ(page->findChild<QWidget*>("l1")->findChild<controls::Text*>("count")->text().toStdString(),
                en ? "1 node" : "1 个节点");
      EXPECT_EQ(page->findChild<QWidget*>("o1")->findChild<controls::Text*>("count")->text().toStdString(),
                en ? "7 nodes" : "7 个节点");
      EXPECT_TRUE(Shows(s1, en ? "Subscription · Auto-update: Every 6 h" : "订阅 · 自动更新：每 6 小时"));
      // The long names are plain and cut to the row; markup shows as typed.
      auto* f1name = page->findChild<QWidget*>("f1")->findChild<controls::Text*>("name");
      ASSERT_NE(f1name, nullptr);
      EXPECT_TRUE(f1name->text().startsWith("<b>Local</b>"));
      EXPECT_TRUE(s1->findChild<controls::Text*>("name")->elided());
      // The usage bar: half left in ink2; 4 % left in warn.
      auto* bar = s1->findChild<UsageBar*>("usage");
      ASSERT_NE(bar, nullptr);
      EXPECT_TRUE(bar->isVisible());
      EXPECT_EQ(page->findChild<QWidget*>("r1")->findChild<UsageBar*>("usage")->fill(), ph.pal.warn);
      EXPECT_FALSE(page->findChild<QWidget*>("l1")->findChild<UsageBar*>("usage")->isVisible());
      // The order hint with more than one provider; the dock at rest shows the scan button.
      EXPECT_TRUE(ph.find("order-hint")->isVisible());
      EXPECT_NE(ph.find("dock")->findChild<QWidget*>("scan"), nullptr);
      // The error's file name dot is signal.
      QWidget* dot = page->findChild<QWidget*>("f1")->findChild<QWidget*>("status-dot");
      EXPECT_EQ(img.pixelColor(dot->mapTo(ph.host.get(), QPoint(4, 4))), controls::Q(ph.pal.signal));
    }
  }
}

// Pauses, midway, the motions of the provider lines a change started under root, so that what is on its way is read
// at a moment of the test's choosing rather than of the machine's load; returns them to resume.
std::vector<QPointer<QVariantAnimation>> HoldLineMotion(QWidget* root) {
  std::vector<QPointer<QVariantAnimation>> held;
  for (int i = 0; i < 200 && held.empty(); ++i) {
    QCoreApplication::processEvents();
    for (auto* a : root->findChildren<QVariantAnimation*>())
      if (a->state() == QAbstractAnimation::Running && a->parent() && a->parent()->objectName().startsWith("line:"))
        held.push_back(a);
  }
  for (auto& a : held) {
    a->pause();
    a->setCurrentTime(a->duration() / 2);
  }
  return held;
}

void Resume(std::vector<QPointer<QVariantAnimation>>& held) {
  for (auto& a : held)
    if (a) a->resume();
}

// Under another group's test target the node rows show that target's results (the rows carry
// them as their own), not the default target's nor "—".
TEST(PhoneProviders, NodeRowsShowTheChosenTargetsResults) {
  app::Snapshot s = Fixture();
  for (auto& n : s.Nodes)
    if (n.Provider == "s1") {
      speed::NodeTest t;
      t.Delay = 321;
      t.Tested = true;
      n.Routes.set("ai", t);
      n.Delay = 45;
      n.Tested = true;
    }
  Phone ph(s, false, "en");
  kit::SetStill(true);
  ph.ui->prov.tid.Set("ai");
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
  ph.draw();
  int shown = 0;
  for (auto* d : ph.host->findChildren<QWidget*>("delay")) {
    if (!d->isVisibleTo(ph.host.get())) continue;
    shown++;
    EXPECT_TRUE(Shows(d, "321 ms"));
  }
  EXPECT_GT(shown, 0);
  ph.ui->prov.tid.Set("");
  kit::SetStill(false);
}

// A node with no known place still shows its badge (the unknown mark); a cut name's tip is
// the name as shown, never the internal one with its provider mark; a long protocol keeps to
// the meta line's width and is cut.
TEST(PhoneProviders, NodeRowNameFlagAndProtocolKeepToTheRow) {
  app::Snapshot s = Fixture();
  const std::string longName(120, 'N');
  const std::string longType = "vless-" + std::string(120, 't');
  std::string internal;
  for (auto& n : s.Nodes)
    if (n.Provider == "s1" && internal.empty()) {
      internal = n.Name;
      n.Display = longName;
      n.Type = longType;
      n.Where = app::Located{};
    }
  ASSERT_FALSE(internal.empty());
  Phone ph(s, false, "en");
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
  ph.draw();
  QWidget* row = nullptr;
  for (auto* r : ph.host->findChildren<QWidget*>("node"))
    if (r->accessibleName().toStdString() == longName) row = r;
  ASSERT_NE(row, nullptr);
  EXPECT_NE(row->findChild<QWidget*>("flag"), nullptr) << "no badge for a node without a place";
  auto* nm = row->findChild<controls::Text*>("name");
  ASSERT_NE(nm, nullptr);
  ASSERT_TRUE(nm->elided());
  QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), nm->mapToGlobal(QPoint(2, 2)));
  QCoreApplication::sendEvent(nm, &tip);
  EXPECT_EQ(QToolTip::text().toStdString(), longName);
  QToolTip::hideText();
  auto* proto = row->findChild<controls::Text*>("proto");
  ASSERT_NE(proto, nullptr);
  auto* meta = row->findChild<QWidget*>("meta");
  EXPECT_LE(proto->geometry().right(), meta->width()) << "the protocol runs past the line";
  EXPECT_TRUE(proto->elided());
}

// The node list builds its rows a whole visible height below the view, so a fling shows rows
// that are already there.
TEST(PhoneProviders, NodeListBuildsRowsOneViewBelow) {
  app::Snapshot s = Fixture();
  std::vector<app::NodeView> more;
  for (const auto& n : s.Nodes)
    if (n.Provider == "s1") more.push_back(n);
  ASSERT_FALSE(more.empty());
  for (int i = 0; i < 60; ++i) {
    app::NodeView c = more[static_cast<size_t>(i) % more.size()];
    c.Name = "extra " + std::to_string(i) + "\u200b\u2039s1";
    c.Display = "extra " + std::to_string(i);
    s.Nodes.push_back(c);
  }
  Phone ph(s, false, "en");
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
  ph.draw();
  auto* list = ph.find<controls::VirtualList>("nodes");
  ASSERT_NE(list, nullptr);
  QWidget* vp = list->viewport();
  const int vh = vp->height();
  ASSERT_GT(vh, 200);
  int far = 0;
  for (auto* r : vp->findChildren<QWidget*>("node")) {
    if (!r->isVisibleTo(vp)) continue;
    int y = r->mapTo(vp, QPoint(0, 0)).y();
    if (y > vh + 64 && y < 2 * vh) ++far;
  }
  EXPECT_GT(far, 0) << "no rows built past the wheel-notch margin";
}

// With motion on, a provider that goes keeps its line in place, closing, until it has no height
// (taking no taps meanwhile); a line whose usage bar comes eases to its new height; under the
// still flag both happen at once.
TEST(PhoneProviders, LinesCloseAsTheyGoAndEaseToNewHeights) {
  for (bool still : {false, true}) {
    SCOPED_TRACE(still ? "still" : "moving");
    Phone ph(Fixture(), false, "en");
    ph.add(provPhoneList(*ph.ui, ph.pal, ph.host.get()));
    ph.host->resize(390, 844);
    ph.host->show();
    Settle();
    kit::SetStill(still);
    auto line = [&](const char* id) { return ph.host->findChild<QWidget*>(QString("line:") + id); };
    QPointer<QWidget> r1 = line("r1");
    ASSERT_NE(r1, nullptr);
    int full = r1->height();
    ASSERT_GT(full, 0);
    int f1Top = line("f1")->y();

    app::Snapshot gone = *ph.ui->snap.Peek();
    std::erase_if(gone.Providers, [](const ProviderView& pv) { return pv.ID == "r1"; });
    ph.ui->snap.Set(gone);
    std::vector<QPointer<QVariantAnimation>> held;
    if (still) Settle();
    else held = HoldLineMotion(ph.host.get());
    if (still) {
      EXPECT_TRUE(r1.isNull() || !r1->isVisible());
    } else {
      // Still there, between its neighbours, already closing and out of reach.
      ASSERT_FALSE(r1.isNull());
      EXPECT_TRUE(r1->isVisible());
      EXPECT_LT(r1->height(), full + 1);
      EXPECT_TRUE(r1->testAttribute(Qt::WA_TransparentForMouseEvents));
      EXPECT_GT(line("f1")->y(), line("s1")->y());
      EXPECT_GT(r1->y(), line("s1")->y());
      EXPECT_LT(r1->y(), line("f1")->y());
      Resume(held);
      EXPECT_TRUE(WaitUntil([&] { return r1.isNull(); }, std::chrono::seconds(3)));
    }
    // The line below has taken its place.
    EXPECT_TRUE(WaitUntil([&] { return line("f1")->y() == f1Top - full; }, std::chrono::seconds(3)));

    // The usage bar comes to a line that had none: the line eases to its new height.
    QWidget* l1 = line("l1");
    ASSERT_NE(l1, nullptr);
    int before = l1->height();
    app::Snapshot used = *ph.ui->snap.Peek();
    for (auto& pv : used.Providers)
      if (pv.ID == "l1") pv.Usage = Json{{"total", 100}, {"upload", 10}, {"download", 40}};
    ph.ui->snap.Set(used);
    held.clear();
    if (still) Settle();
    else held = HoldLineMotion(ph.host.get());
    auto* bar = l1->findChild<UsageBar*>("usage");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisibleTo(l1));
    int after = l1->sizeHint().height();
    ASSERT_GT(after, before);
    if (!still) {
      EXPECT_FALSE(held.empty());
      EXPECT_LT(l1->height(), after);
      Resume(held);
    }
    EXPECT_TRUE(WaitUntil([&] { return l1->height() == after; }, std::chrono::seconds(3)));
    // Back at rest the layout owns the height again.
    EXPECT_TRUE(WaitUntil([&] { return l1->maximumHeight() == QWIDGETSIZE_MAX && l1->minimumHeight() == 0; },
                          std::chrono::seconds(3)));
    kit::SetStill(false);
  }
}

TEST(PhoneProviders, NoProvidersShowTheEmptyStateWithoutHintOrUpdateAll) {
  Phone ph(app::Snapshot{}, false, "en");
  ph.add(provPhoneList(*ph.ui, ph.pal, ph.host.get()));
  Keep(ph.draw(), "phone-providers-empty-light-en");
  EXPECT_TRUE(Shows(ph.find("phone-providers"), "No node sources yet"));
  // The providers screen's own empty state, its words as the desktop's.
  EXPECT_TRUE(Shows(ph.find("phone-providers"), "Paste one above and press Enter to add it."));
  EXPECT_EQ(ph.find("order-hint"), nullptr);
  EXPECT_EQ(ph.find("update-all"), nullptr);
}

// The phone list shows the providers screen's one empty state: every text of it in the same
// words, face, size and weight (the examples with their samples, the titles at one width) as the
// desktop page draws them, padded 16 px at the sides and 0 above, the column 30 px down.
TEST(PhoneProviders, TheEmptyStateIsTheDesktopOne) {
  for (bool large : {false, true}) {
    for (std::string lang : {"en", "zh"}) {
      SCOPED_TRACE(lang + (large ? " large" : ""));
      app::Snapshot s;
      s.Settings = settings::Defaults();
      s.Settings->LargeText = large;
      struct Shown {
        QString text;
        double px;
        int weight, width;
        QStringList faces;
        bool operator==(const Shown&) const = default;
      };
      auto texts = [](QWidget* empty) {
        std::vector<Shown> out;
        // Text has no meta-object of its own: findChildren gives every widget.
        for (auto* w : empty->findChildren<QWidget*>()) {
          auto* t = dynamic_cast<controls::Text*>(w);
          if (!t) continue;
          bool fixed = t->minimumWidth() == t->maximumWidth();
          out.push_back({t->text(), controls::FontPx(t->font()), t->font().weight(), fixed ? t->width() : -1,
                         t->font().families()});
        }
        return out;
      };
      Phone ph(s, false, lang);
      ph.pal = theme::WindowPal(*theme::Palette(false), nullptr, large);
      ph.add(provPhoneList(*ph.ui, ph.pal, ph.host.get()));
      Keep(ph.draw(), "phone-providers-empty-" + lang + (large ? "-large" : ""));
      QPointer<QWidget> phoneEmpty = ph.find("empty");
      ASSERT_NE(phoneEmpty, nullptr);
      std::vector<Shown> got = texts(phoneEmpty);
      Phone desk(s, false, lang);
      desk.o.width = 1000;
      desk.pal = ph.pal;
      desk.add(providers::ProvidersPage(*desk.ui, desk.pal, desk.host.get()));
      desk.draw();
      auto* deskEmpty = desk.find("empty");
      ASSERT_NE(deskEmpty, nullptr);
      std::vector<Shown> want = texts(deskEmpty);
      ASSERT_NE(phoneEmpty, nullptr);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].text.toStdString(), want[i].text.toStdString()) << i;
        EXPECT_TRUE(got[i] == want[i]) << want[i].text.toStdString() << ": " << got[i].px << "/" << want[i].px << " px, weight "
                                      << got[i].weight << "/" << want[i].weight << ", width " << got[i].width << "/"
                                      << want[i].width;
      }
      EXPECT_TRUE(Shows(phoneEmpty, "~/Downloads/clash.yaml"));
      // The box's padding: 16 at the sides, nothing above; the column's own 30 above its title.
      auto* area = ph.find<QScrollArea>("phone-provs");
      ASSERT_NE(area, nullptr);
      controls::Text* title = nullptr;
      for (auto* w : phoneEmpty->findChildren<QWidget*>())
        if (!title) title = dynamic_cast<controls::Text*>(w);
      ASSERT_NE(title, nullptr);
      QPoint at = title->mapTo(area->viewport(), QPoint(0, 0));
      EXPECT_EQ(at.x(), 16);
      EXPECT_EQ(at.y(), 30);
      EXPECT_EQ(area->viewport()->width() - (title->parentWidget()->mapTo(area->viewport(), QPoint(0, 0)).x() +
                                             title->parentWidget()->width()),
                16);
    }
  }
}

TEST(PhoneProviders, AddDockStates) {
  Fake fake;
  Phone ph(Fixture(), false, "en", fake.actions());
  ph.add(provPhoneList(*ph.ui, ph.pal, ph.host.get()));
  ph.draw();
  auto* dock = ph.find("dock");
  ASSERT_NE(dock, nullptr);
  auto button = [&]() -> QAbstractButton* {
    if (auto* b = dock->findChild<QAbstractButton*>("add")) return b;
    return nullptr;
  };
  // Blank: the scan button, no detect line.
  ph.ui->prov.input.Set("   ");
  Settle();
  EXPECT_NE(dock->findChild<QWidget*>("scan"), nullptr);
  EXPECT_EQ(button(), nullptr);
  EXPECT_FALSE(dock->findChild<QWidget*>("detect")->isVisible());
  // Text: Add, and what it will be added as.
  ph.ui->prov.input.Set("https://sub.example.com/api?token=abc");
  Settle();
  ASSERT_NE(button(), nullptr);
  EXPECT_TRUE(Shows(button(), "Add"));
  EXPECT_TRUE(dock->findChild<QWidget*>("detect")->isVisible());
  // The providers' own detection line, the one the first-run setup shows: its detail carries
  // the whole text as a tooltip where the line cuts it.
  auto* line = dock->findChild<QWidget*>("detect-line");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->findChild<QWidget*>("detect-detail")->toolTip().contains("Downloads the nodes from sub.example.com"));
  EXPECT_TRUE(Shows(dock, "Subscription"));
  // The detail says what adding it does, as the first-run setup's line does.
  EXPECT_TRUE(Shows(dock, "· Downloads the nodes from sub.example.com, then updates them on schedule"));
  EXPECT_FALSE(Shows(dock, "· sub.example.com, Enter to add"));
  Keep(ph.draw(), "phone-providers-dock-text-light-en");
  // A detection put in place of the providers' own decides what the line says.
  ph.ui->prov.detect = [](std::string_view) -> Result<std::string> { return std::string("file"); };
  ph.ui->prov.input.Set("https://sub.example.com/api?token=abcd");
  Settle();
  EXPECT_TRUE(Shows(dock, "Local file"));
  EXPECT_TRUE(Shows(dock, "· The proxies in a Clash / mihomo config"));
  ph.ui->prov.detect = nullptr;
  ph.ui->prov.input.Set("https://sub.example.com/api?token=abc");
  Settle();
  // The controller marks "add": Adding…, also once the text is cleared; a tap does nothing.
  app::Snapshot busy = *ph.ui->snap.Peek();
  busy.Pending = {"add"};
  ph.ui->snap.Set(busy);
  ph.ui->prov.input.Set("");
  Settle();
  ASSERT_NE(button(), nullptr);
  EXPECT_TRUE(Shows(button(), "Adding…"));
  button()->click();
  Settle();
  EXPECT_EQ(fake.count("add"), 0u);
  // Back to rest.
  busy.Pending = {};
  ph.ui->snap.Set(busy);
  Settle();
  EXPECT_NE(dock->findChild<QWidget*>("scan"), nullptr);
  // Text again, Add: the controller is asked once with the trimmed text.
  ph.ui->prov.input.Set("  https://sub.example.com/x  ");
  Settle();
  button()->click();
  EXPECT_TRUE(WaitUntil([&] { return fake.count("add https://sub.example.com/x") == 1; }, kLimit));

  // Pasting an empty clipboard keeps the typed text and says so.
  ph.ui->prov.input.Set("typed");
  provPhonePaste(*ph.ui, "  \n ");
  EXPECT_TRUE(WaitUntil([&] { return ph.toasted("There is no text on the clipboard"); }, kLimit));
  EXPECT_EQ(ph.ui->prov.input.Peek(), "typed");
  provPhonePaste(*ph.ui, "  vmess://abc \n");
  EXPECT_EQ(ph.ui->prov.input.Peek(), "vmess://abc");
}

// A paste fills the add field and focuses it once: the request is used up, so building the
// tab again (after the user moved the focus on) leaves the focus where it is.
TEST(PhoneProviders, AFillFocusesTheAddFieldOnlyOnce) {
  Phone ph(Fixture(), false, "en");
  auto* other = new QLineEdit(ph.host.get());
  ph.add(other);
  QPointer<QWidget> page = ph.add(provPhoneList(*ph.ui, ph.pal, ph.host.get()));
  ph.draw();
  Settle();
  auto* first = ph.find("add");
  ASSERT_NE(first, nullptr);
  provPhonePaste(*ph.ui, " vmess://abc ");
  Settle();
  EXPECT_EQ(ph.host->focusWidget(), first);
  EXPECT_EQ(ph.ui->prov.focus.Peek(), 0);
  other->setFocus();
  delete page.data();
  ph.add(provPhoneList(*ph.ui, ph.pal, ph.host.get()));
  ph.draw();
  Settle();
  auto* second = ph.find("add");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ph.ui->prov.input.Peek(), "vmess://abc");
  EXPECT_EQ(ph.host->focusWidget(), other);
}

// The dock's two sheets are the phone's shared action sheets: labels at 16 px in ink, their
// sub-lines in mute, and no band where no danger row follows the first.
TEST(PhoneProviders, TheDocksSheetsAreThePhonesActionSheets) {
  kit::SetStill(true);
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    Phone ph(Fixture(), dark, "en");
    ph.add(provPhoneList(*ph.ui, ph.pal, ph.host.get()));
    ph.draw();
    struct Sheet {
      const char* key;
      size_t rows;
      const char* first;
      const char* firstSub;
    };
    for (const Sheet& sh : {Sheet{"prov-add", provPhoneAddActs(*ph.ui).size(), "Paste from the clipboard",
                                  "A subscription link, node links or a Clash config"},
                            Sheet{"prov-scan", provPhoneScanActs(*ph.ui).size(), "Scan with the camera",
                                  "Hold up a code on a phone or paper"}}) {
      SCOPED_TRACE(sh.key);
      provSheetOpen(sh.key)->Set(true);
      Settle();
      std::vector<QAbstractButton*> rows;
      for (auto* b : ph.host->findChildren<QAbstractButton*>())
        if (bool row = false; (b->objectName().toInt(&row), row) && b->isVisibleTo(ph.host.get())) rows.push_back(b);
      ASSERT_EQ(rows.size(), sh.rows);
      QAbstractButton* first = rows[0];
      for (auto* b : rows)
        if (b->objectName() == "0") first = b;
      EXPECT_EQ(first->accessibleName().toStdString(), sh.first);
      auto* label = first->findChild<controls::Text*>("action-label");
      auto* sub = first->findChild<controls::Text*>("action-sub");
      ASSERT_TRUE(label && sub);
      EXPECT_EQ(label->font().pixelSize(), 16);
      EXPECT_EQ(label->color(), ph.pal.ink);
      EXPECT_EQ(sub->text().toStdString(), sh.firstSub);
      EXPECT_EQ(sub->color(), ph.pal.mute);
      size_t bands = 0;
      for (auto* w : ph.host->findChildren<QWidget*>("action-band")) bands += w->isVisibleTo(ph.host.get());
      EXPECT_EQ(bands, 0u);
      Keep(ph.draw(), std::string("phone-providers-") + sh.key + (dark ? "-dark" : "-light"));
      provSheetOpen(sh.key)->Set(false);
      Settle();
    }
  }
  kit::SetStill(false);
}

TEST(PhoneProviders, ProviderPageWithHiddenNodesAndTheMoreSheet) {
  for (bool dark : {false, true}) {
    for (std::string lang : {"en", "zh"}) {
      SCOPED_TRACE(std::string(dark ? "dark-" : "light-") + lang);
      bool en = lang == "en";
      Phone ph(Fixture(), dark, lang);
      auto route = std::make_shared<kit::Route>();
      route->path = "/providers/s1";
      route->segments = {"providers", "s1"};
      ph.ui->phone.router->push("/providers/s1");
      ph.add(provPhoneDetail(*ph.ui, ph.pal, route, "s1", ph.host.get()));
      QImage img = ph.draw();
      Keep(img, "phone-provider-page-" + ph.tag());
      // Shown: the providers screen points at it, and the title is its name.
      EXPECT_EQ(ph.ui->prov.open.Peek(), "s1");
      ASSERT_TRUE(route->titleFn);
      EXPECT_EQ(route->titleFn(), Fixture().Providers[0].Name);
      auto* actions = ph.find("actions");
      ASSERT_NE(actions, nullptr);
      for (const char* key : {"update", "test", "copy", "more", "enabled"})
        EXPECT_NE(actions->findChild<QWidget*>(key), nullptr) << key;
      EXPECT_EQ(actions->findChild<QWidget*>("chain"), nullptr);
      // The rows that wrap (the actions, the gauge with its meta line, a node's meta line) are the
      // shared wrapping row: an item narrowed to the line takes the height it needs there.
      for (const char* name : {"actions", "gauge-meta", "meta"}) {
        bool wraps = false;
        for (auto* w : ph.host->findChildren<QWidget*>(name)) wraps = wraps || dynamic_cast<controls::WrapRow*>(w->layout());
        EXPECT_TRUE(wraps) << name;
      }
      // The node list: virtual, with its hidden nodes and the note.
      auto* list = ph.find<controls::VirtualList>("nodes");
      ASSERT_NE(list, nullptr);
      const auto& keys = list->keys();
      EXPECT_EQ(keys.size(), 5u + 2u + 1u);  // five nodes, two hidden, the note
      EXPECT_EQ(keys.back(), "note");
      EXPECT_TRUE(Shows(list, en ? "Not in use" : "不使用"));
      EXPECT_TRUE(Shows(list, "\u05d8\u05dc \u05d0\u05d1\u05d9\u05d1 03"));

      // The more sheet's rows: the first of six cannot move up.
      auto acts = provPhoneMoreActs(*ph.ui, ph.ui->snap.Peek()->Providers[0]);
      std::vector<std::string> keysOf;
      for (const auto& a : acts) keysOf.push_back(a.key);
      EXPECT_EQ(keysOf, (std::vector<std::string>{"rename", "move-up", "move-down", "nodes-only", "use-config",
                                                  "change-link", "share", "delete"}));
      EXPECT_TRUE(acts[1].off);
      EXPECT_FALSE(acts[2].off);
      EXPECT_EQ(acts[3].label, std::string(en ? "✓ Use its nodes only" : "✓ 仅使用节点"));
      // The sheet over the page.
      kit::SetStill(true);
      provSheetOpen("prov-more:s1")->Set(true);
      Settle();
      QImage open = ph.draw();
      Keep(open, "phone-provider-more-open-" + ph.tag());
      EXPECT_TRUE(Shows(ph.host.get(), en ? "Move down" : "下移"));
      provSheetOpen("prov-more:s1")->Set(false);
      Settle();
      kit::SetStill(false);
      // Its body drawn on its own.
      Phone sheet(Fixture(), dark, lang);
      auto* body = new Box(sheet.host.get());
      body->look.fill = controls::Fixed(sheet.pal.sheet);
      auto* col = new QVBoxLayout(body);
      col->setContentsMargins(0, 12, 0, 12);
      col->setSpacing(0);
      provActsBody(*sheet.ui, sheet.pal, provSheetOpen("prov-more:s1"),
                   provPhoneMoreActs(*sheet.ui, sheet.ui->snap.Peek()->Providers[0]), body, col);
      col->addStretch(1);
      sheet.add(body);
      Keep(sheet.draw(), "phone-provider-more-" + sheet.tag());
      EXPECT_TRUE(Shows(body, en ? "Move down" : "下移"));
      EXPECT_TRUE(Shows(body, en ? "Delete" : "删除"));
    }
  }
}

// The provider page's warning about nodes whose dialer the routing lacks follows the nodes:
// it comes and goes with a new snapshot though the provider and its count stay the same.
TEST(PhoneProviders, TheMissingDialerLineFollowsTheNodes) {
  app::Snapshot s = Fixture();
  Phone ph(s, false, "en");
  auto route = std::make_shared<kit::Route>();
  ph.add(provPhoneDetail(*ph.ui, ph.pal, route, "s1", ph.host.get()));
  ph.draw();
  auto dialers = [&] {
    auto* d = ph.find<controls::Text>("dialers");
    return d && d->isVisibleTo(ph.host.get()) ? d->text().toStdString() : std::string();
  };
  EXPECT_EQ(dialers(), "");
  int marked = 0;
  for (auto& n : s.Nodes)
    if (n.Provider == "s1" && marked < 2) {
      n.MissingDialer = std::string("relay-hk");
      ++marked;
    }
  ASSERT_EQ(marked, 2);
  ph.ui->setSnapshot(s);
  Settle();
  EXPECT_NE(dialers().find("relay-hk"), std::string::npos) << dialers();
  Keep(ph.draw(), "phone-provider-page-missing-dialer-light-en");
  for (auto& n : s.Nodes) n.MissingDialer = RareText();
  ph.ui->setSnapshot(s);
  Settle();
  EXPECT_EQ(dialers(), "");
}

TEST(PhoneProviders, GoneProviderAndPagesOfOtherKinds) {
  Phone ph(Fixture(), false, "en");
  auto route = std::make_shared<kit::Route>();
  ph.add(provPhoneDetail(*ph.ui, ph.pal, route, "nope", ph.host.get()));
  ph.draw();
  EXPECT_TRUE(Shows(ph.host.get(), "This source is gone."));
  EXPECT_EQ(route->titleFn(), "Provider");
  // The line stands 16 px in from the page's edges, not twice that.
  auto* gone = ph.find("gone");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->mapTo(ph.host.get(), gone->contentsRect().topLeft()), QPoint(16, 16));

  struct Case {
    std::string id;
    std::vector<std::string> has, hasNot;
  };
  std::vector<Case> cases = {
      {"f1", {"reload", "more"}, {"copy", "update", "test"}},   // a file: Reload, no copy; 0 nodes: no Test
      {"c1", {"chain", "more", "test"}, {"copy", "update"}},    // a composite: its chain, no copy
      {"o1", {"copy", "more"}, {"update", "test"}},             // disabled: no Update nor Test
  };
  for (const auto& c : cases) {
    Phone pc(Fixture(), false, "en");
    pc.add(provPhoneDetail(*pc.ui, pc.pal, nullptr, c.id, pc.host.get()));
    Keep(pc.draw(), "phone-provider-page-" + c.id + "-light-en");
    auto* actions = pc.find("actions");
    ASSERT_NE(actions, nullptr) << c.id;
    for (const auto& k : c.has) EXPECT_NE(actions->findChild<QWidget*>(QString::fromStdString(k)), nullptr) << c.id << " " << k;
    for (const auto& k : c.hasNot) EXPECT_EQ(actions->findChild<QWidget*>(QString::fromStdString(k)), nullptr) << c.id << " " << k;
  }
  {
    // A file's Reload goes to the controller's reload, which asks for the file when the
    // provider has none recorded.
    Fake fake;
    Phone pf(Fixture(), false, "en", fake.actions());
    pf.add(provPhoneDetail(*pf.ui, pf.pal, nullptr, "f1", pf.host.get()));
    pf.draw();
    auto* reload = pf.find("actions")->findChild<QAbstractButton*>("reload");
    ASSERT_NE(reload, nullptr);
    reload->click();
    ASSERT_TRUE(WaitUntil([&] { return fake.count("reload f1") == 1 && pf.ui->inflight.Peek().empty(); }, kLimit));
  }
  Phone po(Fixture(), false, "en");
  po.add(provPhoneDetail(*po.ui, po.pal, nullptr, "o1", po.host.get()));
  po.draw();
  EXPECT_TRUE(Shows(po.find("enabled"), "Disabled"));
  // A composite has no share row; a file neither change link nor share.
  auto keysOf = [&](const std::string& id) {
    std::vector<std::string> out;
    for (const auto& a : provPhoneMoreActs(*po.ui, [&] {
           for (const auto& p : po.ui->snap.Peek()->Providers)
             if (p.ID == id) return p;
           return ProviderView{};
         }()))
      out.push_back(a.key);
    return out;
  };
  auto none = [](const std::vector<std::string>& ks, const std::string& k) { return std::find(ks.begin(), ks.end(), k) == ks.end(); };
  EXPECT_TRUE(none(keysOf("c1"), "share"));
  EXPECT_TRUE(none(keysOf("f1"), "share") && none(keysOf("f1"), "change-link"));
  EXPECT_TRUE(none(keysOf("o1"), "use-config"));
}

// The more sheet is the shared action sheet: rows in the label face at 16 px, one band before
// the danger row, and its rows follow a snapshot that reorders the providers while it is open.
TEST(PhoneProviders, MoreSheetRowsFollowTheSnapshotWhileOpen) {
  Phone ph(Fixture(), false, "en");
  kit::Signal<bool> open(false);
  auto* page = ph.add(new QWidget(ph.host.get()));
  ph.host->resize(390, 844);
  ph.host->show();
  provPhoneMore(*ph.ui, ph.pal, &open, ph.ui->snap.Peek()->Providers[0], page);
  kit::SetStill(true);
  open.Set(true);
  Settle();
  auto row = [&](int i) { return ph.host->findChild<QAbstractButton*>(QString::number(i)); };
  ASSERT_TRUE(row(1));
  EXPECT_EQ(row(1)->accessibleName(), "Move up");
  EXPECT_FALSE(row(1)->isEnabled());  // the first provider cannot move up
  auto* label = row(0)->findChild<controls::Text*>("action-label");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->font().pixelSize(), 16);
  EXPECT_EQ(ph.host->findChildren<QWidget*>("action-band").size(), 1);
  app::Snapshot s = *ph.ui->snap.Peek();
  std::swap(s.Providers[0], s.Providers[1]);
  ph.ui->setSnapshot(s);
  Settle();
  ASSERT_TRUE(row(1));
  EXPECT_EQ(row(1)->accessibleName(), "Move up");
  EXPECT_TRUE(row(1)->isEnabled());  // now second: it can
  open.Set(false);
  Settle();
  kit::SetStill(false);
}

TEST(PhoneProviders, RefusedMoveFromTheMoreSheetPutsTheOrderBack) {
  Fake fake;
  fake.fail = "store: disk full";
  fake.hold = true;
  Phone ph(Fixture(), false, "en", fake.actions());
  ph.add(provPhoneList(*ph.ui, ph.pal, ph.host.get()));
  ph.draw();
  const std::vector<std::string> before = Ids(*ph.ui);
  auto acts = provPhoneMoreActs(*ph.ui, ph.ui->snap.Peek()->Providers[0]);
  auto down = std::find_if(acts.begin(), acts.end(), [](const provAct& a) { return a.key == "move-down"; });
  ASSERT_NE(down, acts.end());
  down->run();
  // Shown at once.
  std::vector<std::string> moved = {"r1", "s1", "f1", "l1", "c1", "o1"};
  EXPECT_EQ(Ids(*ph.ui), moved);
  // A snapshot of the controller while the move is under way keeps the new order shown.
  ASSERT_TRUE(WaitUntil([&] { return fake.count("move s1 r1") == 1; }, kLimit));
  app::Snapshot fresh = Fixture();
  fresh.Providers[2].Name = "renamed meanwhile";
  ph.ui->setSnapshot(fresh);
  Settle();
  EXPECT_EQ(Ids(*ph.ui), moved);
  // The refusal: the controller's order again (with what its snapshot said), and why.
  fake.release();
  EXPECT_TRUE(WaitUntil([&] { return Ids(*ph.ui) == before; }, kLimit));
  EXPECT_EQ(ph.ui->snap.Peek()->Providers[2].Name, "renamed meanwhile");
  EXPECT_TRUE(WaitUntil([&] { return ph.toasted("store: disk full"); }, kLimit));
  EXPECT_TRUE(ph.ui->prov.order.empty());
  // Later snapshots are shown as they come.
  ph.ui->setSnapshot(Fixture());
  Settle();
  EXPECT_EQ(Ids(*ph.ui), before);
}

TEST(PhoneProviders, AcceptedMoveLeavesTheOrderToTheNextSnapshot) {
  Fake fake;
  Phone ph(Fixture(), false, "en", fake.actions());
  auto acts = provPhoneMoreActs(*ph.ui, ph.ui->snap.Peek()->Providers[1]);
  auto up = std::find_if(acts.begin(), acts.end(), [](const provAct& a) { return a.key == "move-up"; });
  ASSERT_NE(up, acts.end());
  up->run();
  ASSERT_TRUE(WaitUntil([&] { return fake.count("move r1 s1") == 1 && ph.ui->prov.moving == 0; }, kLimit));
  Settle();
  EXPECT_TRUE(ph.ui->prov.order.empty());
  EXPECT_EQ(Ids(*ph.ui)[0], "r1");
  EXPECT_FALSE(ph.toasted("store: disk full"));
}

TEST(PhoneProviders, RenameSavesOnceAndCancelNever) {
  Fake fake;
  Phone ph(Fixture(), false, "en", fake.actions());
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "l1", ph.host.get()));
  ph.host->show();
  ph.host->activateWindow();
  QApplication::setActiveWindow(ph.host.get());
  auto start = [&](const std::string& typed) {
    auto acts = provPhoneMoreActs(*ph.ui, ph.ui->snap.Peek()->Providers[3]);
    acts.front().run();  // Rename
    Settle();
    auto* f = ph.find<QLineEdit>("rename");
    EXPECT_NE(f, nullptr);
    if (!f) return f;
    f->setFocus();
    Settle();
    EXPECT_TRUE(f->hasFocus());
    f->setText(QString::fromStdString(typed));
    ph.ui->prov.newName.Set(typed);
    return f;
  };
  // Cancel: the press takes the focus from the field, yet nothing is renamed.
  QLineEdit* f = start("Something else");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ph.ui->prov.renaming.Peek(), "l1");
  Keep(ph.draw(), "phone-provider-rename-light-en");
  // The editor's look: a card framed in ink (focused or not), radius 10, at least 44 high,
  // the name in 20-px bold 12 px in from the frame's edge.
  {
    auto* field = dynamic_cast<controls::Field*>(f);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->bare);
    auto* frame = dynamic_cast<controls::Box*>(f->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_FLOAT_EQ(frame->look.radius, ph.pal.r(10));
    ASSERT_TRUE(frame->look.border);
    EXPECT_EQ(frame->look.border(), ph.pal.ink);
    ASSERT_TRUE(frame->look.fill);
    EXPECT_EQ(frame->look.fill(), ph.pal.card);
    EXPECT_GE(frame->height(), 44);
    EXPECT_EQ(f->mapTo(frame, QPoint(0, 0)).x() + f->textMargins().left() + 2, 12);
    EXPECT_GE(f->mapTo(frame, QPoint(0, 0)).y(), 10);
    QFont want = controls::MakeFont(ph.pal, {20, 700});
    EXPECT_DOUBLE_EQ(controls::FontPx(f->font()), controls::FontPx(want));
    EXPECT_EQ(f->font().weight(), want.weight());
    EXPECT_EQ(frame->width(), ph.find("rename-box")->width()) << "full width";
  }
  auto* cancel = ph.find<QAbstractButton>("rename-cancel");
  ASSERT_NE(cancel, nullptr);
  cancel->setFocus(Qt::MouseFocusReason);
  cancel->click();
  Settle();
  EXPECT_EQ(ph.ui->prov.renaming.Peek(), "");
  EXPECT_EQ(ph.find("rename"), nullptr);
  EXPECT_EQ(fake.count("rename"), 0u);

  // Save while the field has the focus: one rename, with the trimmed name.
  f = start("  New name  ");
  ASSERT_NE(f, nullptr);
  auto* save = ph.find<QAbstractButton>("rename-save");
  ASSERT_NE(save, nullptr);
  save->setFocus(Qt::MouseFocusReason);
  save->click();
  ASSERT_TRUE(WaitUntil([&] { return fake.count("rename") == 1 && ph.ui->inflight.Peek().empty(); }, kLimit));
  Settle();
  EXPECT_EQ(fake.count("rename l1 [New name]"), 1u);

  // Only spaces, or the current name: closed, the controller not asked.
  for (std::string typed : {"   ", "我的节点链接"}) {
    f = start(typed);
    ASSERT_NE(f, nullptr);
    QMetaObject::invokeMethod(f, "returnPressed");
    Settle();
    EXPECT_EQ(ph.ui->prov.renaming.Peek(), "");
  }
  EXPECT_EQ(fake.count("rename"), 1u);
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// A provider with many nodes: only the rows in view are made, and only they are measured.
// A window that holds the last reference to its UI lets the UI go before its children (members
// go before the widget's children): the provider page's node list going after it must not reach
// into the UI, even while the list holds its rows' order.
TEST(PhoneProviders, ThePageOutlivingItsUIGoesQuietly) {
  struct Window : QWidget {
    std::shared_ptr<UI> ui;
  };
  auto ui = FixtureUI(Fixture(), RenderOptions{});
  auto* win = new Window;
  win->ui = ui;
  win->setAttribute(Qt::WA_DontShowOnScreen, true);
  auto* l = new QVBoxLayout(win);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  kit::Build(win, [&] { l->addWidget(provPhoneDetail(*ui, p, nullptr, "s1", win)); });
  win->resize(390, 844);
  win->show();
  Settle();
  ASSERT_NE(win->findChild<controls::VirtualList*>("nodes"), nullptr);
  ui->prov.hold.Set(true);  // as while the pointer rests on the list
  std::weak_ptr<UI> gone = ui;
  ui.reset();
  delete win;
  EXPECT_TRUE(gone.expired());
}

// A node taken out of use while the core refuses the re-apply: the refusal is the answer, and
// no "Removed" toast claims it went through.
TEST(PhoneProviders, AHideWhoseReapplyIsRefusedSaysOnlyTheRefusal) {
  Fake fake;
  fake.applyFail = "core: config check failed";
  Phone ph(Fixture(), false, "en", fake.actions());
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
  ph.draw();
  QAbstractButton* tick = nullptr;
  for (auto* row : ph.host->findChildren<QWidget*>("node")) {
    for (auto* t : row->findChildren<QWidget*>("name")) {
      auto* tx = dynamic_cast<controls::Text*>(t);
      if (tx && tx->text() == "Frankfurt Hetzner 02") tick = row->findChild<QAbstractButton*>("ck");
    }
  }
  ASSERT_NE(tick, nullptr);
  tick->click();
  ASSERT_TRUE(WaitUntil([&] { return fake.count("hide [Frankfurt Hetzner 02\u200b\u2039s1]") == 1; }, kLimit));
  EXPECT_TRUE(WaitUntil([&] { return ph.toasted("core: config check failed"); }, kLimit));
  EXPECT_FALSE(ph.toasted(
      "Removed Frankfurt Hetzner 02; it stays removed when the subscription updates. Route groups that picked it "
      "by hand: AI"));
}

TEST(PhoneProviders, ManyNodesBuildOnlyTheRowsInView) {
  app::Snapshot s = Fixture();
  s.Nodes.clear();
  for (int i = 0; i < 3000; ++i) {
    app::NodeView n;
    n.Display = "Node " + std::to_string(i);
    n.Name = n.Display + "\u200b\u2039s1";
    n.Provider = "s1";
    n.Type = "vless";
    s.Nodes.push_back(n);
  }
  s.Providers[0].Nodes = 3000;
  Phone ph(s, false, "en");
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
  ph.draw();
  auto* list = ph.find<controls::VirtualList>("nodes");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 3000u + 2u + 1u);
  int built = static_cast<int>(list->findChildren<QWidget*>("node").size());
  EXPECT_GT(built, 0);
  EXPECT_LT(built, 60);
}

TEST(PhoneProviders, TestSheetTargetsAndUpdateAll) {
  struct Calls {
    std::mutex mu;
    std::vector<std::string> v;
    void add(const std::string& s) {
      std::lock_guard l(mu);
      v.push_back(s);
    }
    size_t count(const std::string& s) {
      std::lock_guard l(mu);
      return std::count(v.begin(), v.end(), s);
    }
  };
  auto calls = std::make_shared<Calls>();
  auto a = std::make_shared<Actions>();
  a->testProviderOn = [calls](const Context&, const std::string& id, const std::string& route) {
    calls->add("test " + id + " " + route);
    return Status{};
  };
  a->updateAll = [calls](const Context&) {
    calls->add("update all");
    return Status{};
  };
  Phone ph(Fixture(), false, "en", a);
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
  ph.draw();
  // The sheet: its subtitle counts the nodes and the skipped ones; the default target is marked.
  kit::SetStill(true);
  provSheetOpen("prov-test:s1")->Set(true);
  Settle();
  Keep(ph.draw(), "phone-provider-test-sheet-light-en");
  EXPECT_TRUE(Shows(ph.host.get(), "Tests 5 nodes; the 2 not in use are skipped"));
  EXPECT_TRUE(Shows(ph.host.get(), "Check connectivity"));
  QAbstractButton* ai = nullptr;
  for (auto* b : ph.host->window()->findChildren<QAbstractButton*>("ai"))
    if (b->isVisible()) ai = b;
  ASSERT_NE(ai, nullptr);
  ai->click();
  Settle();
  kit::SetStill(false);
  EXPECT_FALSE(provSheetOpen("prov-test:s1")->Peek());
  EXPECT_EQ(ph.ui->prov.tid.Peek(), "ai");
  EXPECT_TRUE(WaitUntil([&] { return calls->count("test s1 ai") == 1; }, kLimit));
  ph.ui->prov.tid.Set("");

  // Update all: one call; while the controller marks "providers" the button says so and a tap does nothing.
  Phone pl(Fixture(), false, "en", a);
  pl.add(provPhoneList(*pl.ui, pl.pal, pl.host.get()));
  pl.draw();
  auto* up = pl.find<QAbstractButton>("update-all");
  ASSERT_NE(up, nullptr);
  up->click();
  EXPECT_TRUE(WaitUntil([&] { return calls->count("update all") == 1 && pl.ui->inflight.Peek().empty(); }, kLimit));
  app::Snapshot busy = *pl.ui->snap.Peek();
  busy.Pending = {"providers"};
  pl.ui->snap.Set(busy);
  Settle();
  up = pl.find<QAbstractButton>("update-all");
  ASSERT_NE(up, nullptr);
  EXPECT_TRUE(Shows(up, "Updating…"));
  EXPECT_EQ(up->accessibleName().toStdString(), "Update all");
  up->click();
  Settle();
  EXPECT_EQ(calls->count("update all"), 1u);
  // A disabled subscription alone: no Update all.
  app::Snapshot one;
  one.Providers = {Fixture().Providers.back()};
  pl.ui->snap.Set(one);
  Settle();
  EXPECT_EQ(pl.find("update-all"), nullptr);
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

TEST(PhoneProviders, RowsHoldStillUnderThePointerWhileSortedByDelay) {
  Phone ph(Fixture(), false, "en");
  ph.ui->prov.sortCol.Set("delay");
  ph.ui->prov.sortDir.Set(1);
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
  ph.draw();
  auto* list = ph.find<controls::VirtualList>("nodes");
  ASSERT_NE(list, nullptr);
  auto first = [&] { return list->keys().front(); };
  std::string fast = first();
  EXPECT_EQ(fast.rfind("New York 05", 0) == 0 || fast.rfind("东京 01", 0) == 0, true) << fast;
  // The pointer rests on the list; a new result that would put another node first.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(list->viewport(), &enter);
  Settle();
  EXPECT_TRUE(ph.ui->prov.hold.Peek());
  app::Snapshot s = *ph.ui->snap.Peek();
  for (auto& n : s.Nodes)
    if (n.Display == "Singapore 04") {
      n.Tested = true;
      n.Delay = 5;
      n.History = {5};
    }
  ph.ui->snap.Set(s);
  Settle();
  EXPECT_EQ(first(), fast);
  // Typing a keyword takes effect at once, in sorted order.
  ph.ui->prov.q.Set("o");
  Settle();
  EXPECT_EQ(first().rfind("Singapore 04", 0), 0u);
  // With no node shown there is nothing to hold, pointer or not; nodes again, and it holds.
  ph.ui->prov.q.Set("no node has this in its name");
  Settle();
  EXPECT_FALSE(ph.ui->prov.hold.Peek());
  ph.ui->prov.q.Set("");
  Settle();
  EXPECT_TRUE(ph.ui->prov.hold.Peek());
  // The pointer leaves: the sorted order.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(list->viewport(), &leave);
  Settle();
  EXPECT_FALSE(ph.ui->prov.hold.Peek());
  EXPECT_EQ(first().rfind("Singapore 04", 0), 0u);
  ph.ui->prov.sortCol.Set("");
  ph.ui->prov.sortDir.Set(0);
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

QAbstractButton* Visible(QWidget* top, const QString& name) {
  for (auto* b : top->findChildren<QAbstractButton*>(name))
    if (b->isVisible()) return b;
  return nullptr;
}

TEST(PhoneProviders, AutoUpdatePillAndTheEnabledSwitch) {
  auto calls = std::make_shared<std::vector<std::string>>();
  auto mu = std::make_shared<std::mutex>();
  auto record = [calls, mu](const std::string& c) {
    std::lock_guard l(*mu);
    calls->push_back(c);
  };
  auto count = [calls, mu](const std::string& c) {
    std::lock_guard l(*mu);
    return std::count(calls->begin(), calls->end(), c);
  };
  auto a = std::make_shared<Actions>();
  a->setAutoUpdate = [record](const std::string& id, int64_t m) {
    record("auto " + id + " " + std::to_string(m));
    return Status{};
  };
  a->setProviderEnabled = [record](const std::string& id, bool on) {
    record(std::string("enable ") + id + (on ? " on" : " off"));
    return Status{};
  };
  app::Snapshot s = Fixture();
  s.Providers[1].Routing = Json{{"groups", 2}, {"rules", 9}, {"inUse", true}};
  // The provider is being updated: its busy key is held, and a new auto-update choice is
  // still the user's to make.
  s.Pending = {"provider:r1"};
  Phone ph(s, false, "en", a);
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "r1", ph.host.get()));
  ph.draw();
  // 90 minutes is no choice of the list: a seventh, current, worded in minutes.
  auto* pill = ph.find<QAbstractButton>("auto:r1");
  ASSERT_NE(pill, nullptr);
  EXPECT_EQ(pill->accessibleName().toStdString(), "Auto-update, Every 90 min");
  kit::SetStill(true);
  pill->click();
  Settle();
  auto* current = Visible(ph.host.get(), "pick:6");
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(Visible(ph.host.get(), "pick:7"), nullptr);
  current->click();  // the choice in force: nothing asked
  Settle();
  pill->click();
  Settle();
  auto* hourly = Visible(ph.host.get(), "pick:2");
  ASSERT_NE(hourly, nullptr);
  hourly->click();
  Settle();
  kit::SetStill(false);
  EXPECT_TRUE(WaitUntil([&] { return count("auto r1 60") == 1 && ph.ui->inflight.Peek().empty(); }, kLimit));
  EXPECT_EQ(count("auto r1 90"), 0);

  // Turning off a provider whose config routes: the controller is asked, and once it has
  // switched the provider off the toast tells that Zorel's routing is back.
  auto* word = ph.find("enabled")->findChild<QAbstractButton*>("word");
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->accessibleName().toStdString(), "Enabled");
  word->click();
  EXPECT_TRUE(WaitUntil([&] { return count("enable r1 off") == 1; }, kLimit));
  EXPECT_TRUE(WaitUntil([&] {
    return ph.toasted("This config's routing has stopped and Zorel's is in use. It comes back when you enable the Provider");
  }, kLimit));
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

TEST(PhoneProviders, ARowOpensItsPageWhichKeepsTheScreenOnIt) {
  Phone ph(Fixture(), false, "en");
  ph.ui->prov.open.Set("r1");
  ph.ui->prov.q.Set("tokyo");
  ph.add(provPhoneList(*ph.ui, ph.pal, ph.host.get()));
  ph.draw();
  auto* row = ph.find("phone-providers")->findChild<QAbstractButton*>("s1");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->accessibleName().toStdString(), Fixture().Providers[0].Name);
  row->click();
  Settle();
  EXPECT_EQ(ph.ui->phone.router->path(), "/providers/s1");
  EXPECT_EQ(ph.ui->prov.open.Peek(), "s1");
  EXPECT_EQ(ph.ui->prov.q.Peek(), "");  // another provider: its search starts empty

  // Its page: the node card is at least half the window high, however few the nodes.
  Phone pg(Fixture(), false, "en");
  pg.ui->winH.Set(800);
  pg.add(provPhoneDetail(*pg.ui, pg.pal, nullptr, "l1", pg.host.get()));
  pg.draw();
  auto* card = pg.find("body");
  ASSERT_NE(card, nullptr);
  EXPECT_GE(card->height(), 400);
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// The state and region pills open the shared filter sheet: options with their counts, picks
// held until Apply, a first tap choosing the option (not hiding it), Reset and Apply of none
// or all leaving no filter.
TEST(PhoneProviders, MultiFiltersUseTheFilterSheet) {
  kit::SetStill(true);
  Phone ph(Fixture(), false, "en");
  auto route = std::make_shared<kit::Route>();
  route->path = "/providers/s1";
  route->segments = {"providers", "s1"};
  ph.ui->phone.router->push("/providers/s1");
  ph.add(provPhoneDetail(*ph.ui, ph.pal, route, "s1", ph.host.get()));
  ph.draw();
  auto* pill = ph.find<QAbstractButton>("states");
  ASSERT_NE(pill, nullptr);
  auto pf = [&] {
    for (auto* w : ph.host->findChildren<QWidget*>("pf"))
      if (w->isVisibleTo(ph.host.get())) return w;
    return static_cast<QWidget*>(nullptr);
  };
  auto tap = [&](QWidget* in, const char* key) {
    ASSERT_NE(in, nullptr) << key;
    auto* b = in->findChild<QAbstractButton*>(key);
    ASSERT_NE(b, nullptr) << key;
    b->click();
    Settle();
  };
  pill->click();
  Settle();
  ASSERT_NE(pf(), nullptr);
  Keep(ph.draw(), "phone-provider-state-sheet-light-en");
  // Each option carries the number of nodes in its state.
  auto rows = providers::provRowsOf(*ph.ui->snap.Peek(), providers::provByID(ph.ui->snap.Peek()->Providers, "s1"), "");
  auto counts = providers::provFilterCounts(rows, "", {});
  auto opts = provMultiOpts("states", counts, {});
  ASSERT_FALSE(opts.empty());
  for (const auto& o : opts) {
    auto* b = pf()->findChild<QAbstractButton*>(QString::fromStdString("opt:" + o.key));
    ASSERT_NE(b, nullptr) << o.key;
    EXPECT_TRUE(Shows(b, QString::fromStdString(o.word))) << o.key;
    EXPECT_TRUE(Shows(b, QString::number(o.count))) << o.key << ": " << testing::Texts(b).join(" | ").toStdString();
  }
  // A first tap picks "Up"; nothing changes before Apply.
  tap(pf(), "opt:good");
  EXPECT_TRUE(ph.ui->prov.states.Peek().empty());
  tap(pf(), "pf-done");
  EXPECT_EQ(ph.ui->prov.states.Peek(), (std::set<std::string>{"good"}));
  EXPECT_TRUE(Shows(pill, "Up"));
  // Reset, then Apply: no state filter.
  pill->click();
  Settle();
  tap(pf(), "pf-reset");
  tap(pf(), "pf-done");
  EXPECT_TRUE(ph.ui->prov.states.Peek().empty());
  EXPECT_TRUE(Shows(pill, "All states"));
  kit::SetStill(false);
}

// Grouped by place, each group opens with the node table's head: its chevron, its flag (none
// for the nodes with no place), the word and "n · m up"; a tap folds the group away. The rows
// then leave their flag out, and "via …" follows the name rather than the line's far end.
// The filter pills: with nothing chosen the no-choice text and, for states, the total, in a
// hairline capsule 36 px high inside the 44-px target; with a choice the marks of the chosen
// options and their names (regions by their names alone, joined with "、" in Chinese) in a
// 1.5-px ink outline.
TEST(PhoneProviders, MultiPillsNameTheChoiceWithMarksAndOutlineIt) {
  kit::SetStill(true);
  for (std::string lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    bool en = lang == "en";
    app::Snapshot s = Fixture();
    const char* flags[] = {"\U0001F1EF\U0001F1F5", "\U0001F1EF\U0001F1F5", "\U0001F1FA\U0001F1F8",
                           "\U0001F1E9\U0001F1EA"};
    int at = 0;
    for (auto& n : s.Nodes) {
      if (n.Provider != "s1" || at >= 4) continue;
      app::Place pl;
      pl.Flag = flags[at++];
      n.Where.edit().Place = pl;
    }
    Phone ph(s, false, lang);
    auto route = std::make_shared<kit::Route>();
    route->path = "/providers/s1";
    route->segments = {"providers", "s1"};
    ph.ui->phone.router->push("/providers/s1");
    ph.add(provPhoneDetail(*ph.ui, ph.pal, route, "s1", ph.host.get()));
    ph.draw();
    auto pill = [&](const char* key) { return dynamic_cast<controls::Button*>(ph.find<QAbstractButton>(key)); };
    ASSERT_TRUE(pill("states") && pill("regions"));
    ASSERT_TRUE(pill("regions")->isVisibleTo(ph.host.get()));
    auto rows = providers::provRowsOf(*ph.ui->snap.Peek(), providers::provByID(ph.ui->snap.Peek()->Providers, "s1"), "");
    auto counts = providers::provFilterCounts(rows, "", {});
    for (const char* key : {"states", "regions"}) {
      SCOPED_TRACE(key);
      auto* b = pill(key);
      EXPECT_EQ(b->height(), 44);
      EXPECT_EQ(b->rest.border(), ph.pal.hair);
      EXPECT_FLOAT_EQ(b->rest.borderWidth, 1.f);
      EXPECT_EQ(b->findChildren<QWidget*>("mark").size(), 0u);
      std::string none = std::string(key) == "states" ? (en ? "All states" : "全部状态") : (en ? "All regions" : "全部地区");
      EXPECT_TRUE(Shows(b, QString::fromStdString(none)));
      auto* total = b->findChild<controls::Text*>("total");
      if (std::string(key) == "states") {
        ASSERT_NE(total, nullptr);
        EXPECT_EQ(total->text().toStdString(), std::to_string(counts.total()));
      } else {
        EXPECT_EQ(total, nullptr) << "regions show no total";
      }
    }
    // The capsule is 36 px high: the target's top rows are the page's, its middle the card's.
    {
      QImage img = RenderWidget(pill("states"), pill("states")->width(), 44);
      QColor top = img.pixelColor(8, 2), mid = img.pixelColor(8, 22);  // before the text
      EXPECT_NE(top, controls::Q(ph.pal.card));
      EXPECT_EQ(mid, controls::Q(ph.pal.card));
    }
    // A choice: two regions and two states.
    ph.ui->prov.regions.Set({counts.order[0], counts.order[1]});
    ph.ui->prov.states.Set({"good", "bad"});
    Settle();
    Keep(ph.draw(), "phone-provider-filter-pills-chosen-light-" + lang);
    std::string regionWords = providers::provRegionName(counts.order[0]) + (en ? ", " : "、") +
                              providers::provRegionName(counts.order[1]);
    std::string stateWords = providers::provStateWord("good") + (en ? ", " : "、") + providers::provStateWord("bad");
    for (auto [key, words] : {std::pair{"states", stateWords}, std::pair{"regions", regionWords}}) {
      SCOPED_TRACE(key);
      auto* b = pill(key);
      auto* chosen = b->findChild<controls::Text*>("chosen");
      ASSERT_NE(chosen, nullptr);
      EXPECT_EQ(chosen->text().toStdString(), words);
      EXPECT_EQ(b->findChildren<QWidget*>("mark").size(), 2u);
      EXPECT_EQ(b->rest.border(), ph.pal.ink);
      EXPECT_FLOAT_EQ(b->rest.borderWidth, 1.5f);
      EXPECT_EQ(b->accessibleDescription().toStdString(), words);
    }
    ph.ui->prov.regions.Set({});
    ph.ui->prov.states.Set({});
    Settle();
  }
  kit::SetStill(false);
}

TEST(PhoneProviders, PlaceGroupHeadsFoldAndRowsLeaveTheirFlagOut) {
  kit::SetStill(true);
  app::Snapshot s = Fixture();
  int placed = 0;
  for (auto& n : s.Nodes)
    if (std::string(n.Provider) == "s1") {
      if (placed == 0) n.MissingDialer = "relay";
      if (placed++ < 2) n.Where = app::Located{app::Place{"JP", "Tokyo", "\U0001F1EF\U0001F1F5", 35.7, 139.7}, "name"};
    }
  Phone ph(s, false, "en");
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
  ph.draw();
  auto* list = ph.find<controls::VirtualList>("nodes");
  ASSERT_NE(list, nullptr);
  auto nameXs = [&] {
    std::vector<int> xs;
    for (auto* t : list->findChildren<controls::Text*>("name"))
      if (t->isVisibleTo(list)) xs.push_back(t->x());
    return xs;
  };
  // Ungrouped, a node with a place shows its flag before the name.
  std::vector<int> flat = nameXs();
  ASSERT_FALSE(flat.empty());
  const int bare = *std::min_element(flat.begin(), flat.end());
  EXPECT_GT(*std::max_element(flat.begin(), flat.end()), bare);
  // "via relay" sits 8 px after the name, at its full width.
  auto* via = list->findChild<controls::Text*>("via");
  ASSERT_NE(via, nullptr);
  auto* nm = via->parentWidget()->findChild<controls::Text*>("name");
  ASSERT_NE(nm, nullptr);
  EXPECT_EQ(via->x(), nm->x() + nm->width() + 8);
  EXPECT_GE(via->width(), via->sizeHint().width());

  ph.ui->prov.group.Set("place");
  Settle();
  ph.draw();
  for (int x : nameXs()) EXPECT_EQ(x, bare);  // no flag on a row grouped by place
  auto heads = list->findChildren<QWidget*>("head");
  ASSERT_FALSE(heads.empty());
  const size_t before = list->keys().size();
  QAbstractButton* first = nullptr;
  for (QWidget* h : heads) {
    auto* fold = h->findChild<QAbstractButton*>("fold");
    ASSERT_NE(fold, nullptr);
    if (!first) first = fold;
    auto* word = h->findChild<controls::Text*>("group-word");
    auto* count = h->findChild<controls::Text*>("group-count");
    ASSERT_TRUE(word && count);
    EXPECT_EQ(word->font().weight(), QFont::Bold);
    bool off = h->findChild<QWidget*>("group-flag") == nullptr;  // the nodes with no place
    QRegularExpression want(off ? "^\\d+$" : "^\\d+ · \\d+ up$");
    EXPECT_TRUE(want.match(count->text()).hasMatch()) << count->text().toStdString();
  }
  first->click();
  Settle();
  EXPECT_EQ(ph.ui->prov.shut.Peek().size(), 1u);
  EXPECT_LT(list->keys().size(), before);
  first = list->findChild<QWidget*>("head")->findChild<QAbstractButton*>("fold");
  first->click();
  Settle();
  EXPECT_TRUE(ph.ui->prov.shut.Peek().empty());
  EXPECT_EQ(list->keys().size(), before);
  ph.ui->prov.group.Set("");
  kit::SetStill(false);
}

// A group head is the node table's own: its tick takes the whole group out of use (the toast
// names the route groups that had picked them) and brings the group of nodes not in use back.
TEST(PhoneProviders, GroupHeadTicksTakeAWholeGroupOutOfUseAndBringItBack) {
  kit::SetStill(true);
  app::Snapshot s = Fixture();
  std::string want = "hide ";
  int placed = 0;
  for (auto& n : s.Nodes)
    if (std::string(n.Provider) == "s1" && !n.Composite && placed < 2 &&
        !std::count(s.Providers[0].Hidden.begin(), s.Providers[0].Hidden.end(), n.Name.str())) {
      n.Where = app::Located{app::Place{"JP", "Tokyo", "\U0001F1EF\U0001F1F5", 35.7, 139.7}, "name"};
      want += "[" + n.Name.str() + "]";
      ++placed;
    }
  ASSERT_EQ(placed, 2);
  Fake fake;
  Phone ph(s, false, "en", fake.actions());
  ph.ui->prov.group.Set("place");
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
  ph.draw();
  auto* list = ph.find<controls::VirtualList>("nodes");
  ASSERT_NE(list, nullptr);
  auto tick = [&](const std::string& key) {
    QWidget* head = list->findChild<QWidget*>(QString::fromStdString("g:" + key));
    return head ? head->findChild<QAbstractButton*>(QString::fromStdString("ck:g:" + key)) : nullptr;
  };
  auto marks = [](QWidget* w) { return w->findChildren<providers::CheckMark*>(); };
  // Both Tokyo nodes are in use: a full tick, worded for taking them out.
  QAbstractButton* jp = tick("JP");
  ASSERT_NE(jp, nullptr);
  ASSERT_EQ(marks(jp).size(), 1u);
  EXPECT_TRUE(marks(jp)[0]->checked());
  EXPECT_EQ(jp->accessibleName().toStdString(), "Take these out of use");
  EXPECT_TRUE(jp->isEnabled());
  jp->click();
  ASSERT_TRUE(WaitUntil([&] { return fake.count(want) == 1; }, kLimit)) << want;
  EXPECT_TRUE(WaitUntil(
      [&] {
        return ph.toasted("Removed 2 nodes; they stay removed when the subscription updates. Route groups that picked "
                          "them by hand: AI");
      },
      kLimit));
  // The controller's next snapshot: the two are out of use, and the Japan group is gone.
  {
    app::Snapshot next = s;
    std::vector<app::NodeView> kept;
    for (auto& n : next.Nodes)
      if (n.Where->Place && n.Where->Place->City == "Tokyo" && std::string(n.Provider) == "s1")
        next.Providers[0].Hidden.push_back(n.Display);
      else
        kept.push_back(n);
    next.Nodes = kept;
    ph.ui->setSnapshot(next);
    ASSERT_TRUE(WaitUntil([&] { return tick("JP") == nullptr; }, kLimit));
  }
  // The nodes not in use form their own group, unticked: its tick brings them all back.
  std::string back = "show ";
  for (const auto& r : providers::provRowsOf(*ph.ui->snap.Peek(), providers::provByID(ph.ui->snap.Peek()->Providers, "s1"), ""))
    if (r->hidden) back += "[" + r->n.Name.str() + "]";
  ASSERT_NE(back, "show ");
  QAbstractButton* off = tick("~off");
  ASSERT_NE(off, nullptr);
  EXPECT_FALSE(marks(off)[0]->checked());
  EXPECT_EQ(off->accessibleName().toStdString(), "Bring these back into use");
  off->click();
  EXPECT_TRUE(WaitUntil([&] { return fake.count(back) == 1; }, kLimit)) << back;
  EXPECT_EQ(fake.count("hide "), 1u);
  ph.ui->prov.group.Set("");
  for (bool dark : {false, true}) {
    Phone look(s, dark, dark ? "zh" : "en");
    look.ui->prov.group.Set("place");
    look.add(provPhoneDetail(*look.ui, look.pal, nullptr, "s1", look.host.get()));
    // The node card at the page's top, so the heads are in the grab.
    look.draw();
    if (auto* sc = look.host->findChild<QScrollArea*>())
      if (auto* card = look.find("nodes")) sc->verticalScrollBar()->setValue(card->mapTo(sc->widget(), QPoint()).y() - 120);
    Keep(look.draw(), "phone-provider-group-heads-" + look.tag());
    look.ui->prov.group.Set("");
  }
  kit::SetStill(false);
}

// A node taken out of use can keep its place in the list (the last node listed becomes the
// last of those not in use): the slots stay equal, but the row under its key is redrawn and
// the keys follow the new order.
TEST(PhoneProviders, ANodeTakenOutOfUseInItsPlaceIsRedrawn) {
  kit::SetStill(true);
  app::Snapshot s = Fixture();
  Phone ph(s, false, "en");
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
  ph.draw();
  auto* list = ph.find<controls::VirtualList>("nodes");
  ASSERT_NE(list, nullptr);
  const std::vector<std::string> before = list->keys();
  // The last node of s1 that is listed and in use.
  app::Snapshot next = s;
  auto last = std::find_if(next.Nodes.rbegin(), next.Nodes.rend(),
                           [](const app::NodeView& n) { return std::string(n.Provider) == "s1"; });
  ASSERT_NE(last, next.Nodes.rend());
  const std::string name = last->Name.str(), plain = last->Display;
  next.Nodes.erase(std::next(last).base());
  auto& pv = next.Providers[0];
  ASSERT_EQ(pv.ID, "s1");
  pv.Hidden.push_back(plain);
  pv.Nodes -= 1;
  ph.ui->setSnapshot(next);
  Settle();
  ph.draw();
  EXPECT_NE(list->keys(), before) << "the keys follow the rows";
  ASSERT_NE(std::find(list->keys().begin(), list->keys().end(), name), list->keys().end());
  QWidget* row = list->rowWidget(name);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(Shows(row, "Not in use"));
  EXPECT_EQ(row->findChild<QAbstractButton*>("ck")->accessibleName().toStdString(), "Bring back into use");
  kit::SetStill(false);
}

// Only the node rows in the list's view have their nodes measured; the rows built around it
// are not, until scrolled to. The message, the count and the closing note are built wherever
// they are, so a screen reader reaches the note without scrolling.
TEST(PhoneProviders, OnlyRowsInViewAreMeasuredAndTheNoteIsAlwaysThere) {
  kit::SetStill(true);
  app::Snapshot s = Fixture();
  app::NodeView proto = s.Nodes[1];
  ASSERT_EQ(std::string(proto.Provider), "s1");
  for (int i = 0; i < 60; ++i) {
    app::NodeView n = proto;
    n.Display = "Bulk " + std::to_string(i);
    n.Name = n.Display + "\u200b\u2039s1";
    s.Nodes.push_back(n);
  }
  s.Providers[0].Nodes += 60;
  Phone ph(s, false, "en");
  ph.ui->watch(ph.host.get(), "window");
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
  ph.draw();
  Settle();
  auto* list = ph.find<controls::VirtualList>("nodes");
  ASSERT_NE(list, nullptr);
  auto inView = [&] {
    std::set<std::string> out;
    for (const auto& k : list->keys())
      if (QWidget* w = list->rowWidget(k); w && w->property("seeNode").isValid() && !w->isHidden() &&
                                           w->geometry().intersects(list->viewport()->rect()))
        out.insert(k);
    return out;
  };
  auto pinged = [&] {
    const auto& p = ph.ui->seen["window"].pings;
    return std::set<std::string>(p.begin(), p.end());
  };
  auto built = [&] {
    size_t n = 0;
    for (const auto& k : list->keys()) n += list->rowWidget(k) && list->rowWidget(k)->property("seeNode").isValid();
    return n;
  };
  ASSERT_FALSE(inView().empty());
  ASSERT_GT(built(), inView().size()) << "rows are built around the view";
  EXPECT_TRUE(WaitUntil([&] { return pinged() == inView(); }, kLimit));
  EXPECT_NE(list->rowWidget("note"), nullptr) << "the note at the end is built at the top";
  const std::set<std::string> top = inView();
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  Settle();
  ASSERT_NE(inView(), top);
  EXPECT_TRUE(WaitUntil([&] { return pinged() == inView(); }, kLimit));
  EXPECT_NE(list->rowWidget("note"), nullptr);
  kit::SetStill(false);
}

// A row's "In use by" chips follow the route groups: a renamed group, the node's count of
// groups unchanged, redraws the row.
TEST(PhoneProviders, InUseChipsFollowARenamedGroup) {
  kit::SetStill(true);
  app::Snapshot s = Fixture();
  Phone ph(s, false, "en");
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
  ph.draw();
  auto* list = ph.find<controls::VirtualList>("nodes");
  ASSERT_NE(list, nullptr);
  std::string used;
  for (const auto& g : s.Routes)
    if (g.ID == "ai") used = g.Node;
  ASSERT_FALSE(used.empty());
  auto chips = [&] {
    QWidget* row = list->rowWidget(used);
    auto* c = row ? row->findChild<QWidget*>("used-by") : nullptr;
    return c ? c->accessibleName().toStdString() : std::string("(none)");
  };
  EXPECT_EQ(chips(), "Default, AI");
  for (auto& g : s.Routes)
    if (g.ID == "ai") g.Name = "Chat";
  ph.ui->setSnapshot(s);
  Settle();
  EXPECT_EQ(chips(), "Default, Chat");
  kit::SetStill(false);
}

// The names of a node's groups (its chips' label and the "+n" chip's tooltip) are joined as the
// language joins a list.
TEST(PhoneProviders, InUseNamesAreJoinedByTheLanguage) {
  kit::SetStill(true);
  for (auto [lang, want] : {std::pair{"en", "Default, AI"}, {"zh", "Default、AI"}}) {
    app::Snapshot s = Fixture();
    Phone ph(s, false, lang);
    ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
    ph.draw();
    auto* list = ph.find<controls::VirtualList>("nodes");
    ASSERT_NE(list, nullptr);
    std::string used;
    for (const auto& g : s.Routes)
      if (g.ID == "ai") used = g.Node;
    QWidget* row = list->rowWidget(used);
    auto* c = row ? row->findChild<QWidget*>("used-by") : nullptr;
    ASSERT_NE(c, nullptr) << lang;
    EXPECT_EQ(c->accessibleName().toStdString(), want) << lang;
  }
  i18n::Set("en");
  kit::SetStill(false);
}

// The sort pill's arrow stands for the direction in force (none without a sort key or a
// direction); the Clear link shows while a filter holds and empties every filter, keeping the
// sort and the grouping.
TEST(PhoneProviders, SortArrowAndClearLinkFollowTheirState) {
  kit::SetStill(true);
  Phone ph(Fixture(), false, "en");
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
  ph.draw();
  auto* sort = ph.find<QAbstractButton>("sort");
  ASSERT_NE(sort, nullptr);
  struct Case {
    const char* col;
    int dir;
    bool arrow;
  };
  QWidget* last = nullptr;
  for (Case c : {Case{"", 0, false}, Case{"", 1, false}, Case{"delay", 1, true}, Case{"delay", -1, true},
                 Case{"name", 0, false}}) {
    SCOPED_TRACE(std::string(c.col) + " " + std::to_string(c.dir));
    ph.ui->prov.sortCol.Set(c.col);
    ph.ui->prov.sortDir.Set(c.dir);
    Settle();
    QWidget* m = sort->findChild<QWidget*>("sort-mark");
    EXPECT_EQ(m != nullptr, c.arrow);
    if (m) { EXPECT_NE(m, last) << "the arrow is drawn again for the other direction"; }
    last = m;
  }
  auto* clear = ph.find<QAbstractButton>("clear");
  ASSERT_NE(clear, nullptr);
  EXPECT_FALSE(clear->isVisibleTo(ph.host.get()));
  ph.ui->prov.sortCol.Set("delay");
  ph.ui->prov.sortDir.Set(-1);
  ph.ui->prov.group.Set("proto");
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    if (which == 0) ph.ui->prov.q.Set("tokyo");
    if (which == 1) ph.ui->prov.states.Set({"good"});
    if (which == 2) ph.ui->prov.regions.Set({"JP"});
    Settle();
    ASSERT_TRUE(clear->isVisibleTo(ph.host.get()));
    clear->click();
    Settle();
    EXPECT_TRUE(ph.ui->prov.q.Peek().empty());
    EXPECT_TRUE(ph.ui->prov.states.Peek().empty());
    EXPECT_TRUE(ph.ui->prov.regions.Peek().empty());
    EXPECT_FALSE(clear->isVisibleTo(ph.host.get()));
  }
  EXPECT_EQ(ph.ui->prov.sortCol.Peek(), "delay");
  EXPECT_EQ(ph.ui->prov.sortDir.Peek(), -1);
  EXPECT_EQ(ph.ui->prov.group.Peek(), "proto");
  ph.ui->prov.sortCol.Set("");
  ph.ui->prov.sortDir.Set(0);
  ph.ui->prov.group.Set("");
  kit::SetStill(false);
}

// Node rows at their edges: a composite node has no tick but its 44-px space; a ping of 0
// shows no direct ping; a delay of 250 ms is in the warning colour.
TEST(PhoneProviders, NodeRowEdges) {
  kit::SetStill(true);
  app::Snapshot s = Fixture();
  std::vector<std::string> names;
  for (auto& n : s.Nodes)
    if (std::string(n.Provider) == "s1" && names.size() < 3) names.push_back(n.Name);
  ASSERT_EQ(names.size(), 3u);
  for (auto& n : s.Nodes) {
    if (n.Name == names[0]) n.Composite = true;
    if (n.Name == names[1]) n.Ping = 0;
    if (n.Name == names[2]) {
      n.Tested = true;
      n.Delay = 250;
      n.Ping = 30;
    }
  }
  Phone ph(s, false, "en");
  ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
  ph.draw();
  auto* list = ph.find<controls::VirtualList>("nodes");
  ASSERT_NE(list, nullptr);
  QWidget* composite = list->rowWidget(names[0]);
  QWidget* noPing = list->rowWidget(names[1]);
  QWidget* slow = list->rowWidget(names[2]);
  ASSERT_TRUE(composite && noPing && slow);
  EXPECT_EQ(composite->findChild<QAbstractButton*>("ck"), nullptr);
  EXPECT_FALSE(Shows(composite, "· Direct ping")) << "a composite node has no direct ping";
  EXPECT_FALSE(Shows(noPing, "· Direct ping"));
  EXPECT_TRUE(Shows(slow, "· Direct ping"));
  auto* delay = slow->findChild<controls::Text*>("delay");
  ASSERT_NE(delay, nullptr);
  EXPECT_EQ(delay->text().toStdString(), "250 ms");
  EXPECT_EQ(delay->color(), ph.pal.warn);
  kit::SetStill(false);
}

TEST(PhoneProviderLines, MultiSheetFormAppliesExactlyThePicks) {
  i18n::Set("en");
  providers::FilterCounts c;
  c.states = {4, 2, 1, 0, 3};
  c.regions = {{"JP", 5}, {"US", 2}};
  c.order = {"JP", "US"};
  auto states = provMultiOpts("states", c, {});
  ASSERT_EQ(states.size(), 4u);  // no untested node: no "Not tested"
  EXPECT_EQ(states[0], (provMultiOpt{"good", "Up", 4}));
  EXPECT_EQ(states[3], (provMultiOpt{"off", "Not in use", 3}));
  EXPECT_EQ(provMultiOpts("states", c, {"untested"}).size(), 5u);  // kept while picked
  auto regions = provMultiOpts("regions", c, {});
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].count, 5);
  std::set<std::string> got = {"stale"};
  auto sheet = provMultiSheet("states", {"slow", "gone"}, states, [&](std::set<std::string> v) { got = std::move(v); });
  ASSERT_EQ(sheet.Dims.size(), 1u);
  EXPECT_EQ(sheet.Dims[0].Title, "State");
  EXPECT_EQ(sheet.Expand, "states");
  EXPECT_EQ(pickOf(sheet.Cur, "states").Values, (std::vector<std::string>{"slow"}));  // a member without an option is left out
  struct Case {
    std::vector<std::string> picked;
    std::set<std::string> want;
  };
  for (const auto& k : {Case{{"good"}, {"good"}}, Case{{"good", "bad"}, {"good", "bad"}}, Case{{}, {}},
                        Case{{"good", "slow", "bad", "off"}, {}}}) {
    got = {"stale"};
    sheet.Apply({{"states", phoneFilterPick{k.picked, false}}});
    EXPECT_EQ(got, k.want) << k.picked.size();
  }
}

// Japanese in both looks over the fixture's long Chinese names: the list and a provider's
// page keep every text inside its place.
TEST(PhoneProviders, JapaneseWithLongChineseNamesInBothLooks) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    {
      Phone ph(Fixture(), dark, "ja");
      ph.add(provPhoneList(*ph.ui, ph.pal, ph.host.get()));
      Keep(ph.draw(), std::string("phone-providers-ja-") + (dark ? "dark" : "light"));
      EXPECT_TRUE(testing::CutShort(ph.host.get()).isEmpty()) << testing::CutShort(ph.host.get()).join(", ").toStdString();
    }
    {
      Phone ph(Fixture(), dark, "ja");
      auto route = std::make_shared<kit::Route>();
      route->path = "/providers/s1";
      route->segments = {"providers", "s1"};
      ph.ui->phone.router->push("/providers/s1");
      ph.add(provPhoneDetail(*ph.ui, ph.pal, route, "s1", ph.host.get()));
      Keep(ph.draw(), std::string("phone-provider-page-ja-") + (dark ? "dark" : "light"));
      EXPECT_TRUE(testing::CutShort(ph.host.get()).isEmpty()) << testing::CutShort(ph.host.get()).join(", ").toStdString();
    }
  }
}


// The provider page's lines are the desktop pane's: the error at 11.5 px, the unresolved names
// in their short words with the hint in the tooltip, and only while the provider is on.
TEST(PhoneProviders, TheProviderPageShowsTheDesktopPanesLines) {
  for (bool on : {true, false}) {
    app::Snapshot s = Fixture();
    for (auto& pv : s.Providers)
      if (pv.ID == "s1") {
        pv.Enabled = on;
        pv.Error = "the subscription answered 403";
        pv.NamesUnresolved = true;
      }
    Phone ph(s, false, "en");
    ph.add(provPhoneDetail(*ph.ui, ph.pal, nullptr, "s1", ph.host.get()));
    ph.draw();
    auto* err = ph.host->findChild<controls::Text*>("error");
    ASSERT_NE(err, nullptr) << on;
    EXPECT_TRUE(Shows(err, "the subscription answered 403"));
    QFont f = err->font();
    double px = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * 96.0 / 72.0;
    EXPECT_NEAR(px, 11.5, 0.26) << on;
    auto* names = ph.host->findChild<QWidget*>("names");
    EXPECT_EQ(names != nullptr, on) << "only an enabled provider says its names did not resolve";
    if (names) {
      EXPECT_TRUE(Shows(names, "Node names not resolved"));
      EXPECT_NE(names->toolTip().indexOf("did not resolve"), -1);
    }
    EXPECT_FALSE(Shows(ph.host.get(), "Most failed nodes failed because their server name didn't resolve"));
  }
}

}  // namespace
}  // namespace zorel::ui
