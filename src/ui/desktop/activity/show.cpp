#include "ui/desktop/activity/show.h"

#include "ui/desktop/activity/state.h"

namespace zorel::ui {

namespace {
constexpr int kAll = 4;  // the status segment that lists every connection

void Show(UI& ui, activity::Conds conds) {
  ActivityState& st = Act(ui);
  ui.act.tab.Set("conns");
  st.open.Set("");
  st.conds.Set(std::move(conds));
  st.q.Set("");
  st.status.Set(kAll);
}
}  // namespace

void showConnsOf(UI& ui, const std::string& field, const std::string& value) {
  Show(ui, {activity::Cond{field, false, {value}}});
}

void showAllConns(UI& ui) { Show(ui, {}); }

}  // namespace zorel::ui
