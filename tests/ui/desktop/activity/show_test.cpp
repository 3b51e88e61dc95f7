/*
 * Dirties one UI's activity state, calls showConnsOf and then showAllConns on it, and checks that
 * each leaves the connections tab with no open row, search text or popover, differing only in the
 * conditions left behind.
 */
#include "ui/desktop/activity/show.h"

#include <gtest/gtest.h>

#include "ui/desktop/activity/model.h"
#include "ui/desktop/activity/state.h"

namespace zorel::ui {
namespace {

TEST(ActivityShow, ConnsOfOneValueAndAll) {
  auto ui = UI::newUI(nullptr);
  // Held by reference: the checks below see what the calls change only because Act yields the same
  // state for this UI.
  ActivityState& st = Act(*ui);
  // Whatever the screen was left showing.
  ui->act.tab.Set("logs");
  st.open.Set("c1");
  st.q.Set("old words");
  st.status.Set(1);
  st.conds.Set({activity::Cond{"host", true, {"a.com", "b.com"}}});
  // A chip's popover marked open: left so, the chip made here would open it unasked.
  st.pop.Set(true);
  st.popPill.Set(true);
  st.popField.Set("app");

  showConnsOf(*ui, "app", "<b>x</b>");
  EXPECT_FALSE(st.pop.Peek());
  EXPECT_EQ(ui->act.tab.Peek(), "conns");
  EXPECT_EQ(st.open.Peek(), "");
  EXPECT_EQ(st.q.Peek(), "");
  EXPECT_EQ(activity::statusWord(st.status.Peek()), "all");
  // Exactly one condition means the host one was replaced, not added to; ASSERT stops before index
  // 0 is read from an empty list.
  ASSERT_EQ(st.conds.Peek().size(), 1u);
  EXPECT_EQ(st.conds.Peek()[0], (activity::Cond{"app", false, {"<b>x</b>"}}));

  // The app condition from the first call is deliberately still set, so the empty check below
  // proves showAllConns drops it.
  ui->act.tab.Set("logs");
  st.open.Set("c2");
  st.q.Set("more words");
  st.pop.Set(true);
  showAllConns(*ui);
  EXPECT_EQ(ui->act.tab.Peek(), "conns");
  EXPECT_EQ(st.open.Peek(), "");
  EXPECT_EQ(st.q.Peek(), "");
  EXPECT_FALSE(st.pop.Peek());
  EXPECT_TRUE(st.conds.Peek().empty());
  EXPECT_EQ(activity::statusWord(st.status.Peek()), "all");
}

}  // namespace
}  // namespace zorel::ui
