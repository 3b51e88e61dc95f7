// The traffic analysis of a time range: which range, whether the usage held belongs to it, the
// note on when counting started, the peak of the group bars and the keys of the site rows.
#pragma once

#include <string>
#include <vector>

#include "app/snapshot.h"
#include "app/spent.h"
#include "base/time.h"

namespace zorel::ui::home {

// The duration of range i (0 one minute, 1 ten minutes, 2 one hour, 3 one day); out of range
// counts as the first.
Duration rangeOf(int i);
int rangeIndex(const std::string& rng);
std::vector<std::string> rangeLabels();
// The usage held belongs to the chosen range.
bool spentFresh(const app::Spent& s, int rng);
// "Counted from 14:05" while the ledger is younger than the range less a minute; else empty.
std::string startNote(const app::Spent& s, int rng, SysTime now);
// The largest group total, at least 1.
int64_t spentPeak(const app::Spent& s);
// The sites to list: the held ones when fresh, else none.
std::vector<app::HostSpent> siteRows(const app::Spent& s, int rng);
// A site row's key: the same host used by two apps or groups makes two rows.
std::string siteKey(const app::HostSpent& h);
// A group's amount: bytes, or the blocked count for a rejecting group.
std::string spentWord(const app::Spent& s, const app::RouteView& r);

// A usage fetch result is kept only when it is for the range chosen now.
bool keepFetched(const app::Spent& got, int rngNow);

}  // namespace zorel::ui::home
