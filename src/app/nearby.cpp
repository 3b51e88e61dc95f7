/*
 * Shares configurations between devices on the LAN. startOn() brings up the exchange server and a
 * thread that repeats the announcement; an offer arrives through receive(), which blocks in
 * NearbyAsk::wait() until the user answers or the context ends, then writes the bundle to a
 * temporary file and imports it. mu_ guards the server, the announcer and the last announcement,
 * and has to be free whenever the announcer is joined, because announce() takes it. Identity and
 * Wi-Fi name have locks of their own.
 */
#include "app/nearby.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "app/app.h"
#include "app/backup.h"
#include "app/cli_entry.h"
#include "backup/bundle.h"
#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "nearby/link.h"

namespace zorel::app {

using i18n::T;

namespace {

// A device's name for the log: printable, bounded.
std::string ForLogInNearby(std::string_view s) {
  // Keeps at most 80 bytes and turns control bytes into '?', so a name with a newline still takes
  // one log line. Bytes from 0x80 up pass, which leaves UTF-8 text readable.
  std::string out;
  for (unsigned char c : s.substr(0, 80)) out += (c >= 0x20 && c != 0x7f) ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

// ---- the ask ----

bool NearbyAsk::answer(const std::string& a) {
  std::lock_guard lock(mu_);
  // Set even when the reply below is refused: receive() reads it later to tell whether the screen
  // had already let go of the ask.
  answered_ = true;
  // Reply and withdrawal are both decided under mu_, so whichever comes first wins, and a reply
  // that returned true is the one wait() hands out.
  if (reply_ || withdrawn_) return false;
  reply_ = a;
  cv_.notify_all();
  return true;
}

bool NearbyAsk::answered() {
  std::lock_guard lock(mu_);
  return answered_;
}

bool NearbyAsk::withdrawn() {
  std::lock_guard lock(mu_);
  return withdrawn_;
}

std::optional<std::string> NearbyAsk::wait(const Context& ctx) {
  std::unique_lock lock(mu_);
  // The reply is looked at before the context: an answer that got in just as the time ran out
  // still counts.
  while (!reply_) {
    if (ctx.Done()) {
      withdrawn_ = true;
      return std::nullopt;
    }
    // Nothing notifies cv_ when ctx ends, so the wait wakes every 50 ms to look at it again.
    cv_.wait_for(lock, std::chrono::milliseconds(50));
  }
  return reply_;
}

// ---- small helpers ----

int nearbyStartPort(const settings::Settings& s) {
  auto ports = listenPorts(s);
  return std::find(ports.begin(), ports.end(), 7901) != ports.end() ? 0 : 7901;
}

bool wifiInterface(const std::string& name) {
  std::string n = AsciiLower(name);
  // Compared in lower case. The "wl" prefix takes Linux names such as wlan0 and wlp2s0; the other
  // patterns may stand anywhere in the name.
  return n.starts_with("wl") || n.find("wi-fi") != std::string::npos || n.find("wlan") != std::string::npos ||
         n.find("wireless") != std::string::npos;
}

std::string defaultNameOf(const std::string& hostname) {
  std::string h = hostname;
  // The order decides what is left: "box.lan.local" loses both endings and gives "box", while
  // "box.local.lan" loses just ".lan" and gives "box.local".
  if (h.ends_with(".local")) h.resize(h.size() - 6);
  if (h.ends_with(".lan")) h.resize(h.size() - 4);
  return h.empty() ? "Zorel" : h;
}

std::string cutName(const std::string& name, size_t max) {
  if (name.size() <= max) return name;
  // name[n] is the first byte to be dropped. While it is a UTF-8 continuation byte (10xxxxxx) the
  // cut would split a character, so it moves back: "abé" is 61 62 c3 a9, and with max 3 the cut
  // goes from a9 to c3 and leaves "ab".
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xc0) == 0x80) n--;
  return name.substr(0, n);
}

std::string rangeOf(uint32_t ip) {
  std::string t = nearby::dnssd::IPText(ip & 0xffffff00u);
  if (t.ends_with(".0")) t.resize(t.size() - 2);
  return t + ".x";
}

// Null when the slot is empty or holds another kind of Nearby, so callers have to check it.
NearbyService* nearbyOf(App& a) { return dynamic_cast<NearbyService*>(a.services().nearby.get()); }

// ---- the service ----

NearbyService::NearbyService(App& a) : a_(a) {}

// The announcer thread uses this object, and destroying a joinable std::thread would end the
// process.
NearbyService::~NearbyService() { stop(); }

std::shared_ptr<const nearby::Identity> NearbyService::identity() {
  // A lock apart from mu_, because announce() holds mu_ while self() comes here. Code under idMu_
  // must therefore not take mu_. A failed load isn't remembered, so the next call tries again.
  std::lock_guard lock(idMu_);
  if (identity_) return identity_;
  auto id = nearby::Identity::LoadOrMake(JoinPath(a_.dataDir(), "nearby-key.pem"));
  if (!id) {
    Logf("nearby: id: %s", id.error().message());
    return nullptr;
  }
  identity_ = std::make_shared<const nearby::Identity>(std::move(*id));
  return identity_;
}

std::string NearbyService::id() {
  auto key = identity();
  if (!key) return {};
  std::string want = key->id();
  // Settings are written just when the stored id differs from the key's. A failed write is logged,
  // and the caller gets the key's id all the same.
  if (a_.settings().Get().Nearby.ID != want) {
    // The id is the identity key's: it cannot be claimed by another device.
    auto r = a_.settings().Adopt([&](settings::Settings& s) { s.Nearby.ID = want; });
    if (!r) Logf("nearby: id: %s", r.error().message());
  }
  return want;
}

std::string NearbyService::defaultName() {
  std::call_once(nameOnce_, [this] {
    // The zeroed buffer and the length one short of it keep the text terminated even when
    // gethostname cuts a long name.
    char buf[256] = {0};
    std::string host = ::gethostname(buf, sizeof buf - 1) == 0 ? buf : "";
    defaultName_ = defaultNameOf(host);
  });
  return defaultName_;
}

nearby::Device NearbyService::self() {
  nearby::Device d;
  settings::Settings s = a_.settings().Get();
  // The id from the settings is a fallback for when the key can't be loaded; with a key, the key's
  // own id replaces it below.
  d.ID = s.Nearby.ID;
  d.Name = std::string(TrimAsciiSpace(s.Nearby.Name));
  if (d.Name.empty()) d.Name = defaultName();
  d.Kind = "linux";
  d.Version = Version();
  if (auto key = identity()) {
    d.Key = key->publicKey();
    d.ID = key->id();
  }
  return d;
}

Status NearbyService::setName(const std::string& raw) {
  std::string name(TrimAsciiSpace(raw));
  // A name equal to the default is stored as empty, which self() reads as "use the default", so it
  // follows the host name in later runs. The comparison comes before the cut, on the full name.
  if (name == defaultName()) name.clear();
  name = cutName(name, 60);
  // The devices that read the name refuse any control character, C1 (U+0080–U+009F) too.
  for (size_t i = 0; i < name.size(); i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // C1 characters are c2 80 to c2 9f in UTF-8, so the byte after c2 decides: U+0085 (c2 85) is
    // refused, while the sign © (c2 a9) passes.
    bool c1 = c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xa0;
    if (c < 0x20 || c == 0x7f || c1) return Fail(T("名字里不能有控制字符", "A name can't hold control characters"));
  }
  auto r = a_.settings().Update([&](settings::Settings& s) { s.Nearby.Name = name; });
  if (!r) return Fail(r.error());
  a_.go([this] { announce(true); });
  return Ok();
}

void NearbyService::start() { startOn(nearbyStartPort(a_.settings().Get())); }

void NearbyService::startOn(int port) {
  // A second start moves the service: the running server and its announcer end first.
  bool running;
  {
    std::lock_guard lock(mu_);
    running = announcer_.joinable() || server_;
  }
  // stop() locks mu_ itself and joins a thread that locks it too, so it runs after the block above
  // has let go of the lock.
  if (running) stop();
  id();
  auto srv = std::make_shared<nearby::Server>();
  srv->identity = identity();
  srv->Self = [this] { return self(); };
  srv->Receive = [this](const Context& ctx, const nearby::Offer& o) { return receive(ctx, o); };
  srv->Timeout = answerWithin;
  // The server is published in server_ once it listens. After a failed start server_ stays null,
  // so port() gives 0 and link() an empty text.
  if (auto p = srv->Start(port); !p) {
    Logf("nearby: %s", p.error().message());
    return;
  }
  std::lock_guard lock(mu_);
  server_ = std::move(srv);
  // stop() cancelled the previous context, and a thread started on a cancelled one would end after
  // its first round.
  stop_ = Context::WithCancel(Context::Background());
  // The text announce() compares holds at least the "|", so it differs from an empty last_ and the
  // first round announces.
  last_.clear();
  // The thread gets its own copy of the context, so it doesn't read stop_ while a later start
  // replaces it.
  announcer_ = std::thread([this, ctx = stop_] { announcer(ctx); });
}

void NearbyService::announcer(Context ctx) {
  do {
    announce(false);
    // Outside every lock: the requests of a server shut for a move (an offer being imported)
    // end here.
    std::shared_ptr<nearby::Server> srv;
    {
      std::lock_guard lock(mu_);
      srv = server_;
    }
    if (srv) srv->Settle();
  } while (!ctx.WaitFor(announceEvery));
}

void NearbyService::announce(bool force) {
  std::lock_guard lock(mu_);
  // No server, or one without a port, leaves nothing to announce. This is also where an
  // announcement still queued when stop() ran ends.
  if (!server_ || server_->Port() == 0) return;
  nearby::Device me = self();
  std::vector<std::string> all;
  for (const auto& i : interfaces())
    for (uint32_t ip : i.IPs) all.push_back(nearby::dnssd::IPText(ip));
  std::sort(all.begin(), all.end());
  std::string text = me.Name + "|" + Join(all, ",");
  if (text == last_ && !force) return;
  last_ = text;
  if (auto st = adv_.Advertise(server_->Port(), me); !st) Logf("nearby: announce: %s", st.error().message());
}

void NearbyService::stop() {
  std::thread t;
  std::shared_ptr<nearby::Server> srv;
  {
    std::lock_guard lock(mu_);
    stop_.Cancel();
    // The thread and the server are taken out under the lock and ended outside it, since the
    // announcer may be waiting for mu_ in announce(). A second stop() finds both empty.
    t.swap(announcer_);
    srv.swap(server_);
  }
  if (t.joinable()) t.join();
  // After the join, so that the announcer can't advertise again, and before the close, so the
  // announcement ends before the server it points to.
  adv_.Stop();
  if (srv) srv->Close();
}

bool NearbyService::yield(int port) {
  // Called under the settings lock: the server moves to another port without waiting for its
  // requests (the announcer waits for them later), since an accepted offer being imported
  // waits for that lock.
  {
    std::lock_guard lock(mu_);
    // True tells the caller that the port was held here and has been given up; any other port
    // leaves the server alone.
    if (port == 0 || !server_ || server_->Port() != port) return false;
    // The same server object is started again, so its identity and callbacks carry over and
    // server_ stays valid.
    server_->Shut();
    if (auto p = server_->Start(0); !p) Logf("nearby: %s", p.error().message());
    // As after every start, the new port is announced whatever the last announcement was.
    last_.clear();
  }
  // announce() reads the settings, whose lock the caller holds, and takes mu_; handing it to
  // another task avoids waiting for either here.
  a_.go([this] { announce(true); });
  return true;
}

int NearbyService::port() {
  std::lock_guard lock(mu_);
  return server_ ? server_->Port() : 0;
}

std::vector<nearby::Device> NearbyService::browse(const Context& ctx, Duration d) {
  return nearby::dnssd::Browse(ctx, id(), d);
}

Result<std::string> NearbyService::bundle() {
  auto b = configBundle(a_);
  if (!b) return Fail(b.error());
  return backup::Encode("", *b);
}

std::pair<nearby::Answer, Status> NearbyService::send(const Context& ctx, const std::string& addr, const std::string& via,
                                                      const std::string& key, std::function<void(const std::string&)> onCode) {
  auto b = bundle();
  if (!b) return {"", Fail(b.error())};
  nearby::SendArgs args;
  args.addr = addr;
  args.bundle = std::move(*b);
  // Anything but "qr" is sent as "list".
  args.via = via == "qr" ? "qr" : "list";
  args.oneTimeKey = key;
  args.self = self();
  args.identity = identity();
  args.onCode = std::move(onCode);
  return nearby::Send(ctx, args);
}

std::pair<nearby::Answer, Status> NearbyService::receive(const Context& ctx, const nearby::Offer& o) {
  Frontend& fe = a_.frontend();
  // With no screen to ask on, or while quitting, the sender gets an immediate "reject" instead of
  // waiting for its time to run out.
  if (!fe.hasUI() || a_.isQuitting()) return {"reject", Ok()};
  auto sum = nearby::Summarize(a_.providers().List(), o.Decoded);
  if (!sum) return {"reject", Ok()};
  auto ask = std::make_shared<NearbyAsk>();
  ask->from = o.From;
  ask->via = o.Via;
  ask->sum = *sum;
  ask->code = o.Code;
  Logf("nearby: an offer from %s (%s)", ForLogInNearby(o.From.Name), o.From.Addr);
  // False means the frontend didn't take the ask; nobody would answer it, so the offer is rejected
  // without waiting.
  if (!fe.nearbyAsk(ask)) return {"reject", Ok()};
  a_.showWindow();
  auto answer = ask->wait(ctx);
  if (!answer) {
    // The screen lets go of the ask; while it still showed it (nobody answered it meanwhile,
    // which is what takes an ask off the screen) the user is told.
    fe.nearbyGone(ask);
    Frontend* f = &fe;
    // answered() is asked when the posted function runs, not now, so an answer given in between
    // silences the message. The captured pointer keeps the ask alive until then.
    fe.post([f, ask] {
      if (!ask->answered()) f->toast(std::string(T("对方撤回了发来的配置", "The sender withdrew the configuration")));
    });
    auto err = ctx.Err();
    return {"", err ? Fail("nearby: the offer ended") : Fail(err.error())};
  }
  // "reject", like any other word that isn't an acceptance, goes back unchanged and nothing is
  // imported.
  if (*answer != "merge" && *answer != "overwrite") return {*answer, Ok()};
  // An offer answered while the program began quitting is not imported: the core is being
  // stopped and the import could only fail part-way.
  if (a_.isQuitting()) return {"", Fail("nearby: quitting, the offer was not imported")};
  const char* tmp = std::getenv("TMPDIR");
  std::string path = JoinPath(tmp && *tmp ? tmp : "/tmp", "zorel-nearby-XXXXXX.zorel");
  // The 6 is the length of ".zorel", which mkstemps leaves in place while it writes the unique
  // part into path. The file is created readable by its owner alone.
  int fd = ::mkstemps(path.data(), 6);
  if (fd < 0) return {*answer, Fail(Error::FromErrno("nearby: temporary file"))};
  Status st = Ok();
  size_t off = 0;
  while (off < o.Bundle.size()) {
    // write may take fewer bytes than asked for, so the loop goes on from off until the whole
    // bundle is in the file.
    ssize_t n = ::write(fd, o.Bundle.data() + off, o.Bundle.size() - off);
    if (n <= 0) {
      st = Fail(Error::FromErrno("nearby: write " + path));
      break;
    }
    off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && st) st = Fail(Error::FromErrno("nearby: close " + path));
  // Imports just a file that was written and closed without error; "merge" becomes the
  // "compatible" mode. The file is removed whether or not the import worked.
  if (st) st = importConfigMode(a_, path, "", *answer == "overwrite" ? "overwrite" : "compatible");
  ::unlink(path.c_str());
  if (!st) {
    fe.toast(st.error().message());
    // The answer goes back even though the import failed; the status beside it carries the
    // failure.
    return {*answer, st};
  }
  fe.toast(Sprintf(*answer == "overwrite" ? T("已换成 %s 的配置", "Now using %s's configuration")
                                          : T("已合并 %s 的配置", "Merged %s's configuration"),
                   o.From.Name));
  return {*answer, Ok()};
}

std::optional<uint32_t> NearbyService::primaryLAN() {
  auto ifs = interfaces();
  if (ifs.empty()) return std::nullopt;
  // The first interface that looks like Wi-Fi wins, otherwise the first listed. IPs.front() needs
  // every entry of interfaces() to have at least one address.
  for (const auto& i : ifs)
    if (wifiInterface(i.name)) return i.IPs.front();
  return ifs.front().IPs.front();
}

std::string NearbyService::link() {
  // port() takes mu_ itself, so it is called before the lock below, which is not recursive.
  int p = port();
  auto ip = primaryLAN();
  if (p == 0 || !ip) return {};
  std::string key;
  {
    std::lock_guard lock(mu_);
    // Checked again, since a stop() may have taken the server after port() returned.
    if (server_) key = server_->OneTimeKey();
  }
  return nearby::MakeLink(nearby::HostPort(nearby::dnssd::IPText(*ip), p), key);
}

std::pair<std::string, std::string> NearbyService::network() {
  auto ip = primaryLAN();
  if (!ip) return {};
  return {wifiName(), rangeOf(*ip)};
}

std::string NearbyService::wifiName() {
  std::lock_guard lock(wifiMu_);
  auto now = std::chrono::steady_clock::now();
  // The answer is kept for 15 s, an empty one too. wifiMu_ stays held while the command runs, up
  // to 2 s, so callers that come meanwhile wait and then use its result instead of starting their
  // own.
  if (wifiAt_ != SteadyTime{} && now - wifiAt_ < std::chrono::seconds(15)) return wifi_;
  std::string name;
  auto r = RunCommand({.argv = {"iwgetid", "-r"}, .timeout = std::chrono::seconds(2), .maxOutput = 4096});
  if (r && r->Ok()) {
    name = std::string(TrimAsciiSpace(r->out));
    if (name == "<redacted>" || name.find_first_of("\r\n") != std::string::npos) name.clear();
    for (unsigned char c : name)
      if (c < 0x20 || c == 0x7f) name.clear();
    name = cutName(name, 64);
  }
  wifiAt_ = now;
  wifi_ = name;
  return name;
}

}  // namespace zorel::app
