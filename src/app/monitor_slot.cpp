/*
 * Adapts monitor::Monitor to the controller's Monitor interface. The constructor gives the monitor
 * its two sources, the process finder and this machine's addresses; after that the overrides
 * forward to the same shared monitor. A caller configures the slot and runs it with a core client,
 * while the readers ask for totals, connections, logs and usage.
 */
#include "app/monitor_slot.h"

#include "gateway/lan.h"
#include "procinfo/finder.h"

namespace zorel::app {

namespace {

class MonitorSlot : public Monitor {
 public:
  explicit MonitorSlot(const std::string& statsPath)
      : m_(std::make_shared<monitor::Monitor>(statsPath)), finder_(std::make_shared<procinfo::Finder>(250ms)) {
    // Captures the shared finder rather than this, so the callback stays valid for as long as the
    // monitor holds it, whatever happens to the slot.
    m_->setFindProcess([f = finder_](const std::string& network, const std::string& src) { return f->Find(network, src); });
    // This machine's addresses (LAN and TUN ones too), so that a source that is this machine
    // never counts as an app that went unnamed; asked every poll, read again only when the
    // addresses changed.
    m_->setMine([mine = std::make_shared<gateway::LocalAddrCache>()] { return mine->Get(); });
  }

  void run(const Context& ctx, std::shared_ptr<mihomo::Client> client, bool fed) override {
    // Without a client there is no core to read from, and both branches below dereference it.
    if (!client) return;
    if (fed)
      m_->RunFed(ctx, *client);
    else
      m_->Run(ctx, *client);
  }
  void configure(const std::string& skipGroup, std::function<Duration()> every) override {
    m_->setSkipGroup(skipGroup);
    m_->setEvery(std::move(every));
  }
  void wake() override { m_->Wake(); }
  void flush() override { m_->Flush(); }
  void feed(const mihomo::Log& l) override { m_->Feed(l.type, l.payload); }
  void note(std::string_view text) override { m_->Note(text); }
  int64_t memory() override { return m_->Now().Memory; }
  monitor::Totals now() override { return m_->Now(); }
  std::vector<monitor::Conn> conns() override { return m_->Conns(); }
  std::vector<monitor::Log> logs(uint64_t after) override { return m_->Logs(after); }
  std::vector<monitor::Rate> rates() override { return m_->Rates(); }
  std::vector<monitor::Event> events(int n) override { return m_->Events(n); }
  // Wants just the failure count of the range, so it passes 0 for the list length that usage()
  // takes from its caller.
  int64_t failedIn(Duration range) override { return m_->Usage(range, 0).Failed; }
  monitor::UsageReport usage(Duration range, int n) override { return m_->Usage(range, n); }
  void onTick(std::function<void()> fn) override { m_->OnTick(std::move(fn)); }

 private:
  std::shared_ptr<monitor::Monitor> m_;
  std::shared_ptr<procinfo::Finder> finder_;
};

}  // namespace

std::shared_ptr<Monitor> newMonitorSlot(const std::string& statsPath) { return std::make_shared<MonitorSlot>(statsPath); }

}  // namespace zorel::app
