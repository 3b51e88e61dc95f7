// The phone providers pages' logic without widgets: the list's lines in their sections, a
// row's node count and usage bar, the add dock's state and the more sheet's move rows. Plain
// functions over the snapshot's views, tested without a display.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "ui/desktop/providers/model.h"
#include "ui/desktop/providers/table_model.h"
#include "ui/phone/activity/filter_form.h"

namespace zorel::ui {

// One line of the providers list: a section header (sec not empty) or a provider.
struct provPhoneLine {
  std::string sec;          // the header's caption
  bool top = false;         // the first line of the list, and a header
  app::ProviderView pv;     // a provider line's provider
  bool rule = false;        // a divider above it (every provider line but a section's first)
  std::string key() const { return sec.empty() ? "p:" + pv.ID : "sec:" + sec; }
  bool operator==(const provPhoneLine& o) const;
};

// The lines of the list: subscriptions and files (a header only beside another section),
// local nodes, disabled ones, each in snapshot order.
std::vector<provPhoneLine> provPhoneLines(const std::vector<app::ProviderView>& providers);

// Deep equality of provider views (memo equality).
bool provSame(const app::ProviderView& a, const app::ProviderView& b);
// A provider view held in a memo, compared deeply.
struct provHeld {
  app::ProviderView pv;
  bool operator==(const provHeld& o) const { return provSame(pv, o.pv); }
};

// A row's node count: the node count until something is tested, then usable over counted
// ("3/5"); a disabled provider its listed or known nodes.
std::string provPhoneCount(const app::ProviderView& pv, const providers::Count& c, int64_t inSnapshot);

// The share of data left for the usage bar, 0 to 1; none without usage or a total.
std::optional<float> provPhoneUsageLeft(const app::ProviderView& pv);

// The add dock: 0 nothing typed (scan button), 1 text to add (Add), 2 an add runs (Adding…).
int provPhoneDockState(const std::vector<std::string>& pending, const std::string& input);

// The more sheet's move rows for a provider among ids (snapshot order): none for fewer than
// two providers or an id not among them; each row's neighbour is empty at an end (unavailable).
struct provPhoneMoves {
  bool shown = false;
  std::string up, down;  // the neighbour to take the place of; empty: unavailable
  bool operator==(const provPhoneMoves&) const = default;
};
provPhoneMoves provPhoneMoveRows(const std::vector<std::string>& ids, const std::string& id);

// The current index of a pill among its values, 0 when absent.
int provPhoneIndex(const std::vector<std::string>& keys, const std::string& key);
// The auto-update pill's minute choices and the index of the provider's own.
int provPhoneAutoIndex(const app::ProviderView& pv);

// Whether the node list keeps the order last shown: the pointer rests on it, the filters are
// those it was shown under, and it is sorted and not grouped.
bool provPhoneHolds(bool hold, const std::string& sig, const std::string& heldSig, const std::string& sortCol,
                    const std::string& group);
// The filter signature of a provider's list.
std::string provPhoneSig(const std::string& id, const providers::View& v);

// The node list's sort keys, in pill order, with their words.
std::vector<std::pair<std::string, std::string>> provPhoneSortWords();

// ---- the node table's multi filters in the filter sheet ----

// One option of the state or region filter: its key, its word and how many nodes it has.
struct provMultiOpt {
  std::string key, word;
  int count = 0;
  bool operator==(const provMultiOpt&) const = default;
};
// The options of dim ("states" or "regions") under the counts: the states in their order
// (Not tested only while counted or chosen) with the nodes in each that pass the region
// filter and the keywords; the regions of the nodes in use, most nodes first.
std::vector<provMultiOpt> provMultiOpts(const std::string& dim, const providers::FilterCounts& c,
                                        const std::set<std::string>& chosen);
// The filter sheet's form for one multi filter: one dimension of the options with their
// counts, the picks in force, and an Apply that sets exactly the picked values (none, or all
// of them, being no filter).
phoneFilterSpec provMultiSheet(const std::string& dim, const std::set<std::string>& chosen,
                              const std::vector<provMultiOpt>& opts,
                              std::function<void(std::set<std::string>)> set);

}  // namespace zorel::ui
