#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <mutex>

#include "base/time.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/combo.h"
#include "ui/base/controls/list.h"
#include "ui/base/kit/motion.h"
#include "ui/phone/activity/filter_form.h"
#include "ui/phone/activity/parts.h"
#include "ui/phone/activity/phone_activity.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/phone/kit/sheet.h"
#include "ui/window/ago_clock.h"
#include "support.h"

namespace zorel::ui {
namespace {

using activity::Cond;
using namespace acttest;
using testing::Keep;
using testing::Settle;
using testing::Shows;
using testing::Texts;

struct StillOff {
  bool was = kit::Still();
  StillOff() { kit::SetStill(false); }
  ~StillOff() { kit::SetStill(was); }
};

View Page(std::shared_ptr<UI> ui, bool dark = false, int w = 390, int h = 844) {
  return Build(std::move(ui), dark, w, h, [](UI& u, const theme::Pal& p, QWidget* parent) { return actPhonePage(u, p, parent); });
}

template <class T = QWidget>
T* Find(QWidget* root, const char* name) {
  return root->findChild<T*>(QString::fromUtf8(name));
}

bool VisibleIn(QWidget* root, const char* name) {
  auto* w = Find(root, name);
  return w && w->isVisibleTo(root);
}

void Click(QWidget* root, const char* name) {
  auto* b = Find<QAbstractButton>(root, name);
  ASSERT_TRUE(b) << name;
  b->click();
  Settle();
}

std::string Lang(bool zh) { return zh ? "zh" : "en"; }

// An RFC 3339 time as the device panel writes it: local month-day and hour:minute.
std::string LocalStamp(const char* rfc) {
  std::time_t tt = std::chrono::system_clock::to_time_t(*ParseRFC3339(rfc));
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%m-%d %H:%M", &tm);
  return buf;
}

// ---- renders ----

TEST(ActPhonePage, RendersEveryTabInBothLooksAndLanguages) {
  actPhoneRegister();
  for (bool dark : {false, true})
    for (bool zh : {false, true}) {
      std::string tag = std::string(dark ? "dark-" : "light-") + Lang(zh);
      auto ui = MakeUI(dark, Lang(zh));
      ActivityState& st = Act(*ui);
      st.apply(Sample(), SampleLogs());
      st.status.Set(4);
      st.sort.Set("host");
      st.conds.Set({Cond{"app", true, {"微信开发者工具（测试版）长长的名字", "curl", "firefox"}},
                    Cond{"node", true, {"\u05e6\u05d5\u05de\u05ea \u05ea\u05dc \u05d0\u05d1\u05d9\u05d1"}}});
      {
        auto v = Page(ui, dark);
        Keep(testing::Grab(v.host.get(), 390, 844), "phone-activity-conns-chips-" + tag);
        EXPECT_TRUE(VisibleIn(v.host.get(), "pchips"));
        EXPECT_TRUE(VisibleIn(v.host.get(), "cond:app"));
        EXPECT_TRUE(VisibleIn(v.host.get(), "sortmark"));
        EXPECT_TRUE(testing::CutShort(v.host.get()).isEmpty()) << testing::CutShort(v.host.get()).join(", ").toStdString();
        if (!zh) {
          EXPECT_TRUE(Shows(v.host.get(), "App is not")) << Texts(v.host.get()).join(" | ").toStdString();
          EXPECT_TRUE(Shows(v.host.get(), "Activity"));
          auto* n = Find<controls::Text>(v.host.get(), "pfilter-n");
          ASSERT_TRUE(n);
          EXPECT_EQ(n->text(), "4");  // status, sort and two conditions
        }
      }
      ui->act.tab.Set("logs");
      {
        auto v = Page(ui, dark);
        Keep(testing::Grab(v.host.get(), 390, 844), "phone-activity-logs-" + tag);
        auto* list = Find<controls::VirtualList>(v.host.get(), "plogs");
        ASSERT_TRUE(list);
        EXPECT_EQ(list->count(), 6u);
        if (!zh) {
          EXPECT_TRUE(Shows(v.host.get(), "log lines"));
          EXPECT_TRUE(Shows(v.host.get(), "Export these 6 lines"));
        }
      }
      ui->act.tab.Set("devices");
      {
        auto v = Page(ui, dark);
        Keep(testing::Grab(v.host.get(), 390, 844), "phone-activity-devices-" + tag);
        if (!zh) {
          EXPECT_TRUE(Shows(v.host.get(), "Devices 2")) << Texts(v.host.get()).join(" | ").toStdString();
          EXPECT_TRUE(Shows(v.host.get(), "Unnamed device"));
        }
      }
    }
  i18n::Set("en");
}

// The chips keep the width their words need (at most 280) however many there are, so the
// strip scrolls instead of cutting every value; values are written in the skin's label face.
TEST(ActPhonePage, ChipsKeepTheirWidthAndWriteValuesInTheLabelFace) {
  actPhoneRegister();
  auto ui = MakeUI(false, "en");
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  st.status.Set(4);
  st.sort.Set("host");
  const std::string longApp = "a very long application name that cannot fit in one chip";
  st.conds.Set({Cond{"app", true, {longApp}}, Cond{"node", true, {"Tokyo 01", "Osaka 02"}},
                Cond{"host", true, {"example.com"}}});
  const QString label = controls::FaceFamilies("jost").value(0);
  auto v = Build(ui, false, 390, 844, [](UI& u, const theme::Pal& p, QWidget* parent) {
    theme::Pal pl = p;
    pl.label = "jost";
    return actPhonePage(u, pl, parent);
  });
  auto* strip = Find<QScrollArea>(v.host.get(), "pchips");
  ASSERT_TRUE(strip);
  int total = 0;
  for (const char* key : {"view", "sort", "cond:app", "cond:node", "cond:host"}) {
    SCOPED_TRACE(key);
    auto* chip = Find(strip, key);
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->width(), std::min(chip->sizeHint().width(), 280));
    total += chip->width();
    auto* edit = Find(chip, "edit");
    ASSERT_TRUE(edit);
    auto texts = edit->findChildren<controls::Text*>();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1]->font().families().value(0), label);
    // The 44-px remove target stands 4 px back over the edit button's end: the chip is the
    // edit button and 40 more.
    auto* x = Find(chip, "x");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->size(), QSize(44, 44));
    EXPECT_EQ(x->x(), edit->x() + edit->width() - 4);
    EXPECT_EQ(x->x() + x->width(), chip->width());
  }
  EXPECT_EQ(Find(strip, "cond:app")->width(), 280);
  EXPECT_GT(total, strip->viewport()->width());
  EXPECT_GT(strip->horizontalScrollBar()->maximum(), 0);
}

// A chip is its field's: when the field's condition changes (another status, another value)
// the chip stays, keyboard focus and all, and only its words change.
TEST(ActPhonePage, AChipStaysWhileItsFieldIsInForce) {
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  st.status.Set(4);
  st.conds.Set({Cond{"node", true, {"Tokyo 01"}}});
  auto v = Build(ui, false, 390, 844, [](UI& u, const theme::Pal& p, QWidget* parent) { return actPhonePage(u, p, parent); });
  auto* strip = Find<QScrollArea>(v.host.get(), "pchips");
  ASSERT_TRUE(strip);
  QPointer<QWidget> view = Find(strip, "view");
  QPointer<QWidget> node = Find(strip, "cond:node");
  ASSERT_TRUE(view && node);
  QString before = Find(node, "edit")->accessibleName();
  st.status.Set(2);
  st.conds.Set({Cond{"node", true, {"Tokyo 01", "Osaka 02"}}});
  Settle();
  EXPECT_EQ(Find(strip, "view"), view.data()) << "a new status keeps the chip";
  ASSERT_EQ(Find(strip, "cond:node"), node.data()) << "a value added keeps the chip";
  QString after = Find(node, "edit")->accessibleName();
  EXPECT_NE(after, before);
  EXPECT_TRUE(after.contains("Osaka 02")) << after.toStdString();
}

TEST(ActPhonePage, FilterSheetInAllButTheseMode) {
  for (bool dark : {false, true})
    for (bool zh : {false, true}) {
      auto ui = MakeUI(dark, Lang(zh));
      ActivityState& st = Act(*ui);
      st.apply(Sample(), SampleLogs());
      st.conds.Set({Cond{"app", true, {"curl", "微信开发者工具（测试版）长长的名字"}}});
      st.popField.Set("app");
      kit::Signal<bool> open{true};
      auto v = Build(ui, dark, 390, 620, [&](UI& u, const theme::Pal& p, QWidget* parent) {
        auto src = actPhoneSrc(u, p, "conns");
        return phoneFilterContent(p, &open, [&u, src] { return actPhoneFilterSpec(u, src); }, parent);
      });
      Keep(testing::Grab(v.host.get(), 390, 620), std::string("phone-activity-filter-exclude-") + (dark ? "dark-" : "light-") + Lang(zh));
      auto* ex = Find<QAbstractButton>(v.host.get(), "mode:true");
      ASSERT_TRUE(ex);
      EXPECT_EQ(ex->accessibleName(), QString::fromStdString(zh ? "排除选中的" : "All but these"));
      if (!zh) {
        EXPECT_TRUE(Shows(v.host.get(), "Leaving out 2")) << Texts(v.host.get()).join(" | ").toStdString();
        EXPECT_TRUE(Shows(v.host.get(), "Clear this"));
      }
    }
  i18n::Set("en");
}

// The mode switch gives each segment the full 44 px; the sheet's words are in the skin's label
// face, and a chosen option or a changed summary keeps it when only its weight changes.
TEST(ActPhonePage, FilterSheetSizesAndLabelFace) {
  auto ui = MakeUI(false, "en");
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  st.conds.Set({Cond{"app", true, {"curl"}}});
  st.popField.Set("app");
  kit::Signal<bool> open{true};
  auto v = Build(ui, false, 390, 620, [&](UI& u, const theme::Pal& p, QWidget* parent) {
    theme::Pal pl = p;
    pl.label = "jost";
    auto src = actPhoneSrc(u, pl, "conns");
    return phoneFilterContent(pl, &open, [&u, src] { return actPhoneFilterSpec(u, src); }, parent);
  });
  const QString label = controls::FaceFamilies("jost").value(0);
  for (const char* seg : {"mode:false", "mode:true"}) {
    auto* b = Find(v.host.get(), seg);
    ASSERT_TRUE(b) << seg;
    EXPECT_EQ(b->height(), 44) << seg;
    EXPECT_EQ(b->parentWidget()->height(), 44) << seg;
  }
  QWidget* sec = Find(v.host.get(), "app");
  ASSERT_TRUE(sec);
  auto* head = Find(sec, "head");
  ASSERT_TRUE(head);
  auto* sum = Find<controls::Text>(head, "summary");
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->font().families().value(0), label);
  EXPECT_EQ(sum->font().weight(), QFont::DemiBold);  // not at its default: emphasised
  controls::Text* title = nullptr;
  for (auto* t : head->findChildren<controls::Text*>())
    if (t->text() == "App") title = t;
  ASSERT_TRUE(title);
  EXPECT_EQ(title->font().families().value(0), label);
  auto* opt = Find(v.host.get(), "opt:curl");
  ASSERT_TRUE(opt);
  controls::Text* optLabel = nullptr;
  for (auto* t : opt->findChildren<controls::Text*>())
    if (t->text() == "curl") optLabel = t;
  ASSERT_TRUE(optLabel);
  EXPECT_EQ(optLabel->font().families().value(0), label);
  EXPECT_EQ(optLabel->font().weight(), QFont::DemiBold);  // chosen
}

// ---- the filter sheet's working copy ----

TEST(ActPhoneFilterSheet, ApplyHandsOverTheDraftAndResetClearsIt) {
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  st.status.Set(2);
  kit::Signal<bool> open{true};
  auto v = Build(ui, false, 390, 700, [&](UI& u, const theme::Pal& p, QWidget* parent) {
    auto src = actPhoneSrc(u, p, "conns");
    return phoneFilterContent(p, &open, [&u, src] { return actPhoneFilterSpec(u, src); }, parent);
  });
  QWidget* h = v.host.get();
  // Opens on the view (the first off its default); choosing Blocked stays in the draft.
  auto* blocked = Find<QAbstractButton>(Find(h, "_view"), "opt:3");
  ASSERT_TRUE(blocked);
  blocked->click();
  Settle();
  EXPECT_EQ(st.status.Peek(), 2);  // nothing changes before Apply
  auto* done = Find<controls::Text>(h, "pf-done-text");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->text(), "Apply (1)");  // one blocked connection
  auto* reset = Find<QAbstractButton>(h, "pf-reset");
  EXPECT_TRUE(reset->isEnabled());
  reset->click();
  Settle();
  EXPECT_FALSE(reset->isEnabled());  // every dimension at its default
  EXPECT_EQ(done->text(), "Apply (4)");
  // Open the app section and leave curl out.
  Click(Find(h, "app"), "head");
  auto* ex = Find<QAbstractButton>(Find(h, "app"), "mode:true");
  ASSERT_TRUE(ex);
  ex->click();
  Settle();
  Click(Find(h, "app"), "opt:curl");
  EXPECT_EQ(done->text(), "Apply (3)");
  Click(h, "pf-done");
  EXPECT_FALSE(open.Peek());
  EXPECT_EQ(st.status.Peek(), 0);
  EXPECT_EQ(st.conds.Peek(), (activity::Conds{Cond{"app", true, {"curl"}}}));
}

// Apply wears the accent whatever the window's state when the sheet was built, and the whole
// button, not only its fill, is drawn at 0.85 while pressed.
TEST(ActPhoneFilterSheet, ApplyWearsTheAccentAndDimsWhilePressed) {
  auto ui = MakeUI();
  phoneFilterSpec form;
  phoneFilterDim d;
  d.ID = "host";
  d.Title = "Host";
  d.Opts = {{"a", "alpha"}, {"b", "beta"}};
  form.Dims = {d};
  form.Count = [](const phoneFilterPicks&) { return 2; };
  kit::Signal<bool> open{true};
  theme::Color accent{};
  auto v = Build(ui, false, 390, 700, [&](UI&, const theme::Pal& p, QWidget* parent) {
    theme::Pal q = p;
    q.active = [] { return false; };  // built while another window had the focus
    accent = q.accent;
    return phoneFilterContent(q, &open, [form] { return form; }, parent);
  });
  QWidget* h = v.host.get();
  auto* apply = Find<controls::Button>(h, "pf-done");
  ASSERT_TRUE(apply);
  EXPECT_EQ(apply->rest.fill(), accent);
  auto* fx = dynamic_cast<QGraphicsOpacityEffect*>(apply->graphicsEffect());
  ASSERT_TRUE(fx);
  EXPECT_FALSE(fx->isEnabled());
  Q_EMIT apply->pressed();
  EXPECT_TRUE(fx->isEnabled());
  EXPECT_DOUBLE_EQ(fx->opacity(), 0.85);
  Q_EMIT apply->released();
  EXPECT_FALSE(fx->isEnabled());
}

// On a capitals skin the option labels take the label face's 0.6 px letter spacing.
TEST(ActPhoneFilterSheet, OptionLabelsAreSpacedOnCapitalsSkins) {
  auto ui = MakeUI();
  phoneFilterSpec form;
  phoneFilterDim d;
  d.ID = "host";
  d.Title = "Host";
  d.Opts = {{"a", "alpha"}, {"b", "beta"}};
  form.Dims = {d};
  form.Expand = "host";
  form.Count = [](const phoneFilterPicks&) { return 2; };
  kit::Signal<bool> open{true};
  auto v = Build(ui, false, 390, 700, [&](UI&, const theme::Pal& p, QWidget* parent) {
    theme::Pal q = p;
    q.caps = true;
    return phoneFilterContent(q, &open, [form] { return form; }, parent);
  });
  auto* opt = Find<QAbstractButton>(v.host.get(), "opt:a");
  ASSERT_TRUE(opt);
  controls::Text* label = nullptr;
  for (auto* t : opt->findChildren<controls::Text*>())
    if (t->text() == "alpha") label = t;
  ASSERT_TRUE(label);
  EXPECT_EQ(label->font().letterSpacingType(), QFont::AbsoluteSpacing);
  EXPECT_NEAR(label->font().letterSpacing(), 0.6, 0.01);  // Qt keeps it in 1/64 px
}

// The search field follows the search text both ways: typing narrows the options, and Reset
// empties the field as well as the text, so every option is listed again under an empty field.
TEST(ActPhoneFilterSheet, ResetEmptiesTheSearchFieldAndListsEveryOption) {
  auto ui = MakeUI();
  phoneFilterSpec form;
  form.Title = "Filter";
  phoneFilterDim d;
  d.ID = "host";
  d.Title = "Host";
  for (int i = 0; i < 14; ++i) d.Opts.push_back({"h" + std::to_string(i), (i % 2 ? "beta" : "alpha") + std::to_string(i)});
  form.Dims = {d};
  form.Cur["host"] = phoneFilterPick{{"h1"}, false};  // off its default, so Reset is live
  form.Expand = "host";
  form.Count = [](const phoneFilterPicks&) { return 0; };
  form.Apply = [](const phoneFilterPicks&) {};
  kit::Signal<bool> open{true};
  auto v = Build(ui, false, 390, 900, [&](UI&, const theme::Pal& p, QWidget* parent) {
    return phoneFilterContent(p, &open, [form] { return form; }, parent);
  });
  QWidget* h = v.host.get();
  auto listed = [h] {
    int n = 0;
    for (int i = 0; i < 14; ++i) n += VisibleIn(h, ("opt:h" + std::to_string(i)).c_str());
    return n;
  };
  auto* in = Find<QLineEdit>(h, "q");
  ASSERT_TRUE(in);
  // The marks and the search's magnifier are drawing only: a screen reader passes over them.
  auto* glyph = in->parentWidget()->findChild<QWidget*>("q-glyph");
  ASSERT_TRUE(glyph);
  EXPECT_EQ(controls::A11yOf(glyph), controls::A11y::Hidden);
  int marks = 0;
  for (auto* w : h->findChildren<QWidget*>()) {
    if (!w->property("chosen").isValid()) continue;
    ++marks;
    EXPECT_EQ(controls::A11yOf(w), controls::A11y::Hidden);
  }
  EXPECT_EQ(marks, 14);
  EXPECT_EQ(listed(), 14);
  in->setText("alpha");
  Q_EMIT in->textEdited(in->text());
  Settle();
  EXPECT_EQ(listed(), 8);  // seven alphas and the chosen beta1
  auto* reset = Find<QAbstractButton>(h, "pf-reset");
  ASSERT_TRUE(reset);
  reset->click();
  Settle();
  in = Find<QLineEdit>(h, "q");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->text(), "");
  EXPECT_EQ(listed(), 14);
  EXPECT_TRUE(open.Peek());
}

// The built filter sheet rests at the form's own rule: what its content needs over the window
// height, capped by the largest height, with none of the shared sheet's title room or floor.
TEST(ActPhoneFilterSheet, RestsAtWhatTheFormNeeds) {
  struct Case {
    int h;
    std::vector<Cond> conds;
  };
  for (const Case& c : {Case{700, {}}, Case{1400, {}}, Case{700, {Cond{"app", true, {"curl"}}}}, Case{380, {}}}) {
    auto ui = MakeUI();
    ActivityState& st = Act(*ui);
    st.apply(Sample(), SampleLogs());
    st.conds.Set(c.conds);
    kit::Signal<bool> open{false};
    std::function<phoneFilterSpec()> form;
    auto v = Build(ui, false, 390, c.h, [&](UI& u, const theme::Pal& p, QWidget* parent) {
      auto src = actPhoneSrc(u, p, "conns");
      form = [&u, src] { return actPhoneFilterSpec(u, src); };
      auto* w = new QWidget(parent);
      phoneFilterSheet(u, w, p, &open, form);
      return w;
    });
    open.Set(true);
    Settle();
    phonekit::Sheet* sheet = nullptr;
    for (auto* w : v.host->window()->findChildren<QWidget*>())
      if (auto* sh = dynamic_cast<phonekit::Sheet*>(w)) sheet = sh;
    ASSERT_NE(sheet, nullptr);
    phoneFilterSpec shown = form();
    float want = phoneFilterHeight(phoneFilterExpandAt(shown), static_cast<float>(c.h), 0, 0, shown);
    EXPECT_FLOAT_EQ(sheet->detent(), want) << c.h;
    open.Set(false);
    Settle();
  }
}

// ---- the connection sheet ----

TEST(ActPhoneConnSheet, ActionsGoThroughTheController) {
  std::mutex mu;
  std::vector<std::string> closed;
  std::atomic<int> calls{0};
  auto a = std::make_shared<Actions>();
  a->closeConns = [&](const std::vector<std::string>& ids) -> Status {
    std::lock_guard lock(mu);
    closed = ids;
    ++calls;
    return {};
  };
  i18n::Set("en");
  auto ui = UI::newUI(a);
  ui->setSnapshot(Fixture());
  ui->winW.Set(390);
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  auto v = Page(ui);
  QWidget* h = v.host.get();
  // A row tap opens the sheet on that connection.
  auto* list = Find<controls::VirtualList>(h, "pconns");
  ASSERT_TRUE(list);
  QWidget* row = list->rowWidget("1");
  ASSERT_TRUE(row);
  static_cast<QAbstractButton*>(row)->click();
  Settle();
  EXPECT_EQ(st.open.Peek(), "1");
  EXPECT_TRUE(st.connSheet.Peek());
  EXPECT_TRUE(st.hold.Peek());  // an open connection holds the order
  // The sheet's body, on its own: the phone form, actions first.
  st.phone = true;
  auto body = Build(ui, false, 390, 600, [](UI& u, const theme::Pal& p, QWidget* parent) { return actPhoneConnBody(u, p, parent); });
  QWidget* b = body.host.get();
  ASSERT_TRUE(Find(b, "acts"));
  EXPECT_TRUE(Find(b, "close"));
  EXPECT_TRUE(Find(b, "only-app"));
  Keep(testing::Grab(b, 390, 600), "phone-activity-conn-sheet");
  Click(b, "close");
  ASSERT_TRUE(testing::WaitUntil([&] { return calls.load() == 1; }));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(closed, std::vector<std::string>{"1"});
  }
  // Only this app narrows the list and closes the sheet.
  Click(b, "only-app");
  EXPECT_EQ(st.open.Peek(), "");
  EXPECT_EQ(st.conds.Peek(), (activity::Conds{Cond{"app", false, {"curl"}}}));
  Settle();
  EXPECT_FALSE(st.connSheet.Peek());
  // Related logs goes to the log tab with the host as the query; leaving the tab closes sheets.
  st.open.Set("4");
  Settle();
  EXPECT_TRUE(st.connSheet.Peek());
  st.testSheet.Set(true);
  ui->act.tab.Set("logs");
  Settle();
  EXPECT_EQ(st.open.Peek(), "");
  EXPECT_FALSE(st.connSheet.Peek());
  EXPECT_FALSE(st.testSheet.Peek());
}

TEST(ActPhoneConnSheet, DismissingClearsTheOpenConnectionAndThePolledListClosesIt) {
  StillOff restore;
  kit::SetStill(true);  // the sheet is fully open at once
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  auto v = Page(ui);
  st.open.Set("3");
  Settle();
  EXPECT_TRUE(st.connSheet.Peek());
  st.connSheet.Set(false);  // the user dragged it away
  Settle();
  EXPECT_EQ(st.open.Peek(), "");
  st.open.Set("3");
  Settle();
  EXPECT_TRUE(st.connSheet.Peek());
  // The body: the connection's facts (its app and address).
  auto showsThree = [&] {
    QWidget* body = Find(v.host.get(), "conn-body");
    return body && Find(body, "acts") && testing::Shows(body, "firefox") && testing::Shows(body, "10.0.0.3");
  };
  EXPECT_TRUE(showsThree());
  st.q.Set("nothing matches");  // a filter that hides it keeps it open
  Settle();
  EXPECT_TRUE(st.connSheet.Peek());
  // The poll drops it: the sheet closes, and while it slides away (the event loop is not run,
  // so the slide has not ended) the body still shows the kept copy, not a blank.
  kit::SetStill(false);
  activity::Conns fewer = Sample();
  fewer.erase(fewer.begin() + 2);
  st.conns.Set(std::make_shared<const activity::Conns>(fewer));
  for (int i = 0; i < 20 && kit::Flush() > 0; ++i) QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(st.connSheet.Peek());
  EXPECT_EQ(st.shownConn.c.ID, "3");  // the copy stays while it slides away
  EXPECT_TRUE(showsThree());
  Settle();
  EXPECT_EQ(st.open.Peek(), "");
}

// ---- lists ----

TEST(ActPhoneLists, RowsAreBuiltOnlyInView) {
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  activity::Conns many;
  for (int i = 0; i < 5000; ++i) many.push_back(Make(std::to_string(i + 1), "active", "app" + std::to_string(i % 7), "h" + std::to_string(i) + ".example.com", 100 + i));
  activity::Logs lines;
  for (int i = 0; i < 2000; ++i) lines.push_back({static_cast<uint64_t>(i + 1), std::chrono::system_clock::now(), "info", "[TCP] line " + std::to_string(i)});
  st.apply(many, lines);
  auto v = Page(ui);
  auto* list = Find<controls::VirtualList>(v.host.get(), "pconns");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->count(), 5000u);
  EXPECT_LT(list->builtRows(), 30u);
  ui->act.tab.Set("logs");
  Settle();
  auto* logs = Find<controls::VirtualList>(v.host.get(), "plogs");
  ASSERT_TRUE(logs);
  EXPECT_EQ(logs->count(), 2000u);
  EXPECT_LT(logs->builtRows(), 30u);
  EXPECT_TRUE(logs->atEnd());  // anchored to its end
}

TEST(ActPhoneLists, RowsShowHostsAndFiguresAsPlainText) {
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  activity::Conns c = Sample();
  c[0].c.Host = "<b>bold</b>.example.com";
  c[0].c.DownRate = c[0].c.UpRate = 0;
  c[1].c.Source = "10.9.9.9";  // no known device
  st.status.Set(4);
  st.apply(c, SampleLogs());
  auto v = Page(ui);
  QWidget* h = v.host.get();
  EXPECT_TRUE(Shows(h, "<b>bold</b>.example.com")) << Texts(h).join(" | ").toStdString();
  EXPECT_TRUE(Shows(h, "Failed"));
  EXPECT_TRUE(Shows(h, "Blocked"));
  // A connection without a host shows its IP; a LAN device's shows the device.
  EXPECT_TRUE(Shows(h, "10.0.0.7"));
  EXPECT_TRUE(Shows(h, "LAN 客厅的电视机（索尼 75 寸） · "));
  // A failed one: the node and the short error after the route name.
  EXPECT_TRUE(Shows(h, " · HK 01 i/o timeout"));
  // No node in a direct group: the route name alone.
  auto* list = Find<controls::VirtualList>(h, "pconns");
  QWidget* blocked = list->rowWidget("5");
  ASSERT_TRUE(blocked);
  EXPECT_FALSE(Shows(blocked, " · Direct"));
  // An unknown source shows no LAN part.
  QWidget* unknown = list->rowWidget("2");
  ASSERT_TRUE(unknown);
  for (const QString& t : Texts(unknown)) EXPECT_FALSE(t.startsWith("LAN ")) << t.toStdString();
  // No traffic in the last poll: the totals in ink2; a rate: the rate in the host's ink.
  auto figure = [&](const char* id) { return list->rowWidget(id)->findChild<controls::Text*>("figure"); };
  EXPECT_EQ(figure("1")->text(), "↓ 4.58 MB ↑ 352 KB");
  EXPECT_EQ(figure("1")->color(), v.p.ink2);
  EXPECT_EQ(figure("6")->text(), "50 B/s");
  EXPECT_EQ(figure("6")->color(), v.p.ink);
}

// An offline device's "Offline · 5 min ago" ages with the window's 30-second clock, with no
// new snapshot.
TEST(ActPhoneLists, AnOfflineDevicesAgeFollowsTheClock) {
  controls::Clock::time_point seen = *ParseRFC3339("2026-03-01T10:00:00Z");
  controls::Clock::time_point now = seen + std::chrono::minutes(5);
  controls::SetNow([&now] { return now; });
  struct Restore {
    ~Restore() { controls::SetNow(nullptr); }
  } restore;
  app::Snapshot s = Fixture();
  s.Devices[1]["seen"] = "2026-03-01T10:00:00Z";
  auto ui = MakeUI(false, "en", 390, 844, s);
  ui->act.tab.Set("devices");
  auto v = Page(ui);
  auto* list = Find<controls::VirtualList>(v.host.get(), "pdevices");
  ASSERT_TRUE(list);
  auto detail = [&] {
    QWidget* row = list->rowWidget("192.168.1.21");
    auto* t = row ? row->findChild<controls::Text*>("detail") : nullptr;
    return t ? t->text().toStdString() : std::string("(no row)");
  };
  EXPECT_EQ(detail(), "192.168.1.21 · Manual · Offline · 5 min ago");
  now = seen + std::chrono::minutes(65);
  AgoClock().Set(AgoClock().Peek() + 1);
  Settle();
  EXPECT_EQ(detail(), "192.168.1.21 · Manual · Offline · 1 h ago");
}

// The line under a device's name always starts with its address and the separator, even for a
// device known only by its MAC.
TEST(ActPhoneLists, DeviceDetailLineStartsWithTheAddress) {
  auto ui = MakeUI(false, "en", 390, 844, Fixture());
  ui->act.tab.Set("devices");
  auto v = Page(ui);
  auto* list = Find<controls::VirtualList>(v.host.get(), "pdevices");
  ASSERT_TRUE(list);
  QWidget* row = list->rowWidget("aa:bb:cc:00:00:03");
  ASSERT_TRUE(row);
  auto* t = row->findChild<controls::Text*>("detail");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->text().toStdString().rfind(" · Automatic · ", 0), 0u) << t->text().toStdString();
}

TEST(ActPhoneLists, DeviceRowsOpenAndClose) {
  app::Snapshot withEvents = Fixture();
  withEvents.Devices[0]["events"] = Json::array({{{"at", "2026-03-01T10:05:00Z"}, {"kind", "on"}, {"note", "first"}},
                                                 {{"at", "2026-02-28T22:40:00Z"}, {"kind", "off"}}});
  auto ui = MakeUI(false, "en", 390, 844, withEvents);
  ActivityState& st = Act(*ui);
  ui->act.tab.Set("devices");
  auto v = Page(ui);
  QWidget* h = v.host.get();
  auto* list = Find<controls::VirtualList>(h, "pdevices");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->count(), 3u);
  Click(h, "pdev-192.168.1.20");
  EXPECT_EQ(st.devOpen.Peek(), "192.168.1.20");
  Settle();
  EXPECT_TRUE(VisibleIn(h, "dev-ev-192.168.1.20"));
  EXPECT_TRUE(VisibleIn(h, "its-conns"));
  {
    QWidget* blk = Find(h, "dev-ev-192.168.1.20");
    QWidget* sel = Find(h, "dev-route");
    ASSERT_TRUE(sel);
    QRect b(blk->mapTo(h, QPoint(0, 0)), blk->size()), r(sel->mapTo(h, QPoint(0, 0)), sel->size());
    EXPECT_TRUE(b.contains(r)) << "block " << b.y() << "+" << b.height() << " select " << r.y() << "+" << r.height();
    // The block is the devices tab's panel: each event in its three cells (the time as
    // "MM-DD HH:MM" at 96, the word in bold at 52, the note in ink2), 12 apart, the entries
    // starting 30 in.
    struct Ev {
      const char* row;
      std::string time, word, note;
      theme::Color wordColor;
    } evs[] = {
        {"ev-0", LocalStamp("2026-03-01T10:05:00Z"), "Online", "First time through here", v.p.good},
        {"ev-1", LocalStamp("2026-02-28T22:40:00Z"), "Offline", "", v.p.mute},
    };
    for (const auto& e : evs) {
      SCOPED_TRACE(e.row);
      QWidget* r = blk->findChild<QWidget*>(e.row);
      ASSERT_TRUE(r);
      auto cells = r->findChildren<controls::Text*>(QString(), Qt::FindDirectChildrenOnly);
      ASSERT_EQ(cells.size(), 3);
      EXPECT_EQ(cells[0]->text().toStdString(), e.time);
      EXPECT_EQ(cells[0]->width(), 96);
      EXPECT_EQ(cells[0]->color(), v.p.faint);
      EXPECT_EQ(cells[1]->text().toStdString(), e.word);
      EXPECT_EQ(cells[1]->width(), 52);
      EXPECT_EQ(cells[1]->font().weight(), QFont::Bold);
      EXPECT_EQ(cells[1]->color(), e.wordColor);
      EXPECT_EQ(cells[2]->text().toStdString(), e.note);
      EXPECT_EQ(cells[2]->color(), v.p.ink2);
      EXPECT_EQ(cells[1]->x() - cells[0]->geometry().right() - 1, 12);
      EXPECT_EQ(r->mapTo(blk, QPoint(0, 0)).x(), 30);
    }
    // 6 under the connections button, 3 under the MAC.
    QWidget* see = Find(blk, "its-conns");
    QWidget* mac = Find(blk, "dev-mac");
    ASSERT_TRUE(see && mac);
    EXPECT_EQ(mac->mapTo(blk, QPoint(0, 0)).y() - see->mapTo(blk, QPoint(0, see->height())).y(), 6 + 3);
  }
  Keep(testing::Grab(h, 390, 844), "phone-activity-device-open");
  Click(h, "pdev-192.168.1.20");
  EXPECT_EQ(st.devOpen.Peek(), "");
  Settle();
  EXPECT_FALSE(Find(h, "dev-ev-192.168.1.20"));
  // No device listed and the gateway off: the gateway note, even when a filter hides them.
  app::Snapshot s = Fixture();
  s.Takeover.Gateway = Json{{"wanted", false}};
  ui->setSnapshot(s);
  st.devQ.Set("nothing");
  Settle();
  EXPECT_TRUE(Shows(h, "The gateway is off. Turn it on under Takeover on the Control page, and the devices that go through this one are listed here."));
}

TEST(ActPhoneLists, LogEmptyStates) {
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  ui->act.tab.Set("logs");
  auto v = Page(ui);
  EXPECT_TRUE(Shows(v.host.get(), "No logs yet"));
  auto* exp = Find<QAbstractButton>(v.host.get(), "export");
  ASSERT_TRUE(exp);
  EXPECT_FALSE(exp->isEnabled());  // nothing to export
  st.apply({}, SampleLogs());
  st.logQ.Set("nothing like it");
  Settle();
  EXPECT_TRUE(Shows(v.host.get(), "No matching logs"));
  EXPECT_FALSE(exp->isEnabled());
  st.logQ.Set("");
  Settle();
  EXPECT_TRUE(exp->isEnabled());
}

// The empty connections block: with takeover off and nothing polled it explains and offers to
// turn takeover on under a 17-px title; otherwise it only says, quietly, that nothing matches.
TEST(ActPhoneLists, ConnEmptyBlockSaysWhyInItsOwnLook) {
  struct Case {
    const char* name;
    bool takeover, polled;
    const char* says;
    bool title;
  };
  for (const Case& c : {Case{"off, nothing polled", false, false, "Traffic isn’t going through Zorel", true},
                        Case{"on, nothing polled", true, false, "No matching connections", false},
                        Case{"on, filtered away", true, true, "No matching connections", false},
                        Case{"off, filtered away", false, true, "No matching connections", false}}) {
    SCOPED_TRACE(c.name);
    app::Snapshot s = Fixture();
    s.Takeover.On = c.takeover;
    auto ui = MakeUI(false, "en", 390, 844, s);
    ActivityState& st = Act(*ui);
    if (c.polled) {
      st.apply(Sample(), SampleLogs());
      st.q.Set("nothing-is-called-this");
    }
    auto v = Page(ui);
    QWidget* empty = Find(v.host.get(), "empty");
    ASSERT_TRUE(empty && empty->isVisibleTo(v.host.get()));
    controls::Text* said = nullptr;
    for (auto* w : empty->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<controls::Text*>(w); t && t->isVisibleTo(empty) && t->text() == QString::fromUtf8(c.says))
        said = t;
    ASSERT_NE(said, nullptr) << Texts(empty).join(" | ").toStdString();
    EXPECT_EQ(said->font().pixelSize(), c.title ? 17 : 13);
    EXPECT_EQ(said->font().weight(), c.title ? QFont::Bold : QFont::Normal);
    EXPECT_EQ(said->color(), c.title ? v.p.ink2 : v.p.mute);
    EXPECT_EQ(VisibleIn(empty, "empty-on"), c.title);
    EXPECT_EQ(Shows(empty, "Turn on Takeover, and connections through Zorel show up here."), c.title);
  }
}

// ---- the frame and the dock ----

TEST(ActPhoneFrame, ErrorsPillTabsAndTestButton) {
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());  // two error lines, none seen
  auto v = Page(ui);
  QWidget* h = v.host.get();
  EXPECT_TRUE(VisibleIn(h, "errors"));
  EXPECT_TRUE(Shows(h, "2 errors"));
  EXPECT_TRUE(VisibleIn(h, "test"));
  EXPECT_EQ(controls::RoleOf(Find(h, "act-src")), QAccessible::PageTabList);
  EXPECT_EQ(controls::RoleOf(Find(h, "tab:conns")), QAccessible::PageTab);
  EXPECT_EQ(Find(h, "tab:devices")->accessibleName(), "Devices 2");
  Click(h, "tab:logs");
  EXPECT_EQ(ui->act.tab.Peek(), "logs");
  EXPECT_FALSE(VisibleIn(h, "errors"));
  EXPECT_FALSE(Find(h, "test"));
  Click(h, "tab:devices");
  EXPECT_TRUE(VisibleIn(h, "errors"));
  EXPECT_FALSE(Find(h, "test"));
  st.pop.Set(true);
  Click(h, "tab:devices");  // the current tab: nothing happens
  EXPECT_TRUE(st.pop.Peek());
  Click(h, "tab:conns");
  EXPECT_FALSE(st.pop.Peek());
  // An imported configuration hides the test button.
  app::Snapshot s = Fixture();
  s.Imported = Json::object();
  ui->setSnapshot(s);
  Settle();
  // It fades out, then gives its place up.
  EXPECT_TRUE(testing::WaitUntil([&] { return !VisibleIn(h, "test"); }));
  // The pill opens the log, errors only.
  Click(h, "errors");
  EXPECT_EQ(ui->act.tab.Peek(), "logs");
  EXPECT_EQ(st.level.Peek(), 4);
}

// The dock's test and filter buttons keep their face while pressed (only the live toggle
// shades itself), and the note that the core can't tell apps apart is shown whole however many
// lines it takes on a narrow page.
TEST(ActPhoneFrame, DockButtonsKeepTheirFaceAndTheAppsNoteIsWhole) {
  auto ui = MakeUI();
  Act(*ui).apply(Sample(), SampleLogs());
  auto v = Page(ui, false, 220, 844);
  QWidget* h = v.host.get();
  for (const char* name : {"test", "pfilter"}) {
    SCOPED_TRACE(name);
    auto* b = Find<controls::Button>(h, name);
    ASSERT_TRUE(b);
    theme::Color rest = b->drawnLook().fill();
    QPointF at(5, 5);
    QMouseEvent down(QEvent::MouseButtonPress, at, b->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(b, &down);
    Settle();
    ASSERT_TRUE(b->isDown());
    EXPECT_EQ(b->drawnLook().fill(), rest);
    EXPECT_NE(b->drawnLook().fill(), v.p.hair2);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(-50, -50), b->mapToGlobal(QPointF(-50, -50)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(b, &up);
    Settle();
  }
  Tick t = *ui->tick.Peek();
  t.AppsUnknown = true;
  ui->tick.Set(t);
  Settle();
  auto* note = Find<controls::Text>(h, "apps-unknown");
  ASSERT_TRUE(note);
  ASSERT_TRUE(note->isVisibleTo(h));
  EXPECT_FALSE(note->elided());
  EXPECT_GT(note->height(), 3 * QFontMetrics(note->font()).lineSpacing());  // more than 3 lines at 188 px
}

// A skin with a label face keeps it on the tabs as they change: only the weight follows the
// current tab. The search bar keeps its 6-px right padding while the clear button is hidden.
TEST(ActPhoneFrame, TabsKeepTheLabelFaceAndTheSearchBarItsPadding) {
  auto ui = MakeUI(false, "en");
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  auto v = Build(ui, false, 390, 844, [](UI& u, const theme::Pal& p, QWidget* parent) {
    theme::Pal pl = p;
    pl.label = "jost";
    return actPhonePage(u, pl, parent);
  });
  QWidget* h = v.host.get();
  const QString label = controls::FaceFamilies("jost").value(0);
  auto word = [h](const char* tab) -> controls::Text* {
    QWidget* b = Find(h, tab);
    if (!b) return nullptr;
    for (auto* w : b->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<controls::Text*>(w); t && t->text().compare(b->accessibleName(), Qt::CaseInsensitive) == 0)
        return t;
    return nullptr;
  };
  for (const char* go : {"tab:logs", "tab:conns"}) {
    Click(h, go);
    for (const char* tab : {"tab:conns", "tab:logs", "tab:devices"}) {
      auto* t = word(tab);
      ASSERT_TRUE(t) << tab;
      EXPECT_EQ(t->font().families().value(0), label) << go << " " << tab;
      EXPECT_EQ(t->font().weight(), std::string(tab) == go ? QFont::Bold : QFont::Medium) << go << " " << tab;
    }
  }
  auto* bar = Find(h, "pbar");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->layout()->contentsMargins(), QMargins(12, 0, 6, 0));
  st.q.Set("github");
  Settle();
  EXPECT_TRUE(VisibleIn(h, "pq-x"));
  EXPECT_EQ(bar->layout()->contentsMargins(), QMargins(12, 0, 0, 0));
  st.q.Set("");
  Settle();
  EXPECT_EQ(bar->layout()->contentsMargins(), QMargins(12, 0, 6, 0));
}

// The current tab's underline covers the head's hairline by its last pixel row: the rule shows
// the accent under the current tab only, and follows the tab.
TEST(ActPhoneFrame, TheCurrentTabsUnderlineCoversTheRule) {
  auto ui = MakeUI(false, "en");
  Act(*ui).apply(Sample(), SampleLogs());
  theme::Pal pal;
  auto v = Build(ui, false, 390, 844, [&pal](UI& u, const theme::Pal& p, QWidget* parent) {
    pal = p;
    return actPhonePage(u, p, parent);
  });
  QWidget* h = v.host.get();
  QWidget* rule = Find(h, "tab-rule");
  ASSERT_TRUE(rule);
  auto accentUnder = [&](const char* tab) {
    QWidget* b = Find(h, tab);
    QWidget* under = b ? b->findChild<QWidget*>("tab-under") : nullptr;
    if (!under) return false;
    EXPECT_EQ(under->height(), 2) << "two rows in the tab, the third over the rule";
    int mid = under->mapTo(h, QPoint(under->width() / 2, 0)).x() - rule->mapTo(h, QPoint(0, 0)).x();
    QImage img = rule->grab().toImage();
    return img.pixelColor(mid * img.width() / std::max(1, rule->width()), 0) == controls::Q(pal.accentLine);
  };
  for (const char* go : {"tab:logs", "tab:conns", "tab:devices"}) {
    Click(h, go);
    for (const char* tab : {"tab:conns", "tab:logs", "tab:devices"})
      EXPECT_EQ(accentUnder(tab), std::string(tab) == go) << go << " " << tab;
  }
}

// On a skin that picks with brackets the current tab wears the marks, and they follow the tab.
TEST(ActPhoneFrame, BracketSkinsMarkTheCurrentTab) {
  auto ui = MakeUI(false, "en");
  Act(*ui).apply(Sample(), SampleLogs());
  auto v = Build(ui, false, 390, 844, [](UI& u, const theme::Pal& p, QWidget* parent) {
    theme::Pal pb = p;
    pb.pick = "bracket";
    return actPhonePage(u, pb, parent);
  });
  QWidget* h = v.host.get();
  // Whether the tab's pick mark paints anything.
  auto marked = [h](const char* tab) {
    QWidget* b = Find(h, tab);
    QWidget* mark = b ? b->findChild<QWidget*>("pick-mark") : nullptr;
    if (!mark) return false;
    QImage img = mark->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); y++)
      for (int x = 0; x < img.width(); x++)
        if (qAlpha(img.pixel(x, y)) > 0) return true;
    return false;
  };
  for (const char* go : {"tab:logs", "tab:conns"}) {
    Click(h, go);
    for (const char* tab : {"tab:conns", "tab:logs", "tab:devices"})
      EXPECT_EQ(marked(tab), std::string(tab) == go) << go << " " << tab;
  }
}

TEST(ActPhoneFrame, SearchCancelKeepsTheQueryAndTheQueryAloneShowsNoChips) {
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  st.q.Set("github");
  auto v = Page(ui);
  QWidget* h = v.host.get();
  EXPECT_FALSE(VisibleIn(h, "pchips"));
  auto* n = Find<controls::Text>(h, "pfilter-n");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->text(), "1");
  EXPECT_TRUE(n->isVisibleTo(h));
  QWidget* bar = Find(h, "pbar");
  ASSERT_TRUE(bar);
  const int barBefore = bar->width();
  QWidget* filterBtn = Find(h, "pfilter");
  const int filterMin = filterBtn->minimumWidth();
  ASSERT_GT(filterMin, 0);
  st.searching.Set(true);
  Settle();
  EXPECT_TRUE(VisibleIn(h, "pq-cancel"));
  // The dock's buttons fade (200 ms): the filter button leaves to opacity 0, then hides; its
  // width closes with the fade, so the search bar widens with it, not at the end.
  auto* fade = dynamic_cast<QGraphicsOpacityEffect*>(filterBtn->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_TRUE(fade->isEnabled());
  EXPECT_LT(filterBtn->maximumWidth(), QWIDGETSIZE_MAX);
  EXPECT_TRUE(testing::WaitUntil([&] { return !VisibleIn(h, "pfilter"); }));
  EXPECT_LE(fade->opacity(), 0.0);
  Settle();
  EXPECT_GT(bar->width(), barBefore);
  EXPECT_EQ(filterBtn->maximumWidth(), QWIDGETSIZE_MAX);  // whole again for its next showing
  EXPECT_EQ(filterBtn->minimumWidth(), filterMin);
  int gen = st.qGen.Peek();
  auto* cancel = Find<QAbstractButton>(h, "pq-cancel");
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(cancel, &press);
  Settle();
  EXPECT_FALSE(st.searching.Peek());
  EXPECT_EQ(st.qGen.Peek(), gen + 1);
  EXPECT_EQ(st.q.Peek(), "github");
  EXPECT_TRUE(VisibleIn(h, "pfilter"));
  Click(h, "pq-x");
  EXPECT_EQ(st.q.Peek(), "");
  // The filter button opens the sheet without naming a dimension.
  st.popField.Set("app");
  Click(h, "pfilter");
  EXPECT_TRUE(st.pop.Peek());
  EXPECT_EQ(st.popField.Peek(), "");
}

// The dock's search is the activity screen's filter input in its narrow form: keyed with its
// generation, 15 px, "Search", no least width; typing a field word offers that field's values,
// a value becomes a condition, Backspace in the empty input takes the last condition away and
// Escape empties the words.
TEST(ActPhoneFrame, TheDocksSearchSuggestsFieldsAndValues) {
  // The dock's buttons give the search bar their room at once.
  struct Still {
    bool was = kit::Still();
    Still() { kit::SetStill(true); }
    ~Still() { kit::SetStill(was); }
  } still;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    auto ui = MakeUI(dark);
    ActivityState& st = Act(*ui);
    st.apply(Sample(), SampleLogs());
    auto v = Page(ui, dark);
    QWidget* h = v.host.get();
    auto* input = dynamic_cast<controls::ComboField*>(Find(h, ("fq" + std::to_string(st.qGen.Peek())).c_str()));
    ASSERT_TRUE(input);
    EXPECT_EQ(input->font().pixelSize(), 15);
    EXPECT_EQ(input->placeholderText(), "Search");
    EXPECT_EQ(input->minimumWidth(), 0);
    h->activateWindow();
    QApplication::setActiveWindow(h);
    input->setFocus();
    Settle();
    EXPECT_TRUE(st.searching.Peek());
    input->setText("app:");
    Q_EMIT input->textEdited(input->text());
    Settle();
    std::vector<std::string> values;
    for (const auto& sug : input->shown())
      if (sug.detail.rfind("v:app", 0) == 0) values.push_back(sug.label);
    EXPECT_NE(std::find(values.begin(), values.end(), "curl"), values.end());
    EXPECT_NE(std::find(values.begin(), values.end(), "firefox"), values.end());
    EXPECT_TRUE(input->suggesting());
    // The list reaches the search bar's right edge, past the narrow input.
    QWidget* bar = Find(h, "pbar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(input->minPopupWidth, bar->width() - input->mapTo(bar, QPoint(0, 0)).x());
    EXPECT_GT(input->minPopupWidth, 250);
    if (input->suggesting())
      Keep(testing::Grab(input->popup(), input->popup()->width(), input->popup()->height()),
           std::string("phone-activity-suggestions-") + (dark ? "dark" : "light"));
    int curl = -1;
    for (size_t i = 0; i < input->shown().size(); ++i)
      if (input->shown()[i].label == "curl") curl = static_cast<int>(i);
    ASSERT_GE(curl, 0);
    input->pick(curl);
    Settle();
    ASSERT_EQ(st.conds.Peek().size(), 1u);
    EXPECT_EQ(st.conds.Peek()[0], (activity::Cond{"app", false, {"curl"}}));
    EXPECT_EQ(st.q.Peek(), "");
    EXPECT_TRUE(VisibleIn(h, "pchips"));
    Keep(RenderWidget(h, 390, 844), std::string("phone-activity-dock-chip-") + (dark ? "dark" : "light"));
    EXPECT_EQ(input->placeholderText(), "Search") << "a condition leaves the dock's one word";
    // A second condition, then Backspace in the empty input takes them away from the last.
    st.conds.Set({st.conds.Peek()[0], activity::Cond{"route", false, {"g1"}}});
    Settle();
    QKeyEvent bs(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(input, &bs);
    Settle();
    ASSERT_EQ(st.conds.Peek().size(), 1u);
    EXPECT_EQ(st.conds.Peek()[0].Field, "app");
    // With words, Backspace edits them and Escape empties them.
    input->setText("gith");
    Q_EMIT input->textEdited(input->text());
    Settle();
    QApplication::sendEvent(input, &bs);
    Settle();
    EXPECT_EQ(st.conds.Peek().size(), 1u);
    EXPECT_EQ(st.q.Peek(), "git");
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(input, &esc);
    Settle();
    EXPECT_EQ(st.q.Peek(), "");
    EXPECT_FALSE(input->suggesting());
  }
}

TEST(ActPhoneFrame, BreathingDotTicksOnlyWhileShownAndMoving) {
  StillOff moving;
  auto ui = MakeUI();
  app::Snapshot s = Fixture();
  auto set = settings::Defaults();
  set.SkinStill = false;
  s.Settings = set;
  ui->setSnapshot(s);
  auto v = Page(ui);
  auto* dot = Find<BreathingDot>(v.host.get(), "breath");
  ASSERT_TRUE(dot);
  EXPECT_EQ(controls::A11yOf(dot), controls::A11y::Hidden);  // the toggle's name says it
  EXPECT_TRUE(dot->ticking());
  v.host->hide();
  EXPECT_FALSE(dot->ticking());
  v.host->show();
  Settle();
  EXPECT_TRUE(dot->ticking());
  kit::SetStill(true);
  ASSERT_TRUE(testing::WaitUntil([&] { return !dot->ticking(); }, std::chrono::milliseconds(500)));
  kit::SetStill(false);
  // The skin's still setting stops it too.
  set.SkinStill = true;
  s.Settings = set;
  ui->setSnapshot(s);
  ASSERT_TRUE(testing::WaitUntil([&] { return !dot->ticking(); }, std::chrono::milliseconds(500)));
  // Paused: no dot at all.
  Act(*ui).paused.Set(true);
  Settle();
  EXPECT_FALSE(Find<BreathingDot>(v.host.get(), "breath"));
  EXPECT_TRUE(Shows(v.host.get(), "Paused"));
}

// The live toggle shrinks to 0.96 while pressed and back on release, drawn by the dock fade's
// own effect (one effect on the button); its width goes from "Live" to "Paused" and back over
// 150 ms instead of jumping.
TEST(ActPhoneFrame, TheLiveToggleScalesWhilePressedAndBlendsItsWidth) {
  StillOff moving;
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  auto v = Page(ui);
  auto* b = Find<QAbstractButton>(v.host.get(), "pause");
  ASSERT_TRUE(b);
  auto* fx = qobject_cast<QGraphicsOpacityEffect*>(b->graphicsEffect());
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->objectName(), "dock-fade") << "the fade's effect, not a second one";
  EXPECT_FALSE(fx->isEnabled()) << "at rest the button is drawn directly";
  auto scale = [fx] { return fx->property("scale").isValid() ? fx->property("scale").toDouble() : 1.0; };
  const int liveW = b->width();
  ASSERT_EQ(liveW, b->layout()->sizeHint().width());

  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(b, &press);
  Settle();
  EXPECT_TRUE(testing::WaitUntil([&] { return std::abs(scale() - 0.96) < 1e-9; }, std::chrono::milliseconds(1000)));
  EXPECT_TRUE(fx->isEnabled());
  EXPECT_DOUBLE_EQ(fx->opacity(), 1.0);
  EXPECT_FALSE(st.paused.Peek());

  // The width, frame by frame, from the face it had to the new face's.
  struct Run {
    std::vector<int> seen;
    int to = -1;
  };
  auto follow = [&] {
    Run r;
    testing::WaitUntil(
        [&] {
          r.seen.push_back(b->width());
          r.to = b->layout()->sizeHint().width();
          size_t n = r.seen.size();
          return n > 3 && r.seen[n - 1] == r.to && r.seen[n - 2] == r.to;
        },
        std::chrono::milliseconds(1500));
    return r;
  };
  auto check = [](const Run& r, int from, const char* what) {
    ASSERT_FALSE(r.seen.empty());
    EXPECT_EQ(r.seen.back(), r.to) << what;
    EXPECT_NE(r.to, from) << what;
    int between = 0;
    for (int w : r.seen) between += (w - from) * (w - r.to) < 0;
    EXPECT_GT(between, 0) << what << ": the width jumped";
    EXPECT_NE(r.seen.front(), r.to) << what << ": the new width at once";
    for (size_t i = 1; i < r.seen.size(); ++i)
      EXPECT_GE((r.seen[i] - r.seen[i - 1]) * (r.to - from), 0) << what << " at frame " << i;
  };

  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(b, &release);  // a click: paused now
  kit::Flush();
  ASSERT_TRUE(st.paused.Peek());
  Run toPaused = follow();
  check(toPaused, liveW, "to Paused");
  EXPECT_TRUE(testing::WaitUntil([&] { return scale() == 1.0 && !fx->isEnabled(); }, std::chrono::milliseconds(1000)));

  b->click();
  kit::Flush();
  ASSERT_FALSE(st.paused.Peek());
  Run toLive = follow();
  check(toLive, toPaused.to, "to Live");
  EXPECT_EQ(toLive.to, liveW);

  // Under the still flag the width is the face's at once.
  kit::SetStill(true);
  b->click();
  Settle();
  EXPECT_EQ(b->width(), toPaused.to);
  kit::SetStill(false);
}

// The connections' result head is the desktop's, ending in the sort mark and wrapping: the
// count as a number and its unit, "Showing" while words or conditions narrow the list (blanks
// typed do not), the close button's word by the filter and the status, and, armed, the danger
// frame 28 high asking for a second click.
TEST(ActPhoneFrame, TheResultHeadIsTheDesktopsWrapped) {
  for (bool dark : {false, true})
    for (bool zh : {false, true}) {
      auto ui = MakeUI(dark, Lang(zh));
      ActivityState& st = Act(*ui);
      st.apply(Sample(), SampleLogs());
      auto v = Page(ui, dark);
      QWidget* h = v.host.get();
      QWidget* head = Find(h, "result");
      ASSERT_TRUE(head);
      EXPECT_TRUE(Find(head, "sortmark")) << "the sort mark ends the head";
      {
        // Its 44-px target reaches 8 above and below its place: the line keeps the 28 of its
        // row (and 10 below), the mark centred on it.
        QWidget* mark = Find(head, "sortmark");
        EXPECT_EQ(mark->height(), 44);
        EXPECT_EQ(head->height(), 28 + 10);
        EXPECT_EQ(mark->y(), -8);
      }
      struct Case {
        const char* what;
        const char* q;
        activity::Conds conds;
        int status;
        bool showing;
        const char* number;
        const char* en;
        const char* zh;
      };
      for (const Case& c : {Case{"nothing", "", {}, 0, false, "4", "Close all", "全部断开"},
                            Case{"blanks", "   ", {}, 0, false, "4", "Close all", "全部断开"},
                            Case{"a condition", "", {Cond{"app", false, {"curl"}}}, 0, true, "1", "Close these 1", "断开这 1 个"},
                            Case{"words", "curl", {}, 0, true, "1", "Close these 1", "断开这 1 个"},
                            Case{"every status", "", {}, 4, false, "7", "Close the 4 active", "断开其中 4 个活跃"}}) {
        st.q.Set(c.q);
        st.conds.Set(c.conds);
        st.status.Set(c.status);
        Settle();
        QWidget* count = Find(head, "count");
        ASSERT_TRUE(count) << c.what;
        EXPECT_EQ(Find(count, "showing")->isVisibleTo(h), c.showing) << c.what;
        EXPECT_EQ(Find<controls::Text>(count, "count-number")->text().toStdString(), c.number) << c.what;
        auto* close = Find<QAbstractButton>(head, "closeall");
        ASSERT_TRUE(close) << c.what;
        EXPECT_EQ(close->accessibleName().toStdString(), zh ? c.zh : c.en) << c.what;
      }
      // Long words wrap the head onto a second line; nothing is cut.
      st.q.Set("");
      st.status.Set(4);
      st.conds.Set({Cond{"app", false, {"curl"}}});
      Settle();
      QWidget* items = Find(head, "result-items");
      ASSERT_TRUE(items);
      EXPECT_GT(items->height(), 60) << "two lines";
      EXPECT_TRUE(testing::CutShort(h).isEmpty()) << testing::CutShort(h).join(", ").toStdString();
      Keep(testing::Grab(h, 390, 844), "phone-activity-result-wrapped-" + std::string(dark ? "dark-" : "light-") + Lang(zh));
      // Armed: the danger frame, 28 high, asking for a second click.
      Click(head, "closeall");
      auto* armed = dynamic_cast<controls::Button*>(Find<QAbstractButton>(head, "closeall"));
      ASSERT_TRUE(armed);
      EXPECT_EQ(armed->accessibleName().toStdString(), zh ? "确认断开 1 个？" : "Close 1? Click again");
      EXPECT_EQ(armed->rest.fill(), v.p.card);
      EXPECT_EQ(armed->rest.border(), v.p.hair);
      EXPECT_EQ(armed->height(), 28);
      Keep(testing::Grab(h, 390, 844), "phone-activity-closeall-armed-" + std::string(dark ? "dark-" : "light-") + Lang(zh));
      Click(head, "closeall");
      int active = 0;
      for (const auto& c : *st.conns.Peek()) active += c.c.Status == "active";
      EXPECT_EQ(active, 3) << "the shown active row, curl's, closed";
      st.arm(false);
    }
  i18n::Set("en");
}

TEST(ActPhoneFrame, TheActivityScreenShowsThisFormWhileNarrow) {
  actPhoneRegister();
  auto build = UI::partBuilder("phone:activity");
  ASSERT_TRUE(build);
  auto ui = MakeUI();
  ui->page.Set("activity");
  auto v = Build(ui, false, 390, 844, [&](UI& u, const theme::Pal& p, QWidget* parent) { return build(u, p, parent); });
  EXPECT_TRUE(Find(v.host.get(), "act-phone"));
  EXPECT_TRUE(Act(*ui).phone);
  ui->winW.Set(900);
  Settle();
  EXPECT_FALSE(Find(v.host.get(), "act-phone"));
  EXPECT_FALSE(Act(*ui).phone);
  EXPECT_TRUE(Find(v.host.get(), "act-head"));
  // The page going closes what it opened.
  ui->winW.Set(390);
  Settle();
  Act(*ui).pop.Set(true);
  Act(*ui).open.Set("x");
  ui->winW.Set(900);
  Settle();
  EXPECT_FALSE(Act(*ui).pop.Peek());
  EXPECT_EQ(Act(*ui).open.Peek(), "");
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

struct StillOn {
  StillOn() { kit::SetStill(true); }
  ~StillOn() { kit::SetStill(false); }
};

// The sheets over the page, as they open: the connection, the filter in "All but these" and
// the log line, with long CJK and right-to-left names.
TEST(ActPhoneSheets, RenderOverThePage) {
  StillOn still;
  for (bool dark : {false, true})
    for (bool zh : {false, true}) {
      std::string tag = std::string(dark ? "dark-" : "light-") + Lang(zh);
      auto ui = MakeUI(dark, Lang(zh));
      ActivityState& st = Act(*ui);
      st.apply(Sample(), SampleLogs());
      st.status.Set(4);
      auto v = Page(ui, dark);
      QWidget* h = v.host.get();
      st.open.Set("2");
      Settle();
      ASSERT_TRUE(st.connSheet.Peek());
      EXPECT_TRUE(VisibleIn(h, "conn-body"));
      Keep(testing::Grab(h, 390, 844), "phone-activity-sheet-conn-" + tag);
      st.connSheet.Set(false);
      Settle();
      ui->act.tab.Set("logs");
      st.logConds.Set({Cond{"app", true, {"curl", "微信开发者工具（测试版）长长的名字"}}});
      st.popField.Set("app");
      st.pop.Set(true);
      Settle();
      ASSERT_TRUE(Find(h, "pf"));
      EXPECT_TRUE(VisibleIn(h, "pf-done"));
      Keep(testing::Grab(h, 390, 844), "phone-activity-sheet-filter-" + tag);
      st.pop.Set(false);
      Settle();
      st.logOpen.Set(5);
      Settle();
      ASSERT_TRUE(st.logSheet.Peek());
      EXPECT_TRUE(VisibleIn(h, "raw"));
      Keep(testing::Grab(h, 390, 844), "phone-activity-sheet-log-" + tag);
    }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui

#include <QClipboard>
#include <QGuiApplication>

namespace zorel::ui {
namespace {

// A log row belongs to its line: when the log rolls (its oldest line dropped, a new one
// appended) the lines that stay keep their rows, and the new line gets a row of its own, not
// the dropped line's.
TEST(ActPhoneLogs, ARowBelongsToItsLineWhenTheLogRolls) {
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  ui->act.tab.Set("logs");
  auto v = Page(ui);
  auto* list = Find<controls::VirtualList>(v.host.get(), "plogs");
  ASSERT_TRUE(list);
  QPointer<QWidget> first = list->rowWidget("1");
  QPointer<QWidget> fourth = list->rowWidget("4");
  ASSERT_TRUE(first && fourth);
  EXPECT_EQ(fourth->objectName(), "4");
  Logs rolled = SampleLogs();
  rolled.erase(rolled.begin());
  rolled.push_back({7, rolled.back().Time, "info", "[TCP] a new line"});
  st.apply(Sample(), rolled);
  Settle();
  QWidget* seventh = list->rowWidget("7");
  ASSERT_TRUE(seventh);
  EXPECT_TRUE(first.isNull() || seventh != first.data()) << "the dropped line's row went to the new line";
  EXPECT_EQ(seventh->objectName(), "7");
  EXPECT_EQ(seventh->accessibleName(), "[TCP] a new line");
  EXPECT_EQ(list->rowWidget("4"), fourth.data());
}

TEST(ActPhoneSheets, LogLineCopiesTheRawTextAndTabsCloseTheirSheets) {
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  ui->act.tab.Set("logs");
  auto v = Page(ui);
  QWidget* h = v.host.get();
  auto* list = Find<controls::VirtualList>(h, "plogs");
  ASSERT_TRUE(list);
  QWidget* row = list->rowWidget("4");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->accessibleName(), "[DNS] cache hit example.com");
  static_cast<QAbstractButton*>(row)->click();
  Settle();
  EXPECT_EQ(st.logOpen.Peek(), 4u);
  EXPECT_TRUE(st.logSheet.Peek());
  auto body = Build(ui, false, 390, 400, [](UI& u, const theme::Pal& p, QWidget* parent) { return actPhoneLogBody(u, p, parent); });
  Click(body.host.get(), "copy");
  auto* cb = QGuiApplication::clipboard();
  ASSERT_TRUE(cb);
  EXPECT_EQ(cb->text(), "[DNS] cache hit example.com");  // with its prefix
  // The raw text's lines stand 1.5 of its size apart: as high as the sheet measured it, not
  // shorter (the sheet would rest taller than what it shows).
  {
    QWidget* raw = body.host->findChild<QWidget*>("raw");
    ASSERT_TRUE(raw);
    theme::Pal mono = phoneact::MonoPal(body.p);
    float want = phoneTextH(mono, "[DNS] cache hit example.com", 0, 13, 1.5, raw->width());
    EXPECT_NEAR(raw->height(), want, 1.5);
    EXPECT_NEAR(raw->heightForWidth(120), phoneTextH(mono, "[DNS] cache hit example.com", 0, 13, 1.5, 120), 1.5)
        << "wrapped at a narrow width";
  }
  // The row's message: lines 1.4 of its size apart.
  {
    auto* msg = dynamic_cast<controls::Text*>(row->findChild<QWidget*>("msg"));
    ASSERT_TRUE(msg);
    double px = controls::FontPx(controls::MakeFont(phoneact::MonoPal(v.p), {13, 400}));
    EXPECT_NEAR(msg->heightForWidth(msg->width()), px * 1.4, 1.0);
  }
  // The devices tab closes the log sheet and forgets the line.
  ui->act.tab.Set("devices");
  Settle();
  EXPECT_EQ(st.logOpen.Peek(), 0u);
  EXPECT_FALSE(st.logSheet.Peek());
  // The sheet dismissed by the user clears the open line.
  ui->act.tab.Set("logs");
  st.logOpen.Set(2);
  Settle();
  EXPECT_TRUE(st.logSheet.Peek());
  st.logSheet.Set(false);
  Settle();
  EXPECT_EQ(st.logOpen.Peek(), 0u);
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// The activity tab of the phone shell polls through the activity screen: one poll, which
// stops when another page is shown.
TEST(ActPhoneFrame, PollsAsTheDesktopDoesAndStopsOffThePage) {
  actPhoneRegister();
  auto fetches = std::make_shared<std::atomic<int>>(0);
  auto a = std::make_shared<Actions>();
  a->connections = [fetches] {
    ++*fetches;
    return Sample();
  };
  a->logs = [](uint64_t) { return activity::Logs{}; };
  auto ui = UI::newUI(a);
  ui->setSnapshot(Fixture());
  ui->winW.Set(390);
  ui->page.Set("activity");
  auto build = UI::partBuilder("phone:activity");
  ASSERT_TRUE(build);
  auto v = Build(ui, false, 390, 844, [&](UI& u, const theme::Pal& p, QWidget* parent) { return build(u, p, parent); });
  ui->setWindow(v.host.get());
  Act(*ui).winActive.Set(true);
  ASSERT_TRUE(testing::WaitUntil([&] { return Act(*ui).conns.Peek()->size() == Sample().size(); }));
  EXPECT_TRUE(Find(v.host.get(), "act-phone"));
  EXPECT_TRUE(Act(*ui).polling);
  ui->page.Set("home");
  ASSERT_TRUE(testing::WaitUntil([&] { return !Act(*ui).polling; }, std::chrono::seconds(3)));
  int after = fetches->load();
  testing::WaitUntil([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_EQ(fetches->load(), after);
  ui->setWindow(nullptr);
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// Each device row says the device's own route: "→" and the group for one sent through a
// group, "Left out" for one left out of the gateway, nothing for one following the rules.
TEST(ActPhoneLists, DeviceRowsCarryTheirRouteTag) {
  auto ui = MakeUI();
  ui->act.tab.Set("devices");
  auto v = Page(ui);
  QWidget* h = v.host.get();
  struct Case {
    const char* row;
    const char* tag;  // empty: none
  } cases[] = {{"pdev-192.168.1.20", ""}, {"pdev-192.168.1.21", "→ AI"}, {"pdev-aa:bb:cc:00:00:03", "Left out"}};
  for (const auto& c : cases) {
    QWidget* row = Find(h, c.row);
    ASSERT_TRUE(row) << c.row;
    if (*c.tag) {
      EXPECT_TRUE(Shows(row, QString::fromUtf8(c.tag))) << c.row << ": " << Texts(row).join(" | ").toStdString();
    } else {
      EXPECT_FALSE(Shows(row, "→")) << c.row;
      EXPECT_FALSE(Shows(row, "Left out")) << c.row;
    }
  }
}

// The address-test sheet holds the tester the routes screen lends, and hides it while an
// imported configuration routes; the connection sheet's values can be selected.
TEST(ActPhoneSheets, TheTestSheetHoldsTheTesterAndValuesAreSelectable) {
  StillOn still;
  UI::registerPart("addressTester", [](UI&, const theme::Pal&, QWidget* parent) -> QWidget* {
    auto* w = new QLabel("tester", parent);
    w->setObjectName("tester-stub");
    return w;
  });
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  auto v = Page(ui);
  QWidget* h = v.host.get();
  st.testSheet.Set(true);
  Settle();
  QWidget* body = Find(h, "test-body");
  ASSERT_TRUE(body);
  QWidget* tester = body->findChild<QWidget*>("tester-stub");
  ASSERT_TRUE(tester);
  EXPECT_TRUE(tester->isVisibleTo(body));
  app::Snapshot s = *ui->snap.Peek();
  s.Imported = Json{{"name", "imported.yaml"}};
  ui->setSnapshot(s);
  Settle();
  EXPECT_FALSE(tester->isVisibleTo(body)) << "an imported configuration's routes are not Zorel's to test";
  st.testSheet.Set(false);
  Settle();
  // The connection sheet: monospaced values, larger than the desktop's, that can be selected.
  st.phone = true;
  st.open.Set("1");
  auto sheet = Build(ui, false, 390, 600, [](UI& u, const theme::Pal& p, QWidget* parent) { return actPhoneConnBody(u, p, parent); });
  auto values = sheet.host->findChild<QWidget*>("facts")->findChildren<QLabel*>();
  ASSERT_FALSE(values.empty());
  for (QLabel* l : values) {
    EXPECT_TRUE(l->textInteractionFlags() & Qt::TextSelectableByMouse) << l->text().toStdString();
    EXPECT_DOUBLE_EQ(controls::FontPx(l->font()), 12.5);
  }
}

// Japanese in both looks: the connections tab with its long Chinese names and the open
// connection's sheet keep every text inside its place.
TEST(ActPhoneSheets, JapaneseWithLongChineseNamesInBothLooks) {
  StillOn still;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    auto ui = MakeUI(dark, "ja");
    ActivityState& st = Act(*ui);
    st.apply(Sample(), SampleLogs());
    st.status.Set(4);
    auto v = Page(ui, dark);
    QWidget* h = v.host.get();
    Keep(testing::Grab(h, 390, 844), std::string("phone-activity-conns-ja-") + (dark ? "dark" : "light"));
    st.open.Set("2");
    Settle();
    ASSERT_TRUE(st.connSheet.Peek());
    Keep(testing::Grab(h, 390, 844), std::string("phone-activity-sheet-conn-ja-") + (dark ? "dark" : "light"));
    QWidget* body = Find(h, "conn-body");
    ASSERT_TRUE(body);
    EXPECT_TRUE(testing::CutShort(body).isEmpty()) << testing::CutShort(body).join(", ").toStdString();
  }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui
