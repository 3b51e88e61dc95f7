// Unapplied node drafts: a group's node choices (regions, sources, node list, backup order, the
// switch to a backup order) collect here, are shown as if in force, follow the saved policy
// where the user did not change them, and are applied or discarded as a whole.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "routes/model.h"
#include "settings/settings.h"

namespace zorel::ui {

class UI;

struct PolicyDraft {
  routes::Policy base;  // the saved policy when the draft was last edited
  routes::Policy cur;   // the policy as the user wants it
};
using Drafts = std::map<std::string, std::shared_ptr<const PolicyDraft>>;

namespace drafts {

bool sameSet(const std::vector<std::string>& a, const std::vector<std::string>& b);
bool draftsMode(const routes::Policy& base, const routes::Policy& cur);
// The draft rebased onto a saved policy: the parts the draft changed win.
routes::Policy draftOnto(const routes::Policy& saved, const routes::Policy& base, const routes::Policy& cur);
// a and b agree in every part a draft can change.
bool draftSame(const routes::Policy& a, const routes::Policy& b);
routes::Policy savedPolicy(const settings::Settings& s, const std::string& id);
bool stale(const settings::Settings& s, const std::string& id, const PolicyDraft& d);
// The drafts with one group's set (or removed) and every stale one dropped.
Drafts withDraft(const Drafts& all, const settings::Settings& s, const std::string& id,
                 std::shared_ptr<const PolicyDraft> d);
// The two reverts.
void revertMode(routes::Policy& cur, const routes::Policy& base);
void revertScope(routes::Policy& cur, const routes::Policy& base);

}  // namespace drafts

// ---- on the window's loop ----
// The group's live draft (none when absent or stale); tracked.
std::shared_ptr<const PolicyDraft> draftOf(UI& ui, const std::string& id);
bool drafted(UI& ui, const std::string& id);
// The group's shown policy: the saved one with its draft applied; tracked.
routes::Policy shownPolicy(UI& ui, const std::string& id);
void setDraft(UI& ui, const std::string& id, std::shared_ptr<const PolicyDraft> d);
void draftPolicy(UI& ui, const std::string& id, const std::function<void(routes::Policy&)>& edit);
void undraft(UI& ui, const std::string& id, const std::function<void(routes::Policy&, const routes::Policy&)>& revert);
void discardDraft(UI& ui, const std::string& id);
// Saves the draft; a refused save puts it back (unless a new draft was begun meanwhile).
void applyDraft(UI& ui, const std::string& id);

// ---- strategy setters ----
std::string modeName(const std::string& mode);
void setStrategy(UI& ui, const std::string& id, const std::string& mode);
void setExitDirect(UI& ui, const std::string& id, bool on);
void setFollow(UI& ui, const std::string& id);

}  // namespace zorel::ui

namespace zorel::ui {

struct PolicyKind {
  std::string id, label;
  bool operator==(const PolicyKind&) const = default;
};
namespace strategy {
// The kinds a group offers, in order.
std::vector<PolicyKind> policyTypes(const std::string& id);
bool lockCounts(const std::string& id);
bool following(const routes::Policy& shown, const std::string& id, bool locked);
std::string policyType(const routes::Policy& shown, const std::string& id, bool locked);
// The note shown while a group uses no node of its own (empty while it does).
std::string offNote(const routes::Policy& shown, const std::string& id, bool locked, const std::string& mode);
}  // namespace strategy

bool groupLocked(UI& ui, const std::string& id);
void setPolicyType(UI& ui, const std::string& id, const std::string& kind);

}  // namespace zorel::ui
