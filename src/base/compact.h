// Small stand-ins for members that tens of thousands of records carry (every node of a large
// provider): a text that is nearly always empty, a text of a small set repeated by every
// record, and a rarely set record. Each is one pointer wide and reads like what it stands for
// (a std::string, a std::optional).
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace zorel {

namespace compact_detail {
const std::string& EmptyText();
}  // namespace compact_detail

// The reads a std::string offers, over a text held elsewhere (Derived::str()).
template <class Derived>
class TextReads {
 public:
  operator const std::string&() const { return self().str(); }  // NOLINT: reads as the text it is
  operator std::string_view() const { return self().str(); }    // NOLINT
  bool empty() const { return self().str().empty(); }
  size_t size() const { return self().str().size(); }
  size_t length() const { return size(); }
  const char* c_str() const { return self().str().c_str(); }
  const char* data() const { return self().str().data(); }
  auto begin() const { return self().str().begin(); }
  auto end() const { return self().str().end(); }
  char operator[](size_t i) const { return self().str()[i]; }
  char front() const { return self().str().front(); }
  char back() const { return self().str().back(); }
  bool starts_with(std::string_view s) const { return self().str().starts_with(s); }
  bool ends_with(std::string_view s) const { return self().str().ends_with(s); }
  bool contains(std::string_view s) const { return self().str().find(s) != std::string::npos; }
  size_t find(std::string_view s, size_t at = 0) const { return self().str().find(s, at); }
  size_t find(char c, size_t at = 0) const { return self().str().find(c, at); }
  size_t rfind(std::string_view s, size_t at = std::string::npos) const { return self().str().rfind(s, at); }
  size_t rfind(char c, size_t at = std::string::npos) const { return self().str().rfind(c, at); }
  std::string substr(size_t at = 0, size_t n = std::string::npos) const { return self().str().substr(at, n); }
  int compare(std::string_view s) const { return std::string_view(self().str()).compare(s); }

  friend bool operator==(const Derived& a, const Derived& b) { return a.str() == b.str(); }
  friend bool operator==(const Derived& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const Derived& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const Derived& a, const char* b) { return a.str() == b; }
  friend std::strong_ordering operator<=>(const Derived& a, const Derived& b) { return a.str() <=> b.str(); }
  friend std::strong_ordering operator<=>(const Derived& a, const std::string& b) { return a.str() <=> b; }
  friend std::strong_ordering operator<=>(const Derived& a, std::string_view b) {
    return std::string_view(a.str()) <=> b;
  }
  friend std::strong_ordering operator<=>(const Derived& a, const char* b) {
    return std::string_view(a.str()) <=> std::string_view(b);
  }
  friend std::string operator+(const Derived& a, std::string_view b) { return a.str() + std::string(b); }
  friend std::string operator+(const Derived& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const Derived& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const Derived& a, char b) { return a.str() + b; }
  friend std::string operator+(std::string_view a, const Derived& b) { return std::string(a) + b.str(); }
  friend std::string operator+(const std::string& a, const Derived& b) { return a + b.str(); }
  friend std::string operator+(const char* a, const Derived& b) { return a + b.str(); }
  friend std::string operator+(char a, const Derived& b) { return a + b.str(); }
  friend std::string& operator+=(std::string& a, const Derived& b) { return a += b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const Derived& t) { return out << t.str(); }
  friend void to_json(Json& j, const Derived& t) { j = t.str(); }

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

// A text that is empty for nearly every record: one pointer, and no block while empty.
// A copy has a block of its own.
class RareText : public TextReads<RareText> {
 public:
  RareText() = default;
  RareText(std::string s) { assign(std::move(s)); }       // NOLINT: stands for a string
  RareText(std::string_view s) { assign(std::string(s)); }  // NOLINT
  RareText(const char* s) { assign(std::string(s)); }       // NOLINT
  RareText(const RareText& o) : text_(o.text_ ? std::make_unique<std::string>(*o.text_) : nullptr) {}
  RareText(RareText&&) noexcept = default;
  RareText& operator=(const RareText& o) {
    if (this != &o) text_ = o.text_ ? std::make_unique<std::string>(*o.text_) : nullptr;
    return *this;
  }
  RareText& operator=(RareText&&) noexcept = default;
  RareText& operator=(std::string s) {
    assign(std::move(s));
    return *this;
  }
  RareText& operator=(std::string_view s) { return *this = std::string(s); }
  RareText& operator=(const char* s) { return *this = std::string(s); }

  const std::string& str() const { return text_ ? *text_ : compact_detail::EmptyText(); }
  void clear() { text_.reset(); }

 private:
  void assign(std::string s) { text_ = s.empty() ? nullptr : std::make_unique<std::string>(std::move(s)); }
  std::unique_ptr<std::string> text_;
};

// A text of a small set that every record repeats (a node's protocol, its provider's id):
// each distinct text is kept once for the whole process and a record holds a pointer to it.
class PooledText : public TextReads<PooledText> {
 public:
  PooledText() = default;
  PooledText(std::string_view s) : text_(Pool(s)) {}                      // NOLINT: stands for the text
  PooledText(const std::string& s) : PooledText(std::string_view(s)) {}  // NOLINT
  PooledText(const char* s) : PooledText(std::string_view(s)) {}         // NOLINT

  const std::string& str() const { return text_ ? *text_ : compact_detail::EmptyText(); }
  void clear() { text_ = nullptr; }

 private:
  static const std::string* Pool(std::string_view s);
  const std::string* text_ = nullptr;
};

// A record that most holders lack, kept in a block of its own: one pointer wide where a
// std::optional would take the record's whole size. Reads and writes as a std::optional;
// a copy has a block of its own.
template <class T>
class Rare {
 public:
  Rare() = default;
  Rare(std::nullopt_t) {}                                      // NOLINT
  Rare(T v) : v_(std::make_unique<T>(std::move(v))) {}        // NOLINT
  Rare(const std::optional<T>& v) : v_(v ? std::make_unique<T>(*v) : nullptr) {}  // NOLINT
  Rare(const Rare& o) : v_(o.v_ ? std::make_unique<T>(*o.v_) : nullptr) {}
  Rare(Rare&&) noexcept = default;
  Rare& operator=(const Rare& o) {
    if (this != &o) v_ = o.v_ ? std::make_unique<T>(*o.v_) : nullptr;
    return *this;
  }
  Rare& operator=(Rare&&) noexcept = default;
  Rare& operator=(std::nullopt_t) {
    v_.reset();
    return *this;
  }
  Rare& operator=(T v) {
    v_ = std::make_unique<T>(std::move(v));
    return *this;
  }

  explicit operator bool() const { return v_ != nullptr; }
  bool has_value() const { return v_ != nullptr; }
  const T& operator*() const { return *v_; }
  T& operator*() { return *v_; }
  const T* operator->() const { return v_.get(); }
  T* operator->() { return v_.get(); }
  const T& value() const {
    if (!v_) throw std::bad_optional_access();
    return *v_;
  }
  T value_or(T other) const { return v_ ? *v_ : std::move(other); }
  void reset() { v_.reset(); }
  template <class... A>
  T& emplace(A&&... a) {
    v_ = std::make_unique<T>(std::forward<A>(a)...);
    return *v_;
  }
  operator std::optional<T>() const { return v_ ? std::optional<T>(*v_) : std::nullopt; }  // NOLINT

  friend bool operator==(const Rare& a, const Rare& b) {
    if (!a.v_ || !b.v_) return !a.v_ && !b.v_;
    return *a.v_ == *b.v_;
  }
  friend bool operator==(const Rare& a, std::nullopt_t) { return !a.v_; }

 private:
  std::unique_ptr<T> v_;
};

namespace compact_detail {

// One pointer to a block holding a value and the count of its holders: copies share the
// block, the last holder to go frees it. An empty value holds no block. Copies may be made
// and dropped on many threads at once; own() is for a holder only one thread uses.
template <class V>
class Counted {
 public:
  Counted() = default;
  explicit Counted(V v) {
    if (!v.empty()) b_ = new Block{{1}, std::move(v)};
  }
  Counted(const Counted& o) : b_(o.b_) {
    if (b_) b_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  Counted(Counted&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  Counted& operator=(Counted o) noexcept {
    std::swap(b_, o.b_);
    return *this;
  }
  ~Counted() {
    if (b_ && b_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete b_;
  }

  const V* get() const { return b_ ? &b_->v : nullptr; }
  // The value to change, held by this holder alone (copied first when shared).
  V& own() {
    if (b_ && b_->refs.load(std::memory_order_acquire) > 1) {
      Block* mine = new Block{{1}, b_->v};
      Counted shared;  // takes this holder's count of the shared block and gives it up
      shared.b_ = std::exchange(b_, mine);
    }
    if (!b_) b_ = new Block{};
    return b_->v;
  }
  bool same(const Counted& o) const { return b_ == o.b_; }

 private:
  struct Block {
    std::atomic<uint32_t> refs{1};
    V v;
  };
  Block* b_ = nullptr;
};

}  // namespace compact_detail

// A text that copies share, never changed in place (an assignment points at another block).
// For the names and labels that tens of thousands of records keep from one rebuild to the
// next: a copy made for the next rebuild takes no block of its own. Safe to copy and drop
// from many threads at once.
class CountedText : public TextReads<CountedText> {
 public:
  CountedText() = default;
  CountedText(std::string s) : c_(std::move(s)) {}       // NOLINT: stands for a string
  CountedText(std::string_view s) : c_(std::string(s)) {}  // NOLINT
  CountedText(const char* s) : c_(std::string(s)) {}       // NOLINT
  CountedText& operator=(std::string s) { return *this = CountedText(std::move(s)); }
  CountedText& operator=(std::string_view s) { return *this = CountedText(s); }
  CountedText& operator=(const char* s) { return *this = CountedText(s); }

  const std::string& str() const { return c_.get() ? *c_.get() : compact_detail::EmptyText(); }
  void clear() { *this = CountedText(); }
  // Whether both hold the very same block (then they are equal without reading them).
  bool sameBlock(const CountedText& o) const { return c_.same(o.c_); }

 private:
  compact_detail::Counted<std::string> c_;
};

// A list that copies share, read as a const std::vector. A change (edit) first gives the
// list a block of its own when another holder shares it. For the short lists that tens of
// thousands of records keep from one rebuild to the next. Copies may be made and dropped on
// many threads at once; an edit is for a list only one thread holds.
template <class T>
class CountedList {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;
  using size_type = size_t;

  CountedList() = default;
  CountedList(std::vector<T> v) : c_(std::move(v)) {}  // NOLINT: stands for the list
  CountedList(std::initializer_list<T> v) : CountedList(std::vector<T>(v)) {}
  template <class It>
  CountedList(It from, It to) : CountedList(std::vector<T>(from, to)) {}
  CountedList& operator=(std::vector<T> v) { return *this = CountedList(std::move(v)); }
  CountedList& operator=(std::initializer_list<T> v) { return *this = CountedList(v); }

  const std::vector<T>& list() const { return c_.get() ? *c_.get() : Empty(); }
  operator const std::vector<T>&() const { return list(); }  // NOLINT: reads as the list it is
  const_iterator begin() const { return list().begin(); }
  const_iterator end() const { return list().end(); }
  size_t size() const { return list().size(); }
  bool empty() const { return list().empty(); }
  const T& operator[](size_t i) const { return list()[i]; }
  const T& front() const { return list().front(); }
  const T& back() const { return list().back(); }
  const T* data() const { return list().data(); }
  void clear() { *this = CountedList(); }

  // The list to change, held by this holder alone (copied first when shared).
  std::vector<T>& edit() { return c_.own(); }
  void push_back(T v) { edit().push_back(std::move(v)); }
  void reserve(size_t n) { edit().reserve(n); }
  bool sameBlock(const CountedList& o) const { return c_.same(o.c_); }

  friend bool operator==(const CountedList& a, const CountedList& b) { return a.c_.same(b.c_) || a.list() == b.list(); }
  friend bool operator==(const CountedList& a, const std::vector<T>& b) { return a.list() == b; }

 private:
  static const std::vector<T>& Empty() {
    static const std::vector<T> empty;
    return empty;
  }
  compact_detail::Counted<std::vector<T>> c_;
};

template <class T>
void to_json(Json& j, const CountedList<T>& l) {
  j = l.list();
}

}  // namespace zorel
