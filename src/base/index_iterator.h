// A random-access iterator over anything that reads its items by position (`c[i]`): lists
// kept in a shape of their own (shared runs, packed text) iterate through it.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>

namespace zorel {

// Ref is what c[i] gives: a reference to a kept item, or a view made on the spot.
template <class Container, class Ref>
class IndexIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = std::remove_cvref_t<Ref>;
  using difference_type = std::ptrdiff_t;
  using pointer = std::conditional_t<std::is_reference_v<Ref>, std::remove_reference_t<Ref>*, void>;
  using reference = Ref;

  IndexIterator() = default;
  IndexIterator(const Container* c, difference_type at) : c_(c), at_(at) {}
  Ref operator*() const { return (*c_)[static_cast<size_t>(at_)]; }
  Ref operator[](difference_type n) const { return (*c_)[static_cast<size_t>(at_ + n)]; }
  pointer operator->() const
    requires std::is_reference_v<Ref>
  {
    return std::addressof(**this);
  }
  IndexIterator& operator++() { ++at_; return *this; }
  IndexIterator operator++(int) { auto t = *this; ++at_; return t; }
  IndexIterator& operator--() { --at_; return *this; }
  IndexIterator operator--(int) { auto t = *this; --at_; return t; }
  IndexIterator& operator+=(difference_type n) { at_ += n; return *this; }
  IndexIterator& operator-=(difference_type n) { at_ -= n; return *this; }
  friend IndexIterator operator+(IndexIterator i, difference_type n) { return i += n; }
  friend IndexIterator operator+(difference_type n, IndexIterator i) { return i += n; }
  friend IndexIterator operator-(IndexIterator i, difference_type n) { return i -= n; }
  friend difference_type operator-(IndexIterator a, IndexIterator b) { return a.at_ - b.at_; }
  friend auto operator<=>(IndexIterator a, IndexIterator b) { return a.at_ <=> b.at_; }
  friend bool operator==(IndexIterator a, IndexIterator b) { return a.at_ == b.at_; }

 private:
  const Container* c_ = nullptr;
  difference_type at_ = 0;
};

}  // namespace zorel
