// Errors as values. A failing function returns Result<T> (or Status when there is no
// value); the Error carries the whole message, already wrapped with its context
// ("select Work: mihomo: proxy not found"), plus what callers test for: an errno and a
// short kind tag that survive wrapping.
#pragma once

#include <cerrno>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zorel {

class Error {
 public:
  Error() = default;
  explicit Error(std::string_view message, int sys = 0, std::string_view kind = {})
      : message_(message), sys_(sys), kind_(kind) {}

  // An error for a failed system call: "<what>: <strerror(errno)>".
  static Error FromErrno(std::string_view what, int err = errno);

  const std::string& message() const { return message_; }
  const char* what() const { return message_.c_str(); }
  // The errno this error started from, 0 if none.
  int sys() const { return sys_; }
  // A short tag ("notexist", "canceled", "deadline", "timeout", …) that wrapping keeps.
  const std::string& kind() const { return kind_; }
  bool Is(std::string_view kind) const { return kind_ == kind; }
  bool NotExist() const { return sys_ == ENOENT || kind_ == kKindNotExist; }

  // "context: message", keeping errno and kind.
  Error Wrap(std::string_view context) const;
  Error WithKind(std::string_view kind) const;

  bool operator==(const Error& o) const { return message_ == o.message_; }

  static constexpr std::string_view kKindNotExist = "notexist";
  static constexpr std::string_view kKindCanceled = "canceled";
  static constexpr std::string_view kKindDeadline = "deadline";

 private:
  std::string message_;
  int sys_ = 0;
  std::string kind_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string_view message) { return std::unexpected(Error(message)); }
inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }
inline Status Ok() { return {}; }

// Wraps the error of a failed result with context; returns it unchanged on success.
template <class T>
Result<T> Wrap(Result<T> r, std::string_view context) {
  if (!r) return std::unexpected(r.error().Wrap(context));
  return r;
}

}  // namespace zorel
