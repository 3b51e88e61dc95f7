// How fast one HTTP resource arrives: the download test of the bandwidth runs. It keeps no
// state and knows nothing of nodes; the caller passes the proxy that leads through a node.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace zorel::speed {

// The measuring rule, fed with every read as it returns. The clock starts at the first data;
// with a warm-up mark the speed counts only what came after it.
class Meter {
 public:
  explicit Meter(Duration warmup) : warmup_(warmup) {}
  void Read(int64_t n, SteadyTime now);
  int64_t bytes() const { return bytes_; }
  bool started() const { return start_.has_value(); }
  SteadyTime start() const { return *start_; }
  // Bits per second, or the reason there is none.
  Result<int64_t> Speed() const;

 private:
  Duration warmup_;
  int64_t bytes_ = 0;
  std::optional<SteadyTime> start_, mark_;
  int64_t atMark_ = 0;
  SteadyTime last_{};
};

struct DownloadResult {
  int64_t bps = 0;
  int64_t bytes = 0;
  Status err;
};

// GETs url (through the HTTP proxy when not empty, never reusing a connection), reading for at
// most limit after the first data and at most byteLimit bytes.
DownloadResult download(const Context& ctx, const std::string& proxy, const std::string& url, Duration limit,
                        int64_t byteLimit, Duration warmup);

}  // namespace zorel::speed
