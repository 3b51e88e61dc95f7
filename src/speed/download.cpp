/*
 * Times one GET made with libcurl. The body callback feeds a Meter and stops at the byte or time
 * limit, and the progress callback applies the time limit and the context as well. Both share a
 * Transfer on download()'s stack, whose stopped flag tells a deliberate end from a failure. Once
 * the transfer is over, download() sorts the outcome into an HTTP error, a transport error or a
 * speed.
 */
#include "speed/download.h"

#include <curl/curl.h>

#include <algorithm>

#include "base/format.h"
#include "base/http_status.h"

namespace zorel::speed {

void Meter::Read(int64_t n, SteadyTime now) {
  if (n <= 0) return;
  if (!start_) start_ = now;
  bytes_ += n;
  // The read that sets the mark is itself counted into atMark_, so the measured part starts with
  // the read after it.
  if (!mark_ && now - *start_ >= warmup_) {
    mark_ = now;
    atMark_ = bytes_;
  }
  last_ = now;
}

Result<int64_t> Meter::Speed() const {
  if (bytes_ == 0) return Fail("download: nothing received");
  auto secs = [](Duration d) { return std::chrono::duration<double>(d).count(); };
  // The part after the mark is used only if it lasts at least as long as the warm-up. With a
  // warm-up of 1 s and the mark at 1 s, 10,000,000 bytes more by 3 s give 40,000,000 bit/s; if the
  // data ends at 1.5 s, the whole transfer is averaged.
  if (mark_ && last_ - *mark_ >= warmup_)
    return static_cast<int64_t>(8.0 * static_cast<double>(bytes_ - atMark_) / secs(last_ - *mark_));
  if (last_ <= *start_)
    return Fail("download: too short to time");
  return static_cast<int64_t>(8.0 * static_cast<double>(bytes_) / secs(last_ - *start_));
}

namespace {

struct Transfer {
  const Context* ctx;
  CURL* easy;
  Meter meter;
  Duration limit;
  int64_t byteLimit;
  bool stopped = false;  // we ended the transfer on purpose
  long badStatus = 0;
};

size_t OnData(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  (void)data;
  size_t len = size * n;
  // The status is checked before the first byte counts, so the body of an error page is not
  // measured. Returning 0 for a non-empty chunk makes libcurl abort.
  if (!t->meter.started()) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code != 200) {
      t->badStatus = code;
      return 0;
    }
  }
  int64_t left = t->byteLimit - t->meter.bytes();
  // Only what fits under the limit is counted: with 900 of 1000 bytes in, a chunk of 300 adds 100
  // and ends the transfer.
  int64_t take = std::min<int64_t>(static_cast<int64_t>(len), left);
  auto now = std::chrono::steady_clock::now();
  t->meter.Read(take, now);
  if (t->meter.bytes() >= t->byteLimit || (t->meter.started() && now - t->meter.start() >= t->limit)) {
    t->stopped = true;
    return 0;
  }
  return len;
}

// libcurl keeps calling this while no data arrives, so a stalled transfer still ends.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // stopped stays false here, so a cancellation before any data is reported as the context's
  // error.
  if (t->ctx->Done()) return 1;
  if (t->meter.started() && std::chrono::steady_clock::now() - t->meter.start() >= t->limit) {
    t->stopped = true;
    return 1;
  }
  return 0;
}

}  // namespace

DownloadResult download(const Context& ctx, const std::string& proxy, const std::string& url, Duration limit,
                        int64_t byteLimit, Duration warmup) {
  DownloadResult out;
  CURL* easy = curl_easy_init();
  if (!easy) {
    out.err = Fail("download: cannot make an HTTP request");
    return out;
  }
  Transfer t{&ctx, easy, Meter(warmup), limit, byteLimit};
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 65536L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  // At least 1 ms, because libcurl takes 0 as no timeout.
  if (auto left = ctx.Remaining())
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     std::max<long>(1, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(*left).count())));
  CURLcode rc = curl_easy_perform(easy);
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(easy);

  // The second half covers a response without a body, such as a 204, for which OnData had no data
  // to judge.
  if (t.badStatus != 0 || (rc == CURLE_OK && code != 200 && t.meter.bytes() == 0)) {
    long c = t.badStatus ? t.badStatus : code;
    out.err = Fail(Sprintf("download: %d %s", c, HttpStatusText(c)));
    return out;
  }
  if (rc != CURLE_OK && !t.stopped && t.meter.bytes() == 0) {
    if (auto e = ctx.Err(); !e) {
      out.err = std::unexpected(e.error());
      return out;
    }
    out.err = Fail(Sprintf("download: %s", errbuf[0] ? errbuf : curl_easy_strerror(rc)));
    return out;
  }
  // A transfer cut short after some data is measured from what arrived.
  out.bytes = t.meter.bytes();
  auto speed = t.meter.Speed();
  if (!speed) {
    out.err = std::unexpected(speed.error());
    return out;
  }
  out.bps = *speed;
  return out;
}

}  // namespace zorel::speed
