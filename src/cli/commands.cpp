// The command tree: every word the command line knows, its arguments, options, help and handler.
#include <memory>

#include "base/format.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "i18n/i18n.h"

namespace zorel::cli {
namespace {

using CmdPtr = std::shared_ptr<Command>;
using Handler = std::function<Status(Ctx&)>;

// Picks the language at the moment of the call, so an Args text is fixed while the tree is being
// built. A tree built before a change of language keeps the old wording there. Short and the
// options' help are different: they are handed over with both texts.
std::string W(std::string_view zh, std::string_view en) { return std::string(i18n::T(zh, en)); }

// The initializers passed in name their fields, and C++ wants those names in the order Command
// declares them: a new field written out of order here does not compile.
CmdPtr Make(Command c) { return std::make_shared<Command>(std::move(c)); }

// Fails with the name of the innermost command, as in "tui: not available". It reads
// c.path.back(), so the path must hold at least one command.
Status notAvailable(Ctx& c) { return std::unexpected(Error(c.path.back()->Name + ": not available")); }

// Lets the table write an option on one line. The order is long name, one-letter name ("" for
// none), kind, help, then the accepted values. The kinds used below are string, int and bool.
// Values are given as text even for an int, such as "6", "12" and "24". There is no slot for a
// default, so a default named in a help text is only wording, and changing it there does not
// change what a handler does.
Flag F(std::string name, std::string shortName, std::string kind, words help, std::vector<std::string> choices = {}) {
  return Flag{std::move(name), std::move(shortName), std::move(kind), help, std::move(choices)};
}

// The part of `zorel route` that creates, orders and sets up groups. It returns a flat list, which
// tree() appends after use, lock and unlock, so the order of the calls here is the order in which
// the commands are stored.
std::vector<CmdPtr> groupCommands() {
  // These three options are built once and copied into both new and move, so a group is placed
  // with the same words whether it is being made or moved. A change here reaches both commands.
  Flag before = F("before", "", "string", {"排在这个路由组前面", "Put it just before this group"});
  Flag after = F("after", "", "string", {"排在这个路由组后面", "Put it just after this group"});
  Flag at = F("at", "", "int", {"排在第几位，1 最先匹配", "Its place in the list, 1 being tried first"});
  // For the commands whose one argument is a route. Args is only the wording: the number of
  // arguments is stated apart from it in Min and Max, so the two have to be changed together.
  std::string routeW = W("<路由>", "<route>");
  std::vector<CmdPtr> out;
  // No Min, because the route may be left out: the first example has no argument and the second
  // has one.
  out.push_back(Make({.Name = "show", .Args = W("[路由]", "[route]"),
                      .Short = {"查看路由组的设置：节点策略、范围、测速站点、服务和你的规则", "Show how route groups are set up: the strategy, the range, test sites, services and your rules"},
                      .Examples = {"zorel route show", "zorel route show ai", "zorel route show ai --json"},
                      .Max = 1, .Run = runRouteShow}));
  // With Max = 1 a name containing a space must be quoted: `zorel route new My Group` passes two
  // arguments, `zorel route new "My Group"` one.
  out.push_back(Make({.Name = "new", .Args = W("<名字>", "<name>"),
                      .Short = {"新建路由组：自动选最快的节点，还没有规则，再用 rules add 把流量送过来", "Create a route group: the fastest node, no rules yet; send traffic to it with rules add"},
                      .Examples = {"zorel route new Netflix", "zorel route new Work --before ai", "zorel rules add netflix.com Netflix"},
                      .Flags = {before, after, at}, .Min = 1, .Max = 1, .Run = runRouteNew}));
  // Both arguments are required, the present route first and the new name second.
  out.push_back(Make({.Name = "rename", .Args = W("<路由> <名字>", "<route> <name>"),
                      .Short = {"重命名路由组（default、direct 和 reject 不能改名）", "Rename a route group (default, direct and reject keep their names)"},
                      .Examples = {"zorel route rename media \"Video\""}, .Min = 2, .Max = 2, .Run = runRouteRename}));
  // Nothing in the table ties --to and --drop-rules together. They can both be given, since
  // built-in services still need a group to go to when the user's own rules are deleted.
  out.push_back(Make({.Name = "remove", .Aliases = {"rm"}, .Args = routeW,
                      .Short = {"删除路由组，它的服务和规则交给另一个", "Delete a route group; its services and rules go to another"},
                      .Examples = {"zorel route remove Netflix", "zorel route remove Netflix --to media", "zorel route remove work --drop-rules"},
                      .Flags = {F("to", "", "string", {"接收它的服务和规则的路由组（默认 default）", "The group that takes its services and rules (default: default)"}),
                                F("drop-rules", "", "bool", {"连同我加的规则和服务一起删除，只把内置服务交出去", "Delete my rules and services in it too; only its built-in services move"})},
                      .Min = 1, .Max = 1, .Run = runRouteRemove}));
  // One handler covers two uses: with a route it restores that group, without one it lists the
  // candidates. That is why no Min is set.
  out.push_back(Make({.Name = "restore", .Args = W("[路由]", "[route]"),
                      .Short = {"恢复删掉的内置路由组（ai、media、dev）和它的内置服务；不写路由时列出能恢复的", "Bring back a deleted built-in route group (ai, media, dev) with its built-in services; with no route, list the ones that can come back"},
                      .Examples = {"zorel route restore", "zorel route restore media"}, .Max = 1, .Run = runRouteRestore}));
  // The new place comes from an option and not from a second argument. Min = 1 therefore counts
  // the route alone, and `zorel route move dev` passes the count although it names no place.
  out.push_back(Make({.Name = "move", .Args = routeW,
                      .Short = {"调整路由组的顺序：从上到下匹配，排在前面的先接走流量", "Reorder the route groups: they are tried from the top, and the one above takes the traffic first"},
                      .Examples = {"zorel route move reject --at 1", "zorel route move Netflix --before media", "zorel route move dev --after ai"},
                      .Flags = {before, after, at}, .Min = 1, .Max = 1, .Run = runRouteMove}));
  // The strategy word is optional because an option can imply it: `zorel route strategy media --by
  // download --every 12` has one argument, `zorel route strategy ai auto` two. Its three words
  // appear only in Args. Choices is not used, as the first argument here is a route, whose names
  // the user can make up.
  out.push_back(Make({.Name = "strategy", .Args = W("<路由> [auto|order|fixed]", "<route> [auto|order|fixed]"),
                      .Short = {"设置节点策略：auto 自动最快，order 顺序备用，fixed 固定节点", "Set the node strategy: auto the fastest, order a backup order, fixed one node"},
                      .Examples = {"zorel route strategy ai auto", "zorel route strategy ai fixed --node \"🇯🇵 Tokyo 02\"",
                                   "zorel route strategy media --by download --every 12", "zorel route strategy dev order"},
                      .Flags = {F("node", "", "string", {"固定节点用的节点（不写 fixed 也会切到固定节点）", "The fixed node (switches to fixed by itself)"}),
                                F("by", "", "string", {"自动最快按什么选：延迟，或下载速度", "What auto chooses by: delay, or download speed"}, {"delay", "download"}),
                                F("every", "", "int", {"按下载速度选时，每几小时测一次", "Hours between download tests, when choosing by download speed"}, {"6", "12", "24"})},
                      .Min = 1, .Max = 2, .Run = runRouteStrategy}));
  // Max = -1 leaves the number open. Min = 2 stands for the route and at least one node, so the
  // example, with its two quoted nodes, passes three arguments.
  out.push_back(Make({.Name = "order", .Args = W("<路由> <节点>...", "<route> <node>..."),
                      .Short = {"设置顺序备用的节点列表，第一个优先，并切到顺序备用", "Set the backup order, first preferred, and switch to it"},
                      .Examples = {"zorel route order ai \"🇯🇵 Tokyo 02\" \"🇺🇸 US 01\""}, .Min = 2, .Max = -1, .Run = runRouteOrder}));
  // The route is the one argument, and everything else is an option, so several parts of the range
  // can be set in one command. --except and --only say how the Providers are meant, --except-nodes
  // and --only-nodes do the same for nodes. The JSON form of a list can hold a name that has a
  // comma in it, which the comma-separated form would split in two.
  out.push_back(Make({.Name = "scope", .Args = routeW,
                      .Short = {"设置自动最快的范围：地区、来源和手动挑选的节点同时生效", "Set the range auto chooses from: regions, Providers and nodes picked by hand, all at once"},
                      .Examples = {"zorel route scope ai --regions JP,US", "zorel route scope media --providers a1b2c3 --except",
                                   "zorel route scope ai --nodes '[\"🇯🇵 Tokyo 02\",\"🇯🇵 Osaka 01\"]' --except-nodes",
                                   "zorel route scope ai --regions all --providers all --nodes all"},
                      .Flags = {F("regions", "", "string", {"地区代码，如 JP,US，或写成 JSON 列表；all 为全部", "Country codes, as JP,US, or a JSON list; all for every one"}),
                                F("providers", "", "string", {"Provider 的 id 或名字，逗号分隔或写成 JSON 列表；all 为全部", "Providers' ids or names, separated by commas or as a JSON list; all for every one"}),
                                F("except", "", "bool", {"排除所选的 Provider，用其余的", "Leave those Providers out and use the rest"}),
                                F("only", "", "bool", {"只用所选的 Provider", "Use only those Providers"}),
                                F("nodes", "", "string", {"手动挑选的节点，逗号分隔或写成 JSON 列表；默认只用所选，all 清空列表", "Nodes picked by hand, separated by commas or as a JSON list. Use only these by default. Use all to clear the list."}),
                                F("except-nodes", "", "bool", {"排除所选节点；可以沿用已经选好的列表", "Exclude the picked nodes. Can use the current list."}),
                                F("only-nodes", "", "bool", {"只用所选节点；可以沿用已经选好的列表", "Use only the picked nodes. Can use the current list."})},
                      .Min = 1, .Max = 1, .Run = runRouteScope}));
  // On or off is the second argument and must be given; there is no form that shows the present
  // state.
  out.push_back(Make({.Name = "direct", .Args = W("<路由> <on|off>", "<route> <on|off>"),
                      .Short = {"让路由组的流量不经过节点直接连接（节点策略保留），或改回走节点", "Send a route group's traffic out without a node (its strategy is kept), or back through one"},
                      .Examples = {"zorel route direct dev on", "zorel route direct dev off"}, .Min = 2, .Max = 2, .Run = runRouteDirect}));
  // Has the same shape as direct but another meaning: traffic leaves the way the default route
  // goes at the time, which may well be a node.
  out.push_back(Make({.Name = "follow", .Args = W("<路由> <on|off>", "<route> <on|off>"),
                      .Short = {"让路由组跟随默认路由当前的出口（节点策略保留），或改回用自己的", "Send a route group's traffic out the way the default route goes now (its strategy is kept), or back by its own"},
                      .Examples = {"zorel route follow media on", "zorel route follow media off"}, .Min = 2, .Max = 2, .Run = runRouteFollow}));
  // The number of arguments tells showing from setting: `sites ai` has one and shows, `sites ai`
  // with two addresses has three and sets them. The order of the addresses counts, as the first
  // becomes the main target. --reset needs the route alone.
  out.push_back(Make({.Name = "sites", .Aliases = {"targets"}, .Args = W("<路由> [地址...]", "<route> [url...]"),
                      .Short = {"查看或设置测速站点：第一个是主目标，延迟和自动选择都按它", "Show or set the test sites: the first is the main one, which delays and auto go by"},
                      .Examples = {"zorel route sites ai", "zorel route sites ai https://api.openai.com/v1/models claude.ai", "zorel route sites ai --reset"},
                      .Flags = {F("reset", "", "bool", {"恢复默认的测速站点", "Put the default test sites back"})},
                      .Min = 1, .Max = -1, .Run = runRouteSites}));
  return out;
}

// The argument is either the word zorel or a Provider. Providers are the user's own data and can't
// be listed in a fixed table, so there are no Choices. The name is distinct from both `route` and
// `routes`.
CmdPtr routingCommand() {
  return Make({.Name = "routing", .Args = W("[zorel|<Provider>]", "[zorel|<provider>]"),
               .Short = {"查看或切换使用谁的路由：Zorel 自己的路由组和规则，或某个 Provider 配置自带的", "Show or choose whose routing is used: Zorel's own route groups and rules, or those a Provider's config has"},
               .Examples = {"zorel routing", "zorel routing a1b2c3", "zorel routing zorel"}, .Max = 1, .Run = runRouting});
}

// Both subcommands are built before their parent, which takes them in its Sub. Unlike providers,
// rules and settings, this group names no Default.
CmdPtr configCommand() {
  // The option is a bool and so takes no value. The password is not part of the command: a word
  // typed after --password would be a second argument, against Max = 1.
  auto exp = Make({.Name = "export", .Args = W("<文件>", "<file>"),
                   .Short = {"导出配置到一个文件；端口、局域网、TUN 等本机设置不在里面", "Export the configuration to a file; this machine's own settings (ports, LAN, TUN…) are left out"},
                   .Examples = {"zorel config export ~/zorel.zorel", "zorel config export ~/zorel.zorel --password"},
                   .Flags = {F("password", "p", "bool", {"用密码加密：在终端输入，或取自环境变量 ZOREL_BACKUP_PASSWORD", "Encrypt with a password: typed at the terminal, or taken from ZOREL_BACKUP_PASSWORD"})},
                   .Min = 1, .Max = 1, .Run = runConfigExport});
  // The file is optional in the table because --undo works without one.
  auto imp = Make({.Name = "import", .Args = W("[文件]", "[file]"),
                   .Short = {"用文件里的配置替换现在的；本机设置（端口、局域网、TUN 等）保持不变", "Replace the configuration with a file's; this machine's own settings (ports, LAN, TUN…) stay"},
                   .Examples = {"zorel config import ~/zorel.zorel", "zorel config import --undo"},
                   .Flags = {F("undo", "", "bool", {"撤销上次导入", "Undo the last import"})},
                   .Max = 1, .Run = runConfigImport});
  return Make({.Name = "config",
               .Short = {"把配置（设置、Provider、规则集）导出到文件，或从文件导入", "Export the configuration (settings, Providers, rule sets) to a file, or import one"},
               .Sub = {exp, imp}});
}

}  // namespace

// Builds the whole tree again on each call and keeps no copy, so a call made after a change of
// language gets the new wording. Commands that do something have a Run; those that only group
// others, the root included, have a Sub and no Run. Groups are put together in blocks of their
// own, where `sub` is filled first and then copied into the parent.
std::shared_ptr<Command> tree() {
  std::vector<CmdPtr> top;
  top.push_back(Make({.Name = "status",
                      .Short = {"查看状态：状态灯、模式、接管、各路由的节点和流量", "Show the state: the light, the mode, the takeover, each route's node and the traffic"},
                      .Examples = {"zorel status", "zorel status --json | jq .state"}, .Run = runStatus}));
  // The result is meant to be read from the exit code, so that a script or a supervisor can use it
  // without parsing output.
  top.push_back(Make({.Name = "health",
                      .Short = {"健康检查：Zorel 在应答、内核在运行并且代理端口有应答时退出码为 0，否则为 1", "Health check: exits 0 when Zorel answers and the core runs and serves the proxy port, 1 otherwise"},
                      .Examples = {"zorel health"}, .Run = runHealth}));
  // On and off share one handler, which needs to be told the direction. The small lambda supplies
  // it, as a handler here receives nothing but the Ctx.
  top.push_back(Make({.Name = "on", .Short = {"开始接管这台电脑的流量（系统代理）", "Start taking over this computer's traffic (the system proxy)"},
                      .Examples = {"zorel on"}, .Run = [](Ctx& c) { return runTakeover(c, true); }}));
  top.push_back(Make({.Name = "off", .Short = {"停止接管，系统代理恢复原样", "Stop taking over; the system proxy goes back as it was"},
                      .Examples = {"zorel off"}, .Run = [](Ctx& c) { return runTakeover(c, false); }}));
  // Without an argument it shows the mode, with one it switches. The accepted words stand in
  // Choices as well as in Args, and both must be kept alike. They are typed as they are in either
  // language, so Args is not translated.
  top.push_back(Make({.Name = "mode", .Args = "[rule|global|direct]", .Short = {"查看或切换代理模式", "Show or switch the proxy mode"},
                      .Examples = {"zorel mode", "zorel mode global", "zorel mode rule"}, .Max = 1,
                      .Choices = {"rule", "global", "direct"}, .Run = runMode}));
  top.push_back(Make({.Name = "routes", .Short = {"列出路由，以及每条路由现在用的节点", "List the routes and the node each uses now"},
                      .Examples = {"zorel routes", "zorel routes --json"}, .Run = runRoutes}));
  {
    std::string routeW = W("<路由>", "<route>");
    std::vector<CmdPtr> sub;
    // A node name with a space has to be quoted to count as one argument. Without quotes, the name
    // in the second example would be split at its spaces and go past Max = 2.
    sub.push_back(Make({.Name = "use", .Args = W("<路由> <节点|auto>", "<route> <node|auto>"),
                        .Short = {"让一条路由使用某个节点，auto 为自动选最快的", "Make a route use a node; auto picks the fastest"},
                        .Examples = {"zorel route use ai auto", "zorel route use default \"🇯🇵 Tokyo 02\""}, .Min = 2, .Max = 2,
                        .Run = runRouteUse}));
    // Other than the lambdas of on and off, runRouteLock(true) is called now, while the tree is
    // being built, and what it returns becomes the handler. Unlock gets its own from the same
    // function with false.
    sub.push_back(Make({.Name = "lock", .Args = routeW,
                        .Short = {"锁定出口：只走节点，走不了就断开，关闭接管后也拦下", "Lock the exit: only through a node, cut when none can carry it, refused while takeover is off"},
                        .Examples = {"zorel route lock ai"}, .Min = 1, .Max = 1, .Run = runRouteLock(true)}));
    sub.push_back(Make({.Name = "unlock", .Args = routeW, .Short = {"解除出口锁定", "Unlock the exit"},
                        .Examples = {"zorel route unlock ai"}, .Min = 1, .Max = 1, .Run = runRouteLock(false)}));
    // Has to come before the parent is made: .Sub = sub copies the list, so a command added to
    // `sub` afterwards would not show up under `route`.
    for (auto& g : groupCommands()) sub.push_back(g);
    top.push_back(Make({.Name = "route",
                        .Short = {"操作一条路由，或新建、排序和设置路由组", "Work on one route, or make, order and set up route groups"},
                        .Sub = sub}));
  }
  top.push_back(routingCommand());
  // Delays belong to a test target, and each route may have its own, so the same node can show
  // different numbers under different --route values. Without --test the command does not measure
  // first.
  top.push_back(Make({.Name = "nodes", .Short = {"列出节点和延迟", "List the nodes and their delays"},
                      .Examples = {"zorel nodes", "zorel nodes --test", "zorel nodes --route ai --test --json"},
                      .Flags = {F("route", "r", "string", {"按这条路由的测速目标显示延迟（默认 default）", "Show delays on this route's test target (default: default)"}),
                                F("test", "t", "bool", {"先重新测速", "Test the delays first"})},
                      .Run = runNodes}));
  {
    std::vector<CmdPtr> sub;
    sub.push_back(Make({.Name = "list", .Aliases = {"ls"}, .Short = {"列出 Provider", "List the Providers"},
                        .Examples = {"zorel providers list"}, .Run = runProviders}));
    // One argument takes three kinds of source, so the user needs no option to say which it is.
    // The example quotes the URL because a shell may treat characters such as ? and & in it
    // specially.
    sub.push_back(Make({.Name = "add", .Args = W("<订阅地址|节点链接|文件>", "<subscription URL|node link|file>"),
                        .Short = {"添加 Provider", "Add a Provider"},
                        .Examples = {"zorel providers add 'https://example.com/sub?token=…'", "zorel providers add ./nodes.yaml"},
                        .Min = 1, .Max = 1, .Run = runProviderAdd}));
    // Leaving out the id means every subscription, not an error, hence no Min.
    sub.push_back(Make({.Name = "update", .Args = "[id]", .Short = {"重新下载订阅：指定一个，或全部", "Download subscriptions again: one, or all"},
                        .Examples = {"zorel providers update", "zorel providers update a1b2c3"}, .Max = 1, .Run = runProviderUpdate}));
    sub.push_back(Make({.Name = "remove", .Aliases = {"rm"}, .Args = "<id>", .Short = {"删除 Provider 和它的节点", "Remove a Provider and its nodes"},
                        .Examples = {"zorel providers remove a1b2c3"}, .Min = 1, .Max = 1, .Run = runProviderRemove}));
    // Enable and disable also go through one handler, with the direction bound in a lambda, so a
    // change to runProviderEnable affects both.
    sub.push_back(Make({.Name = "enable", .Args = "<id>", .Short = {"启用 Provider", "Turn a Provider on"},
                        .Examples = {"zorel providers enable a1b2c3"}, .Min = 1, .Max = 1,
                        .Run = [](Ctx& c) { return runProviderEnable(c, true); }}));
    sub.push_back(Make({.Name = "disable", .Args = "<id>", .Short = {"停用 Provider，不再使用它的节点", "Turn a Provider off: its nodes are not used"},
                        .Examples = {"zorel providers disable a1b2c3"}, .Min = 1, .Max = 1,
                        .Run = [](Ctx& c) { return runProviderEnable(c, false); }}));
    // Default refers to a subcommand by its Name. If `list` were renamed above, this word would
    // have to follow, and the same goes for rules and settings.
    top.push_back(Make({.Name = "providers", .Aliases = {"provider"},
                        .Short = {"管理 Provider（订阅、链接、文件）", "Manage Providers (subscriptions, links, files)"}, .Sub = sub,
                        .Default = "list"}));
  }
  {
    // Shared by add and remove, so a rule can be removed with the same --kind word it was added
    // with.
    std::vector<std::string> kinds = {"suffix", "domain", "keyword", "ip", "app"};
    std::string targetW = W("<地址>", "<target>");
    std::vector<CmdPtr> sub;
    sub.push_back(Make({.Name = "list", .Aliases = {"ls"}, .Short = {"列出你的规则，按生效顺序", "List your rules, in the order they apply"},
                        .Examples = {"zorel rules list"}, .Run = runRules}));
    // The target comes first and the route second. Guessing chooses between domain and IP only, so
    // an app needs --kind app: without it Telegram.exe would not be taken for an app. The table
    // does not tie --resolve to IP and GeoIP rules; only its help text says so.
    sub.push_back(Make({.Name = "add", .Args = W("<地址> <路由>", "<target> <route>"),
                        .Short = {"让某个域名、IP 或应用走指定路由", "Send a domain, an IP or an app to a route"},
                        .Examples = {"zorel rules add openai.com ai", "zorel rules add 10.0.0.0/8 direct", "zorel rules add geoip:cn direct --resolve",
                                     "zorel rules add example.com default --kind domain", "zorel rules add Telegram.exe ai --kind app",
                                     "zorel rules add Telegram.app ai --kind app"},
                        .Flags = {F("kind", "", "string", {"规则类型，不写时在域名和 IP 之间自动判断；app 是按名字匹配这台电脑上的应用", "The kind of rule; guessed between domain and IP when left out. app matches an app on this computer by its name"}, kinds),
                                  F("resolve", "", "bool", {"只用于 IP 和 GeoIP 规则：连接只带域名时先查 DNS 再按 IP 匹配，不加时这样的连接交给下一条规则（no-resolve）", "IP and GeoIP rules only: look a domain up and match its IP when a connection comes with a name alone; without it such a connection goes on to the next rule (no-resolve)"})},
                        .Min = 2, .Max = 2, .Run = runRuleAdd}));
    // Only the target is needed, not the route. --kind is for when the guess is not the one meant,
    // for example a domain rule where a suffix rule is possible too.
    sub.push_back(Make({.Name = "remove", .Aliases = {"rm"}, .Args = targetW, .Short = {"删除一条规则", "Remove a rule"},
                        .Examples = {"zorel rules remove openai.com"},
                        .Flags = {F("kind", "", "string", {"规则类型，不写时自动判断", "The kind of rule; guessed when left out"}, kinds)},
                        .Min = 1, .Max = 1, .Run = runRuleRemove}));
    // Takes a bare host or a whole URL, as the two examples show, and has no --kind, since it asks
    // about an address and not about a rule.
    sub.push_back(Make({.Name = "test", .Args = targetW,
                        .Short = {"查看某个地址会走哪条路由、由哪条规则决定", "Show which route an address would take, and the rule that decides"},
                        .Examples = {"zorel rules test api.openai.com", "zorel rules test https://github.com --json"},
                        .Min = 1, .Max = 1, .Run = runRuleTest}));
    top.push_back(Make({.Name = "rules", .Aliases = {"rule"}, .Short = {"管理你自己的规则", "Manage your own rules"}, .Sub = sub,
                        .Default = "list"}));
  }
  // --status and --filter narrow the list, --limit sets its length, and --watch keeps it running.
  // The 30 in the help is text only; the value is not set in this table.
  top.push_back(Make({.Name = "conns", .Aliases = {"connections"}, .Short = {"列出最近的连接", "List recent connections"},
                      .Examples = {"zorel conns", "zorel conns --filter github --status active", "zorel conns --watch --json"},
                      .Flags = {F("watch", "w", "bool", {"持续显示新连接和结束的连接", "Keep showing connections as they open and end"}),
                                F("filter", "", "string", {"只看域名或应用名包含它的连接", "Only connections whose host or app contains this"}),
                                F("status", "", "string", {"只看这种状态的连接", "Only connections in this state"}, {"active", "closed", "failed", "blocked"}),
                                F("limit", "n", "int", {"最多显示多少条（默认 30）", "At most this many (default 30)"})},
                      .Run = runConns}));
  // One-letter names belong to their command: -n is the number of lines here and the limit in
  // conns. The levels run from the mildest to the worst, and --level is a threshold, so warning
  // lets warnings and errors through.
  top.push_back(Make({.Name = "logs", .Short = {"查看内核日志", "Show the core's logs"},
                      .Examples = {"zorel logs", "zorel logs -f", "zorel logs -f --level warning --json"},
                      .Flags = {F("follow", "f", "bool", {"持续输出新日志", "Keep printing new lines"}),
                                F("lines", "n", "int", {"先显示最近多少行（默认 50）", "Start with this many recent lines (default 50)"}),
                                F("level", "", "string", {"只看这个级别及更严重的", "Only this level and worse"}, {"debug", "info", "warning", "error"})},
                      .Run = runLogs}));
  {
    std::vector<CmdPtr> sub;
    sub.push_back(Make({.Name = "list", .Aliases = {"ls"}, .Short = {"列出所有设置", "List every setting"},
                        .Examples = {"zorel settings list"}, .Run = runSettingsList}));
    // The keys are not listed in the table, so a misspelled one still passes the count of
    // arguments.
    sub.push_back(Make({.Name = "get", .Args = "<key>", .Short = {"读取一项设置", "Read one setting"},
                        .Examples = {"zorel settings get mixedPort"}, .Min = 1, .Max = 1, .Run = runSettingsGet}));
    // The value is one argument whatever its type. A JSON list therefore goes in single quotes, as
    // in the examples: they keep it in one piece and stop the shell from removing the double
    // quotes inside.
    sub.push_back(Make({.Name = "set", .Args = W("<key> <值>", "<key> <value>"),
                        .Short = {"修改一项设置；列表写成 JSON", "Change one setting; write a list as JSON"},
                        .Examples = {"zorel settings set logLevel debug", "zorel settings set allowLan true",
                                     "zorel settings set bypass '[\"localhost\",\"*.lan\"]'", "zorel settings set mcpPolicy deny",
                                     "zorel settings set extraPorts '[{\"port\":7901,\"route\":\"ai\"}]'"},
                        .Min = 2, .Max = 2, .Run = runSettingsSet}));
    top.push_back(Make({.Name = "settings", .Short = {"查看和修改设置", "Show and change the settings"}, .Sub = sub, .Default = "list"}));
  }
  top.push_back(configCommand());
  // Unlike mode it requires its argument, so there is no form that only shows the state.
  top.push_back(Make({.Name = "tun", .Args = "<on|off>", .Short = {"打开或关闭 TUN（接管全部流量）", "Turn TUN on or off (it takes all traffic)"},
                      .Examples = {"zorel tun on", "zorel tun off"}, .Min = 1, .Max = 1, .Choices = {"on", "off"}, .Run = runTun}));
  top.push_back(Make({.Name = "gateway", .Args = "<on|off|check|auto|manual|devices|device>",
                      .Short = {"网关模式（让局域网其他设备经这台电脑上网）：开关、检测 DHCP、自动或手动接入、列出设备、给一台设备单独设路由", "Gateway mode (other devices on the LAN go out through this computer): on and off, check for DHCP, automatic or manual, list devices, give one device a route of its own"},
                      .Examples = {"zorel gateway on", "zorel gateway check", "zorel gateway auto", "zorel gateway devices",
                                   "zorel gateway device 192.168.1.50 media", "zorel gateway off"},
                      .Min = 1, .Max = 3, .Choices = {"on", "off", "check", "auto", "manual", "devices", "device"}, .Run = runGateway}));
  // A group with a single subcommand, built in place because nothing else refers to it.
  top.push_back(Make({.Name = "dns", .Short = {"DNS 相关操作", "Things to do with DNS"},
                      .Sub = {Make({.Name = "flush", .Short = {"清空内核的 DNS 缓存和 fake-ip 映射", "Clear the core's DNS cache and fake-ip mappings"},
                                    .Examples = {"zorel dns flush"}, .Run = runDNSFlush})}}));
  // The interface is a callback in the environment and may be unset. It is looked up when the
  // command runs, not when the tree is built; if it is missing, the user gets "tui: not
  // available".
  top.push_back(Make({.Name = "tui", .Aliases = {"ui"},
                      .Short = {"全屏界面：在终端里查看状态、选节点、看连接和日志、管理规则和 Provider", "The full-screen interface: the state, nodes, connections, logs, rules and Providers in a terminal"},
                      .Examples = {"zorel tui", "ssh server -t zorel tui"},
                      .Run = [](Ctx& c) { return c.env.TUI ? c.env.TUI(c) : notAvailable(c); }}));
  // Prints continuously unless --once is given. The two formats differ in kind: waybar is JSON
  // with a tooltip, text is the plain line.
  top.push_back(Make({.Name = "bar",
                      .Short = {"给状态栏（waybar、polybar 等）每秒输出一行：当前网速，提示里有状态和节点", "A line a second for a status bar (waybar, polybar and the like): the speeds now, with the state and the nodes in the tooltip"},
                      .Examples = {"zorel bar", "zorel bar --format text --once"},
                      .Flags = {F("format", "", "string", {"输出格式：waybar（JSON，默认）或 text（纯文字）", "What to print: waybar (JSON, the default) or text (plain)"}, {"waybar", "text"}),
                                F("once", "", "bool", {"只输出一行就退出，给按间隔运行命令的状态栏用", "Print one line and end, for bars that run the command on an interval"})},
                      .Run = runBar}));
  // Daemon, mcp, devtools and skin share runLocal and the same pair, Max = -1 and Raw = true. No
  // word is bound to the handler, so which of the four was called has to come from the Ctx. None
  // of them declares Flags, so options they take are not described in this table.
  top.push_back(Make({.Name = "daemon",
                      .Short = {"无窗口运行 Zorel（前台运行，适合 systemd、launchd 和 SSH）", "Run Zorel without a window (in the foreground; for systemd, launchd and SSH)"},
                      .Examples = {"zorel daemon", "ZOREL_DATA_DIR=/var/lib/zorel zorel daemon"}, .Max = -1, .Raw = true, .Run = runLocal}));
  top.push_back(Make({.Name = "stop", .Short = {"退出运行中的 Zorel（应用或 daemon）", "Quit the running Zorel (the app or the daemon)"},
                      .Examples = {"zorel stop"}, .Run = runStop}));
  // The examples use a `token` word and a -q that appear neither in Args nor as a Flag, so a look
  // at this entry alone does not show all that can follow `mcp`.
  top.push_back(Make({.Name = "mcp", .Short = {"给 agent 用的 MCP 服务（stdio）", "The MCP server for agents (stdio)"},
                      .Examples = {"claude mcp add --scope user zorel -- zorel mcp", "zorel mcp token", "docker exec zorel zorel mcp token -q"},
                      .Max = -1, .Raw = true, .Run = runLocal}));
  // Args shows `off`, but there is no Min and no Choices here to require it.
  top.push_back(Make({.Name = "devtools", .Args = "off", .Short = {"撤销 Zorel 写进开发者工具的配置", "Undo what Zorel wrote into developer tools"},
                      .Examples = {"zorel devtools off"},
                      .Max = -1, .Raw = true, .Run = runLocal}));
  // Its --appearance, -o and --from are found in the examples only. When such an option changes,
  // the examples have to be changed by hand.
  top.push_back(Make({.Name = "skin", .Args = "<check|render|new> …",
                      .Short = {"写皮肤包用：检查、渲染成图片、从内置皮肤新建", "For writing skin packs: check one, render it to an image, start one from a built-in skin"},
                      .Examples = {"zorel skin check ./aurora", "zorel skin render ./aurora --appearance dark -o aurora.png", "zorel skin new frost --from paper"},
                      .Max = -1, .Raw = true, .Run = runLocal}));
  // The script goes to standard output, and the user redirects it to where the shell looks.
  // Another shell has to be added to both Args and Choices.
  top.push_back(Make({.Name = "completion", .Args = "<bash|zsh|fish|powershell>", .Short = {"输出 shell 补全脚本", "Print a shell's completion script"},
                      .Examples = {"zorel completion zsh > ~/.zfunc/_zorel", "zorel completion bash > /etc/bash_completion.d/zorel",
                                   "zorel completion fish > ~/.config/fish/completions/zorel.fish"},
                      .Min = 1, .Max = 1, .Choices = {"bash", "zsh", "fish", "powershell"}, .Run = runCompletion}));
  top.push_back(Make({.Name = "version", .Short = {"显示版本", "Show the version"}, .Examples = {"zorel version"}, .Run = runVersion}));

  // Made last because .Sub = top copies the list: a command pushed after this point would be lost.
  // The root has neither a Run nor a Default, so the table itself does not say what a bare `zorel`
  // does beyond the wording of Short.
  return Make({.Name = "zorel",
               .Short = {"Zorel：mihomo 代理客户端。不带命令时打开应用，带命令时操作运行中的 Zorel。", "Zorel, a client for the mihomo proxy core. Without a command it opens the app; with one it drives the running Zorel."},
               .Examples = {"zorel status", "zorel on", "zorel mode global", "zorel route use ai auto", "zorel logs -f --level warning", "zorel daemon"},
               .Sub = top});
}

}  // namespace zorel::cli
