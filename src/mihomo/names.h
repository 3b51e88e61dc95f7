// The member list of a core group. Every group that uses a provider lists all of its nodes, so
// with tens of thousands of nodes and dozens of groups the same names come back a million
// times in one answer. A list holds references into a pool that keeps each name once per
// answer; the lists of one answer share that pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/index_iterator.h"

namespace zorel::mihomo {

// The names of one answer, each kept once. Not safe for concurrent use while it is filled;
// the lists that share a filled pool only read it.
class NamePool {
 public:
  const std::string* Intern(std::string_view name);
  size_t size() const { return names_.size(); }
  // Drops the table that finds names, once the pool is filled (Intern builds it again).
  void Seal() { slots_ = {}; }

 private:
  void Grow();
  // The names side by side in blocks (a deque never moves what it holds), found through an
  // open-addressed table of their positions plus one (0: a free slot), at most half full.
  std::deque<std::string> names_;
  std::vector<uint32_t> slots_;
};

// A list may end in a run shared with other lists: the groups that list every node of the
// same providers keep that run once, not once per group.
class NameList {
 public:
  using Run = std::shared_ptr<const std::vector<const std::string*>>;

  using const_iterator = IndexIterator<NameList, const std::string&>;
  using iterator = const_iterator;
  using value_type = std::string;
  using size_type = size_t;

  NameList() = default;
  NameList(std::initializer_list<std::string> names) : NameList(std::vector<std::string>(names)) {}
  NameList(const std::vector<std::string>& names);  // NOLINT: lists read as vectors in tests and callers
  // A list into a shared pool; the pool must outlive nothing: the list keeps it.
  NameList(std::shared_ptr<const NamePool> pool, std::vector<const std::string*> items);
  // head followed by the shared run from its item `from` on (names of the same pool).
  NameList(std::shared_ptr<const NamePool> pool, std::vector<const std::string*> head, Run run, size_t from);

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, static_cast<std::ptrdiff_t>(size())); }
  size_t size() const { return body_ ? body_->size : 0; }
  bool empty() const { return size() == 0; }
  const std::string& operator[](size_t i) const { return *item(i); }
  const std::string& front() const { return *item(0); }
  const std::string& back() const { return *item(size() - 1); }
  void push_back(std::string name);

  operator std::vector<std::string>() const { return {begin(), end()}; }  // NOLINT
  // Whether this is a copy of o (the same block, so the same names), not only an equal list.
  bool shares(const NameList& o) const { return body_ == o.body_; }
  friend bool operator==(const NameList& a, const NameList& b);
  friend bool operator==(const NameList& a, const std::vector<std::string>& b);

 private:
  // What a list holds lives in one block that copies of the list share (every proxy record
  // carries a list, and most of them are empty); a list is changed only where no copy
  // shares its block.
  struct Body {
    std::shared_ptr<const NamePool> pool;
    std::shared_ptr<NamePool> own;  // the names of a list built here or grown
    std::vector<const std::string*> head;
    Run run;
    size_t from = 0;
    size_t size = 0;
  };
  const std::string* item(size_t i) const {
    const Body& b = *body_;
    return i < b.head.size() ? b.head[i] : (*b.run)[b.from + i - b.head.size()];
  }
  // A list grows only into a pool of its own that no other list shares, with no shared run.
  Body& OwnPool();

  std::shared_ptr<Body> body_;
};

std::ostream& operator<<(std::ostream& out, const NameList& l);

// A text that most records leave empty (a node has no selected member, icon or dialer): one
// pointer while empty, instead of a whole string in each of tens of thousands of records.
class SparseText {
 public:
  SparseText() = default;
  SparseText(std::string s) { assign(std::move(s)); }  // NOLINT: stands for a string
  SparseText(std::string_view s) { assign(std::string(s)); }  // NOLINT
  SparseText(const char* s) { assign(std::string(s)); }  // NOLINT
  SparseText(const SparseText& o) { if (o.text_) text_ = std::make_unique<std::string>(*o.text_); }
  SparseText(SparseText&&) noexcept = default;
  SparseText& operator=(const SparseText& o) {
    if (this != &o) text_ = o.text_ ? std::make_unique<std::string>(*o.text_) : nullptr;
    return *this;
  }
  SparseText& operator=(SparseText&&) noexcept = default;
  SparseText& operator=(std::string s) {
    assign(std::move(s));
    return *this;
  }
  SparseText& operator=(std::string_view s) { return *this = std::string(s); }
  SparseText& operator=(const char* s) { return *this = std::string(s); }

  const std::string& str() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return str(); }  // NOLINT
  bool empty() const { return !text_; }
  size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }
  friend bool operator==(const SparseText& a, const SparseText& b) { return a.str() == b.str(); }
  friend bool operator==(const SparseText& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const SparseText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SparseText& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const SparseText& t) { return out << t.str(); }
  static const std::string& Empty();

 private:
  void assign(std::string s) { text_ = s.empty() ? nullptr : std::make_unique<std::string>(std::move(s)); }
  std::unique_ptr<std::string> text_;
};

// A text of a small set that tens of thousands of records repeat (a proxy's type:
// "Shadowsocks", "Selector", …): each text is kept once for the whole process, and a record
// holds a pointer to it.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string_view s);                                // NOLINT: stands for the text
  SharedText(const std::string& s) : SharedText(std::string_view(s)) {}  // NOLINT
  SharedText(const char* s) : SharedText(std::string_view(s)) {}         // NOLINT

  const std::string& str() const { return text_ ? *text_ : SparseText::Empty(); }
  operator const std::string&() const { return str(); }  // NOLINT
  operator std::string_view() const { return str(); }    // NOLINT
  bool empty() const { return str().empty(); }
  size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }
  friend bool operator==(const SharedText& a, const SharedText& b) { return a.text_ == b.text_ || a.str() == b.str(); }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
  friend auto operator<=>(const SharedText& a, const SharedText& b) { return a.str() <=> b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& t) { return out << t.str(); }

 private:
  const std::string* text_ = nullptr;
};

}  // namespace zorel::mihomo
