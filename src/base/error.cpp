/*
 * Builds errors from errno values and makes relabelled copies of existing ones, leaving the
 * original untouched.
 */
#include "base/error.h"

#include <cstring>

namespace zorel {

Error Error::FromErrno(std::string_view what, int err) {
  std::string msg(what);
  if (!msg.empty()) msg += ": ";
  msg += std::strerror(err);
  // ENOENT also gets a kind, so Is(kKindNotExist) works on it.
  return Error(msg, err, err == ENOENT ? kKindNotExist : std::string_view{});
}

Error Error::Wrap(std::string_view context) const {
  Error e = *this;
  std::string msg(context);
  msg += ": ";
  msg += message_;
  e.message_ = std::move(msg);
  return e;
}

Error Error::WithKind(std::string_view kind) const {
  Error e = *this;
  e.kind_ = kind;
  return e;
}

}  // namespace zorel
