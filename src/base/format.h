// Printf-style formatting with the verbs our message texts are written in:
//   %s %v %d %q %w %x %X %o %b %c %t %f %e %g %%, flags "+- #0", width, precision and
//   explicit argument indexes ("%[2]s"), so one translated text can reorder its arguments.
// Arguments: strings, integers, floats, bools, Error (for %w/%v), std::chrono durations
// (printed as "1.5s", "2m0s"), vectors of strings ("[a b]") and anything with a String()
// member. Mistakes never throw: they show inline, e.g. "%!d(string=x)", "%!s(MISSING)".
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

namespace zorel {

struct FmtArg {
  enum class Kind { kString, kInt, kUint, kFloat, kBool, kError, kDuration, kStrings };
  Kind kind = Kind::kString;
  std::string_view str;
  std::string owned;  // for values turned into text here (String() members)
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  bool b = false;
  const Error* err = nullptr;
  const std::vector<std::string>* list = nullptr;
};

namespace fmt_detail {
template <class T>
concept HasString = requires(const T& t) {
  { t.String() } -> std::convertible_to<std::string>;
};
template <class T>
struct IsDuration : std::false_type {};
template <class R, class P>
struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};
}  // namespace fmt_detail

template <class T>
FmtArg MakeFmtArg(const T& v) {
  FmtArg a;
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    a.kind = FmtArg::Kind::kBool;
    a.b = v;
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    a.kind = FmtArg::Kind::kString;
    a.str = std::string_view(v);
  } else if constexpr (std::is_enum_v<D>) {
    a.kind = FmtArg::Kind::kInt;
    a.i = static_cast<int64_t>(v);
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    a.kind = FmtArg::Kind::kInt;
    a.i = v;
  } else if constexpr (std::is_integral_v<D>) {
    a.kind = FmtArg::Kind::kUint;
    a.u = v;
  } else if constexpr (std::is_floating_point_v<D>) {
    a.kind = FmtArg::Kind::kFloat;
    a.f = static_cast<double>(v);
  } else if constexpr (std::is_same_v<D, Error>) {
    a.kind = FmtArg::Kind::kError;
    a.err = &v;
  } else if constexpr (fmt_detail::IsDuration<D>::value) {
    a.kind = FmtArg::Kind::kDuration;
    a.i = std::chrono::duration_cast<std::chrono::nanoseconds>(v).count();
  } else if constexpr (std::is_same_v<D, std::vector<std::string>>) {
    a.kind = FmtArg::Kind::kStrings;
    a.list = &v;
  } else if constexpr (fmt_detail::HasString<D>) {
    a.kind = FmtArg::Kind::kString;
    a.owned = v.String();
    a.str = a.owned;
  } else {
    static_assert(sizeof(T) == 0, "Sprintf: unsupported argument type");
  }
  return a;
}

// The engine; the templates below only collect the arguments.
std::string FormatArgs(std::string_view format, std::span<FmtArg> args);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return FormatArgs(format, {});
  } else {
    FmtArg list[] = {MakeFmtArg(args)...};
    // owned strings moved with the array: point the views back at them
    for (auto& a : list)
      if (!a.owned.empty()) a.str = a.owned;
    return FormatArgs(format, list);
  }
}

// An error whose text is the formatted message. When the format wraps an error with %w,
// the new error keeps that error's errno and kind.
template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  Error e(Sprintf(format, args...));
  if (format.find("%w") != std::string_view::npos) {
    const Error* cause = nullptr;
    ((cause = cause ? cause : [](const auto& x) -> const Error* {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Error>) return &x;
        else return nullptr;
      }(args)), ...);
    if (cause) e = Error(e.message(), cause->sys(), cause->kind());
  }
  return e;
}

// Go's strconv.Quote: double quotes, backslash escapes for control and invisible characters.
std::string Quote(std::string_view s);

// Number of characters (code points) in UTF-8 text.
size_t RuneCount(std::string_view s);

}  // namespace zorel
