#include "httpd/guard.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/strings.h"

namespace zorel::httpd {

namespace {

using Clock = std::chrono::steady_clock;

// One client connection, in the waiting room or with a worker.
struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  bool handshook = false;
  bool wantWrite = false;  // the TLS hand-shake waits to write
  std::string buf;         // bytes read and not yet consumed
  SteadyTime deadline{};   // the head must be whole by then
  SteadyTime since{};      // when it began to wait
  size_t served = 0;
  // An answer held back (SlowDown), written at holdUntil, after which the connection ends.
  bool holding = false;
  bool draining = false;  // the answer is out: what the client still sends is read and dropped
  size_t drainLeft = 0;
  SteadyTime holdUntil{};
  std::string out;
  size_t outOff = 0;

  ~Conn() {
    if (ssl) {
      SSL_set_quiet_shutdown(ssl, 1);
      SSL_free(ssl);
    }
    if (fd >= 0) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }
};

using ConnPtr = std::unique_ptr<Conn>;

int MillisUntil(SteadyTime t) {
  auto now = Clock::now();
  if (t <= now) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
  return static_cast<int>(std::min<long long>(ms, 60'000));
}

bool WaitFor(int fd, short events, SteadyTime until) {
  for (;;) {
    pollfd p{fd, events, 0};
    int ms = MillisUntil(until);
    int r = ::poll(&p, 1, ms);
    if (r > 0) return true;
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 && Clock::now() < until) continue;
    return false;
  }
}

// Where a request head ends (just past its blank line), or npos.
size_t HeadEnd(const std::string& b) {
  size_t crlf = b.find("\r\n\r\n");
  size_t lf = b.find("\n\n");
  size_t end = std::string::npos;
  if (crlf != std::string::npos) end = crlf + 4;
  if (lf != std::string::npos && (end == std::string::npos || lf + 2 < end)) end = lf + 2;
  return end;
}

std::string Lower(std::string_view s) {
  std::string o(s);
  for (char& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return o;
}

std::string TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) b++;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) e--;
  return std::string(s.substr(b, e - b));
}

struct HeadInfo {
  int refuse = 0;  // a status the guard answers itself, 0: none
  size_t length = 0;
  bool chunked = false;
};

// What a whole head says of its body, and what the guard itself must refuse.
HeadInfo Inspect(std::string_view head, size_t maxBody) {
  HeadInfo h;
  size_t pos = head.find('\n');
  while (pos != std::string_view::npos && pos + 1 < head.size()) {
    size_t next = head.find('\n', pos + 1);
    std::string_view line = head.substr(pos + 1, (next == std::string_view::npos ? head.size() : next) - pos - 1);
    pos = next;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = Lower(TrimView(line.substr(0, colon)));
    std::string value = Lower(TrimView(line.substr(colon + 1)));
    if (name == "content-length") {
      if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos) {
        h.refuse = 400;
        return h;
      }
      h.length = std::stoull(value);
      if (h.length > maxBody) {
        h.refuse = 413;
        return h;
      }
    } else if (name == "transfer-encoding") {
      h.chunked = true;
    } else if (name == "content-encoding") {
      // A compressed body would be inflated past every cap.
      if (!value.empty() && value != "identity") {
        h.refuse = 415;
        return h;
      }
    }
  }
  return h;
}

std::string Reason(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

}  // namespace

// ---- the stream a worker gives httplib ----

class GuardStream;
thread_local GuardStream* tCurrent = nullptr;

class GuardStream : public httplib::Stream {
 public:
  GuardStream(Conn& c, const Limits& l, size_t headLen)
      : c_(c), l_(l), headLen_(headLen), bodyUntil_(Clock::now() + l.body) {}

  int fd() const { return c_.fd; }
  bool is_readable() const override {
    if (!c_.buf.empty() || (c_.ssl && SSL_pending(c_.ssl) > 0)) return true;
    return WaitFor(c_.fd, POLLIN, bodyUntil_);
  }
  bool is_writable() const override {
    if (discard_ || holding_) return true;
    return WaitFor(c_.fd, POLLOUT, Clock::now() + l_.write);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    size_t allowed = size;
    if (consumed_ >= headLen_) {
      size_t body = consumed_ - headLen_;
      if (body >= l_.maxBody) {
        over_ = discard_ = true;  // the guard answers this one itself
        return -1;
      }
      allowed = std::min(size, l_.maxBody - body);
    } else {
      allowed = std::min(size, headLen_ - consumed_);  // the head comes from the buffer
    }
    if (!c_.buf.empty()) {
      size_t n = std::min(allowed, c_.buf.size());
      std::memcpy(ptr, c_.buf.data(), n);
      c_.buf.erase(0, n);
      consumed_ += n;
      return static_cast<ssize_t>(n);
    }
    ssize_t n = rawRead(ptr, allowed);
    if (n > 0) consumed_ += n;
    if (n <= 0 && failure_.empty() && !late_)
      failure_ = n == 0 ? "the connection ended before the whole body came" : Sprintf("read: %s", std::strerror(errno));
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (discard_) return static_cast<ssize_t>(size);
    if (holding_) {
      c_.out.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    return rawWrite(ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Name(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Name(false, ip, port); }
  socket_t socket() const override { return c_.fd; }

  ssize_t rawWrite(const char* ptr, size_t size) {
    size_t done = 0;
    auto until = Clock::now() + l_.write;
    while (done < size) {
      ssize_t n;
      if (c_.ssl) {
        ERR_clear_error();
        int r = SSL_write(c_.ssl, ptr + done, static_cast<int>(std::min<size_t>(size - done, 1 << 20)));
        if (r > 0) {
          done += r;
          continue;
        }
        int e = SSL_get_error(c_.ssl, r);
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
          if (!WaitFor(c_.fd, e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, until)) return -1;
          continue;
        }
        return -1;
      }
      n = ::send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitFor(c_.fd, POLLOUT, until)) return -1;
        continue;
      }
      return -1;
    }
    return static_cast<ssize_t>(size);
  }

  // Why the body could not be read, as far as the stream can tell.
  std::string failure() const {
    if (!failure_.empty()) return failure_;
    return chunked_ ? "malformed chunked encoding" : "the body could not be read";
  }
  void setChunked(bool c) { chunked_ = c; }
  bool over() const { return over_; }
  size_t bodyRead() const { return consumed_ > headLen_ ? consumed_ - headLen_ : 0; }
  bool late() const { return late_; }
  void discard() { discard_ = true; }
  void hold(Duration d) {
    holding_ = true;
    holdFor_ = std::max(holdFor_, d);
  }
  bool holding() const { return holding_; }
  Duration holdFor() const { return holdFor_; }

 private:
  ssize_t rawRead(char* ptr, size_t size) {
    for (;;) {
      if (c_.ssl) {
        ERR_clear_error();
        int r = SSL_read(c_.ssl, ptr, static_cast<int>(std::min<size_t>(size, 1 << 20)));
        if (r > 0) return r;
        int e = SSL_get_error(c_.ssl, r);
        if (e == SSL_ERROR_ZERO_RETURN) return 0;
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
          if (!WaitFor(c_.fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, bodyUntil_)) {
            late_ = discard_ = true;
            return -1;
          }
          continue;
        }
        return -1;
      }
      ssize_t n = ::recv(c_.fd, ptr, size, 0);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!WaitFor(c_.fd, POLLIN, bodyUntil_)) {
          late_ = discard_ = true;
          return -1;
        }
        continue;
      }
      return -1;
    }
  }

  void Name(bool peer, std::string& ip, int& port) const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int r = peer ? ::getpeername(c_.fd, reinterpret_cast<sockaddr*>(&ss), &len)
                 : ::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&ss), &len);
    if (r != 0) return;
    char host[NI_MAXHOST] = {0};
    char serv[NI_MAXSERV] = {0};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, serv, sizeof serv,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
      return;
    ip = host;
    port = std::atoi(serv);
  }

  Conn& c_;
  const Limits& l_;
  size_t headLen_;
  size_t consumed_ = 0;
  SteadyTime bodyUntil_;
  bool over_ = false;
  bool late_ = false;
  bool chunked_ = false;
  std::string failure_;
  bool discard_ = false;
  bool holding_ = false;
  Duration holdFor_{};
};

void SlowDown(Duration d) {
  if (tCurrent && d > Duration::zero()) tCurrent->hold(d);
}

int CurrentSocket() { return tCurrent ? tCurrent->fd() : -1; }

std::string BodyFailure() { return tCurrent ? tCurrent->failure() : std::string(); }

PeerWatch::PeerWatch(int fd, std::function<void()> gone) {
  if (fd < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
  th_ = std::thread([fd, gone = std::move(gone), w = wake_[0]] {
    for (;;) {
      pollfd p[2] = {{fd, POLLRDHUP, 0}, {w, POLLIN, 0}};
      int r = ::poll(p, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || p[1].revents) return;
      if (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) {
        gone();
        return;
      }
    }
  });
}

PeerWatch::~PeerWatch() { Stop(); }

void PeerWatch::Stop() {
  if (!th_.joinable()) return;
  char one = 1;
  (void)!::write(wake_[1], &one, 1);
  th_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

// ---- the waiting room and the workers ----

class Guard {
 public:
  using Serve = std::function<bool(httplib::Stream&, bool last, bool& closed)>;

  Guard(Limits l, SSL_CTX* ctx, Serve serve) : l_(std::move(l)), ctx_(ctx), serve_(std::move(serve)) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    room_ = std::thread([this] { Room(); });
    live_ = std::max<size_t>(1, l_.workers);
    for (size_t i = 0; i < live_; i++) workers_.emplace_back([this] { Work(); });
  }

  ~Guard() {
    Stop();
    if (wake_ >= 0) ::close(wake_);
  }

  // A new connection from the accept loop.
  void Take(int fd) {
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    c->since = Clock::now();
    c->deadline = c->since + l_.head;
    if (ctx_) {
      c->ssl = SSL_new(ctx_);
      if (!c->ssl || SSL_set_fd(c->ssl, fd) != 1) return;
      SSL_set_accept_state(c->ssl);
    } else {
      c->handshook = true;
    }
    toRoom(std::move(c));
  }

  // Serves no new request: the room closes its connections and idle workers end; a request
  // being served goes on.
  void Shut() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    Wake();
    cv_.notify_all();
  }

  void Stop() { (void)StopWithin(std::nullopt); }

  // As Stop, waiting at most `within` for the requests being served; past it their
  // connections are shut (the client sees the end at once) and false is returned: the workers
  // still run, and the guard with the server it serves must live until a later Stop returns.
  bool StopWithin(std::optional<Duration> within) {
    std::lock_guard once(stopMu_);
    Shut();
    if (room_.joinable()) room_.join();
    if (within) {
      std::unique_lock lock(mu_);
      if (!ended_.wait_for(lock, *within, [&] { return live_ == 0; })) {
        for (Conn* c : serving_) ::shutdown(c->fd, SHUT_RDWR);
        return false;
      }
    }
    for (auto& t : workers_) t.join();
    workers_.clear();
    std::lock_guard lock(mu_);
    inbox_.clear();
    ready_.clear();
    return true;
  }

 private:
  void Wake() {
    uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }

  void toRoom(ConnPtr c) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      inbox_.push_back(std::move(c));
    }
    Wake();
  }

  // Writes a short refusal of our own and ends the connection (in the room: without waiting).
  void RefuseNow(Conn& c, int status) {
    std::string type = "text/plain; charset=utf-8", body = Reason(status) + "\n";
    if (l_.refusal) {
      auto [t, b] = l_.refusal(status);
      if (!t.empty()) type = t, body = b;
    }
    std::string msg = Sprintf("HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n", status,
                              Reason(status), type, body.size()) +
                      body;
    c.out = std::move(msg);
    c.outOff = 0;
  }

  // Sends what is left of c.out without blocking: 1 when all of it is gone, 0 when the
  // connection can take no more now, -1 when it failed.
  int Flush(Conn& c) {
    while (c.outOff < c.out.size()) {
      if (c.ssl) {
        ERR_clear_error();
        int r = SSL_write(c.ssl, c.out.data() + c.outOff, static_cast<int>(c.out.size() - c.outOff));
        if (r > 0) {
          c.outOff += r;
          continue;
        }
        int e = SSL_get_error(c.ssl, r);
        return e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ ? 0 : -1;
      }
      ssize_t n = ::send(c.fd, c.out.data() + c.outOff, c.out.size() - c.outOff, MSG_NOSIGNAL);
      if (n > 0) {
        c.outOff += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
    return 1;
  }

  // The answer is out: the sending side closes, and the rest of what the client sends is read
  // for a little while (so that closing does not reset the connection and lose the answer).
  void Drain(Conn& c, SteadyTime now) {
    ::shutdown(c.fd, SHUT_WR);
    c.draining = true;
    c.drainLeft = 1u << 20;
    c.deadline = now + std::chrono::seconds(2);
  }

  // Reads and drops; true when the connection is done.
  bool Drop(Conn& c) {
    char tmp[16384];
    for (;;) {
      ssize_t n = ::recv(c.fd, tmp, sizeof tmp, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      if (n <= 0 || static_cast<size_t>(n) >= c.drainLeft) return true;
      c.drainLeft -= n;
    }
  }

  enum class Got { kMore, kWhole, kGone, kTooBig };

  Got ReadHead(Conn& c) {
    if (!c.handshook) {
      ERR_clear_error();
      int r = SSL_do_handshake(c.ssl);
      if (r != 1) {
        int e = SSL_get_error(c.ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
          c.wantWrite = e == SSL_ERROR_WANT_WRITE;
          return Got::kMore;
        }
        return Got::kGone;
      }
      c.handshook = true;
      c.wantWrite = false;
    }
    for (;;) {
      // A kept-alive connection may send blank lines between requests.
      size_t lead = 0;
      while (lead < c.buf.size() && (c.buf[lead] == '\r' || c.buf[lead] == '\n')) lead++;
      if (lead) c.buf.erase(0, lead);
      if (HeadEnd(c.buf) != std::string::npos) return Got::kWhole;
      if (c.buf.size() >= l_.maxHead) return Got::kTooBig;
      char tmp[4096];
      size_t want = std::min(sizeof tmp, l_.maxHead - c.buf.size());
      ssize_t n;
      if (c.ssl) {
        ERR_clear_error();
        int r = SSL_read(c.ssl, tmp, static_cast<int>(want));
        if (r <= 0) {
          int e = SSL_get_error(c.ssl, r);
          if (e == SSL_ERROR_WANT_READ) return Got::kMore;
          if (e == SSL_ERROR_WANT_WRITE) {
            c.wantWrite = true;
            return Got::kMore;
          }
          return Got::kGone;
        }
        c.wantWrite = false;
        n = r;
      } else {
        n = ::recv(c.fd, tmp, want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Got::kMore;
        if (n <= 0) return Got::kGone;
      }
      c.buf.append(tmp, n);
    }
  }

  void Room() {
    std::list<ConnPtr> waiting;
    std::vector<pollfd> fds;
    std::vector<Conn*> order;
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (stopping_) break;
        for (auto& c : inbox_) waiting.push_back(std::move(c));
        inbox_.clear();
      }
      // Too many held: the connections waiting longest go first.
      size_t held = waiting.size() + busy_.load();
      while (held > l_.connections && !waiting.empty()) {
        auto oldest = std::min_element(waiting.begin(), waiting.end(),
                                       [](const ConnPtr& a, const ConnPtr& b) { return a->since < b->since; });
        waiting.erase(oldest);
        held--;
      }
      auto now = Clock::now();
      SteadyTime next = now + std::chrono::seconds(60);
      fds.clear();
      order.clear();
      fds.push_back({wake_, POLLIN, 0});
      for (auto& c : waiting) {
        short ev;
        if (c->draining) {
          ev = POLLIN;
          next = std::min(next, c->deadline);
        } else if (c->holding) {
          ev = c->holdUntil <= now ? POLLOUT : 0;
          next = std::min(next, c->holdUntil <= now ? c->deadline : c->holdUntil);
        } else {
          ev = c->wantWrite ? POLLOUT : POLLIN;
          next = std::min(next, c->deadline);
        }
        fds.push_back({c->fd, ev, 0});
        order.push_back(c.get());
      }
      int r = ::poll(fds.data(), fds.size(), MillisUntil(next));
      if (r < 0 && errno != EINTR) break;
      if (fds[0].revents & POLLIN) {
        uint64_t v;
        (void)!::read(wake_, &v, sizeof v);
      }
      now = Clock::now();
      std::vector<ConnPtr> whole;
      size_t i = 0;  // waiting is in the order of fds (after the wake-up descriptor)
      for (auto it = waiting.begin(); it != waiting.end(); i++) {
        Conn& c = **it;
        short rev = i < order.size() && order[i] == &c ? fds[i + 1].revents : 0;
        bool drop = false;
        if (c.draining) {
          drop = (rev && Drop(c)) || c.deadline <= now;
        } else if (c.holding) {
          if (c.holdUntil <= now) {
            if (c.deadline < c.holdUntil) c.deadline = now + l_.write;
            int f = Flush(c);
            if (f > 0) Drain(c, now);
            drop = f < 0 || (f == 0 && c.deadline <= now);
          }
        } else if (rev || (c.ssl && c.handshook && SSL_pending(c.ssl) > 0) || HeadEnd(c.buf) != std::string::npos) {
          switch (ReadHead(c)) {
            case Got::kMore: break;
            case Got::kGone: drop = true; break;
            case Got::kWhole:
              whole.push_back(std::move(*it));
              it = waiting.erase(it);
              continue;
            case Got::kTooBig: {
              RefuseNow(c, 431);
              c.holding = true;
              c.holdUntil = now;
              c.deadline = now + l_.write;
              int f = Flush(c);
              if (f > 0) Drain(c, now);
              drop = f < 0;
              break;
            }
          }
        }
        if (!drop && !c.holding && c.deadline <= now) drop = true;  // the head did not arrive in time
        if (drop) {
          it = waiting.erase(it);
        } else {
          ++it;
        }
      }
      if (!whole.empty()) {
        {
          std::lock_guard lock(mu_);
          for (auto& c : whole) ready_.push_back(std::move(c));
        }
        cv_.notify_all();
      }
    }
  }

  void Work() {
    for (;;) {
      ConnPtr c;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
        if (stopping_) {
          live_--;
          ended_.notify_all();
          return;
        }
        c = std::move(ready_.front());
        ready_.pop_front();
        serving_.insert(c.get());
        busy_++;
      }
      bool again = Handle(*c);
      {
        std::lock_guard lock(mu_);
        serving_.erase(c.get());
      }
      busy_--;
      if (again) toRoom(std::move(c));
    }
  }

  // Serves the request whose head is whole; true when the connection waits for another.
  bool Handle(Conn& c) {
    size_t headLen = HeadEnd(c.buf);
    GuardStream s(c, l_, headLen);
    HeadInfo info = Inspect(std::string_view(c.buf).substr(0, headLen), l_.maxBody);
    if (info.refuse) {
      RefuseNow(c, info.refuse);
      return Hold(c, Duration::zero());
    }
    c.served++;
    s.setChunked(info.chunked);
    // A chunked body may be left unread by a handler that refuses the request: its rest must
    // not be taken for the next request.
    bool last = c.served >= l_.requestsPerConnection || info.chunked;
    {
      std::lock_guard lock(mu_);
      last = last || stopping_;
    }
    bool closed = false;
    tCurrent = &s;
    bool ok = false;
    try {
      ok = serve_(s, last, closed);
    } catch (...) {
      ok = false;
    }
    tCurrent = nullptr;
    if (s.over() || s.late()) {
      // httplib's own answer to a body cut short is dropped for ours.
      s.discard();
      RefuseNow(c, s.over() ? 413 : 408);
      return Hold(c, s.holdFor());
    }
    if (s.holding()) return Hold(c, s.holdFor());
    if (!ok || closed || last || s.bodyRead() < info.length) return false;
    c.since = Clock::now();
    c.deadline = c.since + l_.idle;
    return true;
  }

  // The answer in c.out leaves from the waiting room after d; then the connection ends.
  bool Hold(Conn& c, Duration d) {
    c.holding = true;
    c.since = Clock::now();
    c.holdUntil = c.since + d;
    c.deadline = c.holdUntil + l_.write;
    c.outOff = 0;
    c.buf.clear();
    return true;
  }

  Limits l_;
  SSL_CTX* ctx_;
  Serve serve_;
  int wake_ = -1;
  std::mutex stopMu_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<ConnPtr> inbox_;
  std::deque<ConnPtr> ready_;
  std::atomic<size_t> busy_{0};
  size_t live_ = 0;                // workers not yet ended (under mu_)
  std::set<Conn*> serving_;        // the connections workers serve now (under mu_)
  std::condition_variable ended_;  // a worker ended
  std::thread room_;
  std::vector<std::thread> workers_;
};

// ---- the server ----

namespace {

// Runs the accept loop's task at once: the connection only changes hands there.
class AtOnce : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

Server::Server(Limits limits, std::function<bool(SSL_CTX&)> tls)
    : httplib::SSLServer([tls](SSL_CTX& c) { return tls ? tls(c) : true; }), tls_(static_cast<bool>(tls)) {
  valid_ = httplib::SSLServer::is_valid();
  new_task_queue = [] { return new AtOnce; };
  // The guard's stream ends a body at its cap; httplib's own check must not answer first.
  set_payload_max_length(limits.maxBody * 2);
  // httplib sets SO_REUSEPORT, with which a second program (another user's Zorel, or anyone)
  // binds the same port and the kernel hands it half of our connections. Only SO_REUSEADDR:
  // a port in use is refused, and we listen elsewhere.
  set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  guard_ = std::make_unique<Guard>(std::move(limits), tls_ ? ssl_context() : nullptr,
                                   [this](httplib::Stream& strm, bool last, bool& closed) {
                                     return process_request(strm, last, closed, nullptr);
                                   });
}

Server::~Server() { Stop(); }

bool Server::is_valid() const { return valid_; }

bool Server::bind_to_port(const std::string& host, int port, int socket_flags) {
  if (!httplib::SSLServer::bind_to_port(host, port, socket_flags)) return false;
  ::listen(svr_sock_, 1024);
  return true;
}

int Server::bind_to_any_port(const std::string& host, int socket_flags) {
  int port = httplib::SSLServer::bind_to_any_port(host, socket_flags);
  if (port > 0) ::listen(svr_sock_, 1024);
  return port;
}

void Server::Shut() {
  // Once: after the accept loop has ended and closed the socket, its number may be another
  // file's.
  if (!shut_.exchange(true)) {
    stop();
    // httplib's stop does nothing before its accept loop has begun: a loop that begins later
    // finds its socket shut and ends at once.
    if (socket_t s = svr_sock_; s != INVALID_SOCKET) ::shutdown(s, SHUT_RDWR);
  }
  if (guard_) guard_->Shut();
}

void Server::Stop() {
  Shut();
  if (guard_) guard_->Stop();
}

bool Server::Stop(Duration within) {
  Shut();
  return guard_ ? guard_->StopWithin(within) : true;
}

bool Server::process_and_close_socket(socket_t sock) {
  guard_->Take(sock);
  return true;
}

}  // namespace zorel::httpd
