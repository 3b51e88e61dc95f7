#include "mihomo/names.h"

#include <algorithm>

namespace zorel::mihomo {

const std::string* NamePool::Intern(std::string_view name) {
  if (auto it = names_.find(name); it != names_.end()) return &*it;
  return &*names_.emplace(name).first;
}

NameList::NameList(const std::vector<std::string>& names) : own_(std::make_shared<NamePool>()) {
  head_.reserve(names.size());
  for (const auto& n : names) head_.push_back(own_->Intern(n));
}

void NameList::OwnPool() {
  if (own_ && own_.use_count() == 1 && !pool_ && !run_) return;
  auto fresh = std::make_shared<NamePool>();
  std::vector<const std::string*> items;
  items.reserve(size());
  for (const auto& n : *this) items.push_back(fresh->Intern(n));
  head_ = std::move(items);
  run_.reset();
  from_ = 0;
  own_ = std::move(fresh);
  pool_.reset();
}

void NameList::push_back(std::string name) {
  OwnPool();
  head_.push_back(own_->Intern(name));
}

bool operator==(const NameList& a, const NameList& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

bool operator==(const NameList& a, const std::vector<std::string>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::ostream& operator<<(std::ostream& out, const NameList& l) {
  out << "{";
  for (size_t i = 0; i < l.size(); i++) out << (i ? ", " : " ") << '"' << l[i] << '"';
  return out << " }";
}

}  // namespace zorel::mihomo
