/*
 * Draws a sample TV page in several looks, alone, under a sheet and under a dialog, and hands each
 * image to Keep beside a few checks on the live widgets. Render prepares the process-wide state
 * (TV flag, still flag, text scale), builds a fresh UI and window, lets Page fill it, then
 * focuses, settles and paints. The order matters, because the builders read the scale and the
 * language while they run. The returned object keeps the window alive so that the test can query
 * it after the drawing.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>

#include "support.h"
#include "base/format.h"
#include "ui/base/kit/motion.h"

namespace zorel::ui {
namespace {

using namespace tvtest;
using ui::testing::Keep;
using controls::Fixed;
using controls::MakeText;

// One combination to draw. The name labels the kept images and the failure traces, so it must
// differ between looks: dark, zh and large give "dark-zh-large".
struct Look {
  bool dark = false;
  std::string lang = "en";
  bool large = false;
  std::string name() const { return std::string(dark ? "dark" : "light") + "-" + lang + (large ? "-large" : ""); }
};

// A providers-like page built from the kit's pieces: a section, rows (a long Chinese and a
// right-to-left name among them), a busy row, a switch row, word choices, cards, plain lines
// and the full-page link.
void Page(UI& ui, QWidget* parent, QVBoxLayout* col, const Pal& p, kit::Signal<int>* size) {
  QWidget* page = tvPage(parent, "tv-providers", [&](QWidget* inner, QVBoxLayout* l) {
    using namespace std::chrono;
    // Read once, so that every age on the page is measured from the same instant and comes out
    // exact: 5 minutes, 180 minutes (3 hours) and 60 * 50 minutes (50 hours, just over two days).
    auto now = system_clock::now();
    l->addWidget(tvSection(inner, p, TvT("提供商", "Providers")));
    struct Prov {
      std::string id, name;
      int nodes;
      minutes ago;
      bool busy;
    };
    const Prov provs[] = {
        {"a", "Nimbus Cloud", 312, minutes(5), false},
        {"b", "香港九龙湾数据中心高速专线节点供应商（备用线路二号）", 48, minutes(180), true},
        {"c", "שרת ראשי — مزود الخدمة", 7, minutes(60 * 50), false},
    };
    for (const Prov& pr : provs) {
      auto* row = tvRow(ui, inner, "tv-prov:" + pr.id, p, pr.name);
      // The cast is unchecked and relies on tvRow giving its row a QHBoxLayout; the casts for
      // cards and lines below rely on their own layout types in the same way.
      auto* rl = static_cast<QHBoxLayout*>(row->layout());
      auto* names = new QVBoxLayout();
      names->setSpacing(2);
      names->addWidget(MakeText(row, p, pr.name, {tvScale.body, 600}, Fixed(p.ink)));
      names->addWidget(MakeText(row, p,
                                Sprintf(i18n::T("%d 个节点", "%d nodes"), pr.nodes) + " · " +
                                    tvAgo(now - pr.ago, now),
                                {tvScale.small, 400}, Fixed(p.mute)));
      // The stretch gives the names all the spare width, which keeps the update word at the row's
      // end however long the name is.
      rl->addLayout(names, 1);
      auto* word = MakeText(row, p, pr.busy ? TvT("更新中", "Updating") : TvT("更新", "Update"),
                            {tvScale.small, 600}, Fixed(p.ink2));
      rl->addWidget(word);
      // The callback is constantly true, so the work never ends and the row is still shimmering
      // when the image is taken. The test looks for that on "tv-prov:b", the one busy provider.
      if (pr.busy) kit::Build(row, [&] { tvShimmer(row, [] { return true; }); });
      l->addWidget(row);
    }
    auto* tun = tvRow(ui, inner, "tv-set-tun", p, "TUN");
    auto* tl = static_cast<QHBoxLayout*>(tun->layout());
    tl->addWidget(MakeText(tun, p, TvT("接管全部流量（TUN）", "Take over all traffic (TUN)"), {tvScale.body, 600},
                           Fixed(p.ink)),
                  1);
    auto* face = new QWidget(tun);
    face->setFixedSize(52, 30);
    kit::Build(face, [&] { tvSwitchFace(face, p, [] { return 1.0; }); });
    tl->addWidget(face);
    l->addWidget(tun);
    std::vector<std::string> sizes = textSizes();
    // The index links the three lists: 0 is the standard word, 1 the large one. Choosing a word
    // here only moves the signal and does not change the scale, so a page drawn large still starts
    // with the standard word chosen.
    l->addWidget(tvWords(ui, inner, p, "tv-text", TvT("文字大小", "Text size"), {"tv-text:standard", "tv-text:large"},
                         sizes, [size] { return size->Get(); }, [size](int i) { size->Set(i); }));
    auto* cards = new QHBoxLayout();
    cards->setSpacing(static_cast<int>(tvScale.gap));
    for (const char* id : {"g1", "g2", "g3"}) {
      auto* c = tvCard(inner, std::string("tv-group:") + id, p, id);
      c->setFixedHeight(92);
      auto* cl = static_cast<QVBoxLayout*>(c->layout());
      cl->addWidget(MakeText(c, p, std::string(id) == "g2" ? "流媒体 Streaming" : id, {tvScale.small, 600}, Fixed(p.mute)));
      cl->addWidget(MakeText(c, p, "Tokyo 03 · 48 ms", {tvScale.body, 700}, Fixed(p.ink)));
      tvRefocus(ui, c, c->objectName().toStdString());
      cards->addWidget(c);
    }
    l->addSpacing(static_cast<int>(tvScale.gap));
    l->addLayout(cards);
    l->addWidget(tvSection(inner, p, TvT("刚刚", "Just now")));
    // The two lines are 0 and 400 seconds old, one at this instant and one between six and seven
    // minutes back.
    for (int i = 0; i < 2; ++i) {
      auto* line = tvLine(inner, p);
      auto* ll = static_cast<QHBoxLayout*>(line->layout());
      ll->addWidget(MakeText(line, p, i ? "api.example.org" : "香港节点 · video.example.com", {tvScale.body, 500},
                             Fixed(p.ink)),
                    1);
      ll->addWidget(MakeText(line, p, tvAgo(now - seconds(i * 400), now), {tvScale.small, 400}, Fixed(p.mute)));
      l->addWidget(line);
    }
    l->addWidget(tvFullLink(ui, inner, p, TvT("管理提供商", "Manage providers")));
  });
  col->addWidget(page, 1);
}

// Everything a drawn page needs after Render returns. The page's callbacks hold a plain pointer to
// size, so the object lives on the heap, where its address stays the same when the unique_ptr is
// handed over.
struct Rendered {
  std::shared_ptr<UI> ui;
  std::unique_ptr<Win> win;
  kit::Signal<int> size{0};
  QImage img;
};

// Draws the page, with a sheet or a dialog over it, at 1280 × 720; `focus` names the element
// that holds the focus.
std::unique_ptr<Rendered> Render(const Look& look, const std::string& over, const std::string& focus) {
  // The flag has to be set before the page is built, since textSizes gives the TV words only with
  // it.
  tvSetNative();
  // The earlier still flag is kept and put back after the drawing, so that other tests in the
  // process are not affected. The shimmer sweeps even under this flag, so the position of its band
  // may differ between runs.
  bool still = kit::Still();
  kit::SetStill(true);
  // The kit's pieces and the page read this global while they are being built, so it must be right
  // before the build below. Changing it back at the end does not alter font sizes already passed
  // to the texts.
  tvScale = tvScaleFor(look.large);
  auto r = std::make_unique<Rendered>();
  r->ui = MakeUI("ok.json", look.dark, look.lang);
  r->win = std::make_unique<Win>(r->ui);
  Pal p = TvPal(look.dark);
  UI& ui = *r->ui;
  // The window's paper, as the root view sets it.
  QPalette qp = r->win->w->palette();
  qp.setColor(QPalette::Window, controls::Q(p.paper));
  r->win->w->setPalette(qp);
  auto* root = new controls::Box(r->win->w.get());
  root->look.fill = Fixed(p.paper);
  auto* col = root->column(0, QMargins(0, 24, 0, 0));
  r->win->col->addWidget(root);
  kit::Build(root, [&] {
    Page(ui, root, col, p, &r->size);
    if (over == "sheet") {
      col->addWidget(tvSheet(ui, root, "tv-pick", [] {}, 580, p, [&](QWidget* panel, QVBoxLayout* c) {
        c->addWidget(MakeText(panel, p, TvT("选择节点", "Choose a node"), {tvScale.big, 700}, Fixed(p.ink)));
        auto* rule = tvRule(panel, p, [] { return true; });
        rule->setFixedSize(18, 2);
        c->addSpacing(6);
        c->addWidget(rule);
        c->addSpacing(14);
        const char* nodes[] = {"Tokyo 03", "香港 02 · 高速专线备用节点（长名称测试）", "تل أبيب 01", "Frankfurt 07"};
        // The delays come out as 40, 57, 74 and 91 ms. Row 1 carries the long mixed-script name
        // and is the one the test focuses.
        for (int i = 0; i < 4; ++i) {
          auto* row = tvRow(ui, panel, "tv-node:" + std::to_string(i), p, nodes[i]);
          auto* rl = static_cast<QHBoxLayout*>(row->layout());
          rl->addWidget(MakeText(row, p, nodes[i], {tvScale.body, 600}, Fixed(p.ink)), 1);
          rl->addWidget(MakeText(row, p, std::to_string(40 + i * 17) + " ms", {tvScale.small, 500}, Fixed(p.mute)));
          c->addWidget(row);
        }
      }));
    } else if (over == "dialog") {
      col->addWidget(tvDialog(ui, root, "tv-near-ask", [] {}, p, [&](QWidget* box, QVBoxLayout* c) {
        c->addWidget(MakeText(box, p, TvT("客厅的手机想发来配置", "The living-room phone offers its configuration"),
                              {tvScale.title, 700}, Fixed(p.ink)));
        auto* body = MakeText(box, p,
                              TvT("3 个提供商、12 条规则和外观设置。合并会保留这台电视上已有的内容。",
                                  "3 providers, 12 rules and the look settings. Merging keeps what this TV already has."),
                              {tvScale.body, 400}, Fixed(p.ink2));
        body->setWrap(3);
        c->addWidget(body);
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(12);
        buttons->addWidget(tvDialogButton(box, p, "tv-near-merge", TvT("合并", "Merge"), true, nullptr));
        buttons->addWidget(tvDialogButton(box, p, "tv-near-use", TvT("改用它", "Use instead"), false, nullptr));
        buttons->addWidget(tvDialogButton(box, p, "tv-near-no", TvT("拒绝", "Decline"), false, nullptr));
        // The stretch takes the leftover width, so the buttons stay together at the start of the
        // row instead of spreading out.
        buttons->addStretch(1);
        c->addLayout(buttons);
      }));
    }
  });
  r->win->show();
  // A name that matches no widget leaves the focus untouched without failing here; the tests
  // notice it only through their own checks on focus or lift.
  if (QWidget* f = r->win->w->findChild<QWidget*>(QString::fromStdString(focus))) kit::FocusOn(f);
  Settle();
  Settle();
  r->img = QImage(1280, 720, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is cleared before the window is painted onto it.
  r->img.fill(Qt::transparent);
  r->win->w->render(&r->img);
  kit::SetStill(still);
  tvScale = tvScaleFor(false);
  return r;
}

// Five of the eight combinations are drawn, with large text once in each language, light in
// English and dark in Chinese. Each look is rendered three times, which makes fifteen renders.
TEST(TvRenders, PageSheetAndDialogInBothLooksAndLanguages) {
  const Look looks[] = {{false, "en", false}, {true, "en", false}, {false, "zh", false},
                        {true, "zh", true},   {false, "en", true}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name());
    {
      // The braces end the life of each render before the next begins, so two of these windows
      // never exist together.
      auto r = Render(look, "", "tv-prov:a");
      Keep(r->img, "tvkit-page-" + look.name());
      // The crop is enlarged exactly twice in both directions, 700 × 170 to 1400 × 340, so the
      // proportions hold.
      Keep(r->img.copy(QRect(10, 60, 700, 170)).scaled(1400, 340), "tvkit-zoom-rows-" + look.name());
      // The focused row is lifted, the busy one shimmers, the texts are there.
      EXPECT_TRUE(tvLiftedNow(r->win->w->findChild<QWidget*>("tv-prov:a")));
      EXPECT_TRUE(tvShimmering(r->win->w->findChild<QWidget*>("tv-prov:b")));
      EXPECT_TRUE(ui::testing::Shows(r->win->w.get(), look.lang == "zh" ? "管理提供商" : "Manage providers"));
    }
    {
      auto r = Render(look, "sheet", "tv-node:1");
      Keep(r->img, "tvkit-sheet-" + look.name());
      Keep(r->img.copy(QRect(640, 60, 640, 260)).scaled(1280, 520), "tvkit-zoom-sheet-" + look.name());
      QWidget* panel = r->win->w->findChild<QWidget*>("tv-pick");
      ASSERT_NE(panel, nullptr);
      // The panel is 580 wide and sits against the right edge, 1280 - 580 = 700. It takes the full
      // 720 height, so the root column's top margin of 24 does not push it down.
      EXPECT_EQ(panel->geometry(), QRect(700, 0, 580, 720));
      EXPECT_EQ(Focused(), "tv-node:1");
    }
    {
      auto r = Render(look, "dialog", "tv-near-merge");
      Keep(r->img, "tvkit-dialog-" + look.name());
      QWidget* box = r->win->w->findChild<QWidget*>("tv-near-ask");
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->width(), 780);
      // QRect counts its right edge as the last pixel inside. A centred box of 780 runs from 250
      // to 1029, and the whole-number middle of those is 639, one less than half the width.
      EXPECT_EQ(box->geometry().center().x(), 640 - 1);
      EXPECT_NE(r->win->w->findChild<QWidget*>("tv-near-ask-scrim"), nullptr);
    }
  }
}

}  // namespace
}  // namespace zorel::ui
