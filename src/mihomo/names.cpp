/*
 * Keeps repeated texts once and hands out pointers to them. A NameList reads its items through
 * pointers into a pool that it holds by shared_ptr, and copies of a list share one body. push_back
 * first moves the list into a pool of its own unless it already has one that nothing else shares.
 * SharedText does much the same for the whole process, behind a lock.
 */
#include "mihomo/names.h"

#include <algorithm>
#include <mutex>
#include <set>


namespace zorel::mihomo {

const std::string* NamePool::Intern(std::string_view name) {
  // Growing first keeps a free slot in the table, which is what ends the probe loop below. With 16
  // slots the ninth name gives (8 + 1) * 2 = 18 and forces a Grow; a sealed table has 0 slots and
  // is rebuilt here.
  if ((names_.size() + 1) * 2 > slots_.size()) Grow();
  size_t mask = slots_.size() - 1;
  for (size_t i = std::hash<std::string_view>{}(name) & mask;; i = (i + 1) & mask) {
    uint32_t at = slots_[i];
    if (at == 0) {
      names_.emplace_back(name);
      slots_[i] = static_cast<uint32_t>(names_.size());
      return &names_.back();
    }
    if (names_[at - 1] == name) return &names_[at - 1];
  }
}

void NamePool::Grow() {
  // The table is only for finding names while the pool fills, not kept with the names.
  size_t size = std::max<size_t>(16, slots_.size() * 2);
  while (size < (names_.size() + 1) * 2) size *= 2;
  std::vector<uint32_t> slots(size, 0);
  size_t mask = slots.size() - 1;
  // The names are distinct, so the first free slot will do and nothing is compared.
  for (size_t k = 0; k < names_.size(); k++) {
    size_t i = std::hash<std::string_view>{}(names_[k]) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = static_cast<uint32_t>(k + 1);
  }
  slots_ = std::move(slots);
}

NameList::NameList(const std::vector<std::string>& names) {
  if (names.empty()) return;
  body_ = std::make_shared<Body>();
  body_->own = std::make_shared<NamePool>();
  body_->head.reserve(names.size());
  for (const auto& n : names) body_->head.push_back(body_->own->Intern(n));
  body_->size = names.size();
}

NameList::NameList(std::shared_ptr<const NamePool> pool, std::vector<const std::string*> items) {
  if (items.empty()) return;
  body_ = std::make_shared<Body>();
  body_->pool = std::move(pool);
  body_->head = std::move(items);
  body_->size = body_->head.size();
}

NameList::NameList(std::shared_ptr<const NamePool> pool, std::vector<const std::string*> head, Run run, size_t from) {
  // from must not exceed run->size(), or the subtraction wraps. Two head names and a run of 10
  // from item 4 give 2 + 6 = 8, and item 5 is then read at run index 4 + 5 - 2 = 7.
  size_t n = head.size() + (run ? run->size() - from : 0);
  if (n == 0) return;
  body_ = std::make_shared<Body>();
  body_->pool = std::move(pool);
  body_->head = std::move(head);
  body_->run = std::move(run);
  body_->from = from;
  body_->size = n;
}

NameList::Body& NameList::OwnPool() {
  if (body_ && body_.use_count() == 1 && body_->own && body_->own.use_count() == 1 && !body_->pool && !body_->run)
    return *body_;
  auto fresh = std::make_shared<Body>();
  fresh->own = std::make_shared<NamePool>();
  fresh->head.reserve(size() + 1);
  // The loop reads the old body, so body_ is replaced only after the copy is done.
  for (const auto& n : *this) fresh->head.push_back(fresh->own->Intern(n));
  fresh->size = fresh->head.size();
  body_ = std::move(fresh);
  return *body_;
}

void NameList::push_back(std::string name) {
  Body& b = OwnPool();
  b.head.push_back(b.own->Intern(name));
  b.size++;
}

bool operator==(const NameList& a, const NameList& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

bool operator==(const NameList& a, const std::vector<std::string>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

const std::string& SparseText::Empty() {
  static const std::string none;
  return none;
}

SharedText::SharedText(std::string_view s) {
  if (s.empty()) return;
  // Never freed: the texts outlive every record that names them.
  static std::mutex mu;
  static auto* texts = new std::set<std::string, std::less<>>();
  std::lock_guard lock(mu);
  // std::less<> lets find take the string_view without building a string; set nodes never move, so
  // the pointer stays good.
  auto it = texts->find(s);
  if (it == texts->end()) it = texts->emplace(s).first;
  text_ = &*it;
}

std::ostream& operator<<(std::ostream& out, const NameList& l) {
  out << "{";
  for (size_t i = 0; i < l.size(); i++) out << (i ? ", " : " ") << '"' << l[i] << '"';
  return out << " }";
}

}  // namespace zorel::mihomo
