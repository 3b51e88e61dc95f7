/*
 * Supplies the run functions for the tools that read logs and providers, switch the mode or flush
 * DNS. Each run is registered only when the host hooks it calls are set, which is how mcpServer
 * later knows to leave its tool out. The reading runs call their hook directly. The changing runs
 * pass the operation to gate.change and report success only when it returned no error.
 */
#include "mcp/agent_tools.h"

#include "base/format.h"
#include "i18n/i18n.h"
#include "mcp/args.h"

namespace zorel::mcp {

namespace {


}  // namespace

// The lambdas copy host, so the caller's AgentHost may go away. The gate is held by reference and
// has to outlive the returned runs.
std::map<std::string, Tool::RunFn> agentRuns(Gate& gate, const AgentHost& host) {
  std::map<std::string, Tool::RunFn> runs;

  if (host.logs) {
    runs["get_logs"] = [host](const Context&, Session&, const Json& args) -> zorel::Result<ToolValue> {
      std::string level;
      int64_t limit = 0;
      if (auto st = Args(args).Field("level", &level).Field("limit", &limit).Decode(); !st) return Fail(st.error());
      // A limit left out is still 0 and becomes 100. So does one out of range: 5000 gives 100, not
      // 1000.
      if (limit < 1 || limit > 1000) limit = 100;
      std::vector<NumberedLog> lines = host.logs();
      Json logs = Json::array();
      // Pointers into lines, which must not change while they are used. Filtering comes before
      // cutting, so limit counts matching lines.
      std::vector<const NumberedLog*> kept;
      for (const auto& l : lines)
        if (level.empty() || LevelRank(l.level) >= LevelRank(level)) kept.push_back(&l);
      // Keeps the newest: of 250 matches with limit 100, from is 150. The comparison stops the
      // unsigned subtraction from wrapping when there are fewer.
      size_t from = kept.size() > static_cast<size_t>(limit) ? kept.size() - static_cast<size_t>(limit) : 0;
      for (size_t i = from; i < kept.size(); i++) logs.push_back(kept[i]->line);
      Json out = Json::object();
      out["logs"] = std::move(logs);
      return ToolValue(out);
    };
  }

  if (host.providerViews) {
    runs["list_providers"] = [host](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> {
      Json out = Json::object();
      out["providers"] = host.providerViews();
      return ToolValue(out);
    };
  }

  if (host.providerViews && host.provider && host.updateProvider && host.updateAll) {
    runs["update_providers"] = [&gate, host](const Context& ctx, Session& sess,
                                             const Json& args) -> zorel::Result<ToolValue> {
      std::string id;
      if (auto st = Args(args).Field("id", &id).Decode(); !st) return Fail(st.error());
      std::string detail = "all";
      // An unknown id fails here, before the gate is involved. An empty id means every enabled
      // subscription.
      if (!id.empty()) {
        auto p = host.provider(id);
        if (!p) return Fail(Sprintf("no provider %q", id));
        detail = p->name;
      }
      // The operation captures this call's locals by reference, so it is valid only until the run
      // returns.
      auto st = gate.change(
          ctx, &sess, "更新 Provider", "Update Providers",
          [&] { return id.empty() ? host.updateAll(ctx) : host.updateProvider(ctx, id); }, detail);
      if (!st) return Fail(st.error());
      Json out = Json::object();
      // Read after the update, so the answer shows its outcome.
      out["providers"] = host.providerViews();
      return ToolValue(out);
    };
  }

  if (host.mode && host.setMode) {
    runs["set_mode"] = [&gate, host](const Context& ctx, Session& sess, const Json& args) -> zorel::Result<ToolValue> {
      std::string mode;
      if (auto st = Args(args).Field("mode", &mode).Decode(); !st) return Fail(st.error());
      // A mode that doesn't exist is the controller's to refuse, once the change is approved.
      std::string old = host.mode();
      // Nothing would change, so the gate is not asked.
      if (old == mode) return ToolValue("The mode is " + mode + " already.");
      auto st = gate.change(
          ctx, &sess, "切换代理模式", "Switch the proxy mode", [&] { return host.setMode(mode); },
          "mode: " + old + " → " + mode);
      if (!st) return Fail(st.error());
      return ToolValue("The mode is now " + mode + ".");
    };
  }

  if (host.flushDNS) {
    // No arguments: any key given fails the call, as for every tool.
    // Takes no arguments and ignores whatever it is given.
    runs["flush_dns"] = [&gate, host](const Context& ctx, Session& sess, const Json&) -> zorel::Result<ToolValue> {
      auto st = gate.change(ctx, &sess, "清空 DNS 缓存", "Flush the DNS cache", [&] { return host.flushDNS(); }, "DNS");
      if (!st) return Fail(st.error());
      return ToolValue(std::string("Flushed."));
    };
  }
  return runs;
}

}  // namespace zorel::mcp
