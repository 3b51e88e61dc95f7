/*
 * Builds the table of callbacks through which the window reaches the controller. ActionsOf fills
 * one Actions object with lambdas that look up the service they need when called and pass the call
 * on, mostly unchanged. A few do more: they set a deadline, take a busy key, pick an operation by
 * a string key, or cut a result down to what the window uses. Nearby sharing may be absent, so its
 * callbacks check for it on each call and answer with an empty value or an error.
 */
#include "ui/window/frontend/actions.h"

#include <QString>

#include <chrono>

#include "app/agent_hosts.h"
#include "app/apps.h"
#include "app/devnet.h"
#include "app/app.h"
#include "app/takeover.h"
#include "app/backup.h"
#include "app/gateway.h"
#include "app/imported_routing.h"
#include "app/links.h"
#include "app/nearby.h"
#include "mcp/socket.h"
#include "procinfo/finder.h"
#include "app/node_tests.h"
#include "app/operations.h"
#include "app/provider_ops.h"
#include "app/qr_import.h"
#include "app/rulesets.h"
#include "app/spent.h"
#include "app/webdav.h"
#include "base/format.h"
#include "routes/match.h"
#include "provider/download.h"
#include "ruleset/store.h"
#include "i18n/i18n.h"
#include "platform/reveal.h"

namespace zorel::ui {

// The lambdas keep the raw pointer a and own nothing of the controller, so it must be non-null and
// outlive each call made through the returned object, however many shared owners that object has.
std::shared_ptr<Actions> ActionsOf(app::App* a, std::function<void()> show, std::function<void()> quit) {
  auto x = std::make_shared<Actions>();
  x->controller = a;
  x->updateSettings = [a](std::function<void(settings::Settings&)> fn) { return a->updateSettingsAnd(fn); };
  x->storedSettings = [a] { return a->settings().Get(); };
  // services() is asked at the time of the call and not while the table is built, so no service
  // pointer is stored here that could go stale.
  x->setTakeover = [a](bool on) { return a->services().takeover->setTakeover(on); };
  x->setSystemProxy = [a](bool on) { return a->services().takeover->setSystemProxy(on); };
  x->setTun = [a](bool on) { return a->services().takeover->setTun(on); };
  x->setMode = [a](const std::string& m) { return a->services().takeover->setMode(m); };
  x->selectNode = [a](const std::string& route, const std::string& node) { return app::selectNode(*a, route, node); };
  x->setProviderEnabled = [a](const std::string& id, bool on) { return app::setProviderEnabled(*a, id, on); };
  x->addProvider = [a](const Context& ctx, const std::string& text) {
    // The deadline is derived from the caller's context, so the add ends on the caller's
    // cancellation or after 60 seconds, whichever comes first.
    return app::addProvider(*a, Context::WithTimeout(ctx, std::chrono::seconds(60)), text);
  };
  x->addFile = [a](const Context& ctx, const std::string& path) -> Result<app::ProviderView> {
    // The key is taken before any work and busy stays in scope until the lambda returns, so it
    // covers both reading the file and the follow-up in afterProviderAdded. If the key can't be
    // had, its error is returned and the file is not touched.
    auto busy = app::BusyKey::Take(*a, "add");
    if (!busy) return Fail(busy.error());
    Context c = Context::WithTimeout(ctx, std::chrono::seconds(60));
    // A picture holds QR codes: their text is added as if it had been pasted.
    auto p = app::isPictureFile(path) ? app::addFromPicture(*a, c, path) : a->providers().AddFile(c, path);
    if (!p) return Fail(p.error());
    // Both ways of adding meet here, so a provider from a picture gets the same follow-up as one
    // from a plain file.
    return app::afterProviderAdded(*a, *p);
  };
  x->addFileAs = [a](const std::string& path, const std::string& name) { return app::addFileAs(*a, path, name); };
  x->addProviderFileAs = [a](const Context& ctx, const std::string& name) { return app::addProviderFileAs(*a, ctx, name); };
  // All five arguments are strings, so a swapped pair still compiles. The order here is landing,
  // landingFrom, entryFrom, entry, landingText, while editComposite takes landingText right after
  // the id.
  x->addComposite = [a](const std::string& landing, const std::string& landingFrom, const std::string& entryFrom,
                        const std::string& entry, const std::string& landingText) {
    return app::addComposite(*a, landing, landingFrom, entryFrom, entry, landingText);
  };
  x->editComposite = [a](const std::string& id, const std::string& landingText, const std::string& landing,
                         const std::string& landingFrom, const std::string& entryFrom, const std::string& entry) {
    return app::editComposite(*a, id, landingText, landing, landingFrom, entryFrom, entry);
  };
  x->updateProvider = [a](const Context& ctx, const std::string& id) { return app::updateProvider(*a, ctx, id); };
  x->updateAll = [a](const Context& ctx) { return app::updateAll(*a, ctx); };
  x->setProviderSource = [a](const Context& ctx, const std::string& id, const std::string& link) {
    return app::setProviderSource(*a, ctx, id, link);
  };
  x->reloadProvider = [a](const Context& ctx, const std::string& id) { return app::reloadProvider(*a, ctx, id); };
  x->renameProvider = [a](const std::string& id, const std::string& name) { return app::renameProvider(*a, id, name); };
  x->moveProvider = [a](const std::string& id, const std::string& target) { return app::moveProvider(*a, id, target); };
  x->setAutoUpdate = [a](const std::string& id, int64_t minutes) { return app::setAutoUpdate(*a, id, minutes); };
  x->deleteProvider = [a](const std::string& id) { return app::deleteProvider(*a, id); };
  x->changeHidden = [a](const std::vector<std::string>& names, bool hide) { return app::changeHidden(*a, names, hide); };
  x->pickedBy = [a](const std::string& node) { return app::pickedBy(*a, node); };
  x->testProviderOn = [a](const Context& ctx, const std::string& provider, const std::string& route) {
    return app::testProviderOn(*a, ctx, provider, route);
  };
  // Stopping reports nothing back, unlike testProviderOn, which it is the counterpart of; both
  // name the provider by the same kind of string.
  x->stopProviderTest = [a](const std::string& provider) { app::stopProviderTest(*a, provider); };
  x->shareText = [a](const std::string& id) { return a->providers().Share(id); };
  x->saveQR = [a](const Context& ctx, const std::string& name, const qr::Picture& pic) {
    return app::saveQR(*a, ctx, name, pic);
  };
  // Route groups, rules and node tests.
  x->setLocked = [a](const std::string& id, bool locked) { return app::setLocked(*a, id, locked); };
  x->addRule = [a](const routes::UserRule& r) { return app::addRule(*a, r); };
  x->removeRule = [a](const routes::UserRule& r) { return app::removeRule(*a, r); };
  x->closeRoute = [a](const std::string& id) { return app::closeRoute(*a, id); };
  x->closeUnmatched = [a] { return app::closeUnmatched(*a); };
  x->testRoute = [a](const Context& ctx, const std::string& id) { return a->services().tests->testRoute(ctx, id); };
  // The optional keeps "no list" apart from an empty list, and it is passed on as it came, so the
  // node tests see which of the two the caller meant.
  x->setRouteTargets = [a](const std::string& id, std::optional<std::vector<routes::Target>> sites) {
    return a->services().tests->setRouteTargets(id, std::move(sites));
  };
  x->planBandwidth = [a](const std::string& id, const std::vector<std::string>& shown) -> speed::bandwidthPlan {
    // The bandwidth calls belong to the concrete NodeTests class and not to the service's
    // interface, hence the cast. With another implementation behind the interface the cast gives
    // null and the plan comes back default-made.
    auto* nt = dynamic_cast<app::NodeTests*>(a->services().tests.get());
    return nt ? nt->planBandwidth(id, shown) : speed::bandwidthPlan{};
  };
  // Runs a plan the caller got beforehand from planBandwidth. Where that one answers a missing
  // NodeTests with an empty plan, this one fails, so a test that didn't run isn't taken for one
  // that did.
  x->testBandwidth = [a](const Context& ctx, const std::string& id, const speed::bandwidthPlan& plan) -> Status {
    auto* nt = dynamic_cast<app::NodeTests*>(a->services().tests.get());
    if (!nt) return Fail("node tests are not available");
    return nt->testBandwidth(ctx, id, plan);
  };
  // Rule sets and imported routing.
  x->importRuleSet = [a](const ruleset::Checked& c, const std::string& group) { return app::importRuleSet(*a, c, group); };
  x->updateRuleSet = [a](const Context& ctx, const std::string& id) { return app::updateRuleSet(*a, ctx, id); };
  x->deleteRuleSet = [a](const std::string& id) { a->ruleSets().Delete(id); };
  x->setImportedRouting = [a](const std::string& id) { return app::setImportedRouting(*a, id); };
  x->selectMember = [a](const std::string& group, const std::string& member) {
    return app::selectMember(*a, group, member);
  };
  x->fillImportedDNS = [a] { return app::fillImportedDNS(*a); };
  // Takeover, gateway, developer tools and networks.
  x->setWay = [a](const std::string& way) { return a->services().takeover->setWay(way); };
  x->setBoth = [a](bool on) { return a->services().takeover->setBoth(on); };
  x->setLan = [a](bool on) { return a->services().takeover->setLan(on); };
  x->setGateway = [a](bool on) { return app::setGateway(*a, on); };
  x->setGatewayAuto = [a](bool on) { return app::setGatewayAuto(*a, on); };
  x->probeDHCP = [a] { return app::probeDHCP(*a); };
  x->routeDevice = [a](const std::string& d, const std::string& r) { return app::routeDevice(*a, d, r); };
  x->tools = [a] { return a->toolsView(); };
  x->changeTool = [a](const std::string& id, const std::string& kind) { return a->changeTool(id, kind); };
  x->testTool = [a](const std::string& id) { return a->testTool(id); };
  x->planTool = [a](const std::string& id, const std::string& kind) { return a->planTool(id, kind); };
  x->commitTool = [a](const devtools::Change& c) { return a->commitTool(c); };
  x->refreshTools = [a] { a->refreshTools(); };
  x->undoAllTools = [a] { return a->undoAllTools(); };
  x->redetectTools = [a] { a->redetectTools(); };
  x->probeSources = [a] { a->probeSources(); };
  // Refreshes first, then probes only if the last probe is older than age; probeSources above
  // probes without that condition.
  x->refreshSources = [a](Duration age) {
    a->refreshSources();
    a->probeSourcesIfOlder(age);
  };
  x->setToolSource = [a](const std::string& id, const std::string& mirror) { return a->setSource(id, mirror); };
  x->detectDevNets = [a](const Context& ctx) { a->services().dev->detect(ctx); };
  // Settings window.
  x->setOpenAtLogin = [a](bool on) { return a->setOpenAtLogin(on); };
  x->updateGeo = [a] { return a->updateGeo(); };
  x->flushDNS = [a] { return a->flushDNS(); };
  x->revealConfig = [a] { return a->revealConfig(); };
  // Backup and WebDAV.
  x->exportConfig = [a](const std::string& path, const std::string& password) {
    return app::exportConfig(*a, path, password);
  };
  x->importConfigMode = [a](const std::string& path, const std::string& password, const std::string& mode) {
    return app::importConfigMode(*a, path, password, mode);
  };
  x->undoImport = [a] { return app::undoImport(*a); };
  x->webdavConfig = [a] { return app::webdavConfig(*a); };
  x->saveWebDAV = [a](const app::WebdavConfig& c) { return app::saveWebDAV(*a, c); };
  // A config passed in is used for this one backup through webdavBackupWith; an empty optional
  // takes the plain webdavBackup, which gets no config from here.
  x->webdavBackup = [a](const std::optional<app::WebdavConfig>& c) {
    return c ? app::webdavBackupWith(*a, *c) : app::webdavBackup(*a);
  };
  x->webdavRestore = [a](const std::string& mode) { return app::webdavRestoreMode(*a, mode); };
  // Activity.
  x->spent = [a](Duration range, int sites) { return app::spent(*a, range, sites); };
  x->connections = [a] { return app::connections(*a); };
  x->closeConns = [a](const std::vector<std::string>& ids) { return app::closeConns(*a, ids); };
  x->logs = [a](uint64_t after) { return a->services().monitor->logs(after); };
  // The import without a choice of mode, as the drop dialog calls it: it is importConfigMode with
  // the mode fixed to "overwrite".
  x->importConfig = [a](const std::string& path, const std::string& password) -> Status {
    return app::importConfigMode(*a, path, password, "overwrite");
  };
  // Maps the action key of an issue to the operation that deals with it and returns that
  // operation's status. An unknown key does nothing and still returns Ok, so a new key needs its
  // own line here or its button will seem to work.
  x->issue = [a](const std::string& action) -> Status {
    app::Takeover& t = *a->services().takeover;
    if (action == "retake") return t.retake();
    if (action == "tun-update") return t.updateTun();
    if (action == "authorize-net") return t.authorizeNetsetup();
    if (action == "take-dns") return app::takeDNSNow(*a);
    return Ok();
  };
  // Both lists are taken by value and moved on, so the caller's own copies are not affected.
  x->setViewing = [a](const std::string& view, std::vector<speed::Target> tests, std::vector<std::string> pings) {
    a->services().tests->setViewing(view, std::move(tests), std::move(pings));
  };
  x->openURL = [](const std::string& url) { return platform::openURL(url); };
  x->addLinked = [a](const std::string& url) { return app::addLinkedProvider(*a, url); };
  // Runs on the background context, so the caller has no way to cancel it. Only the device part of
  // the answer is handed on.
  x->nearbyHello = [](const std::string& addr) -> Result<nearby::Device> {
    auto h = nearby::SayHello(Context::Background(), addr);
    if (!h) return Fail(h.error());
    return h->device;
  };
  // A null result from nearbyOf means sharing is off. The reading callbacks (browse, link,
  // network, name) then give an empty value, while setting the name and sending return an error
  // the person can read.
  x->nearbyBrowse = [a](const Context& ctx, Duration d) -> std::vector<nearby::Device> {
    auto* n = app::nearbyOf(*a);
    return n ? n->browse(ctx, d) : std::vector<nearby::Device>{};
  };
  x->nearbySetName = [a](const std::string& name) -> Status {
    auto* n = app::nearbyOf(*a);
    if (!n) return Fail(Error(i18n::T("附近共享没有打开", "Nearby sharing is off")));
    return n->setName(name);
  };
  x->nearbyLink = [a]() -> std::string {
    auto* n = app::nearbyOf(*a);
    return n ? n->link() : std::string();
  };
  x->nearbyNetwork = [a]() -> std::pair<std::string, std::string> {
    auto* n = app::nearbyOf(*a);
    return n ? n->network() : std::pair<std::string, std::string>{};
  };
  x->nearbyName = [a]() -> std::string {
    auto* n = app::nearbyOf(*a);
    return n ? n->self().Name : std::string();
  };
  // The pair carries the answer and the status side by side. With sharing off, the answer is empty
  // and the status holds the error, and onCode is never called.
  x->nearbySend = [a](const Context& ctx, const std::string& addr, const std::string& via, const std::string& key,
                      std::function<void(const std::string&)> onCode) -> std::pair<nearby::Answer, Status> {
    auto* n = app::nearbyOf(*a);
    if (!n) return {"", Fail(Error(i18n::T("附近共享没有打开", "Nearby sharing is off")))};
    return n->send(ctx, addr, via, key, std::move(onCode));
  };
  // The text is the return value; the places of the codes go out through spots, which is passed on
  // as given.
  x->qrScreen = [a](const Context& ctx, std::vector<app::QRSpots>* spots) -> Result<std::string> {
    auto r = app::qrScreen(*a, ctx, spots);
    if (!r) return Fail(r.error());
    return r->text;
  };
  x->qrImageFile = [a](const Context& ctx) { return app::qrImageFile(*a, ctx); };
  // As with qrScreen, the text is returned and the extra finding goes out through the pointer,
  // here the picture flag.
  x->qrClipboard = [a](bool* picture) -> Result<std::string> {
    auto r = app::qrClipboard(*a, picture);
    if (!r) return Fail(r.error());
    return r->text;
  };
  x->openCamera = [a](const Context& ctx) { return app::openCamera(*a, ctx); };
  // One entry point for the update buttons. Start and retry both begin the download; only the
  // check can fail here, as the other calls return nothing to report. An unknown key does nothing
  // and returns Ok.
  x->update = [a](const std::string& key) -> Status {
    auto& u = *a->services().update;
    if (key == "update-start" || key == "update-retry") u.startDownload();
    else if (key == "update-cancel") u.cancelDownload();
    else if (key == "update-restart") u.restart();
    else if (key == "update-dismiss") u.dismiss();
    else if (key == "update-check") {
      if (Status st = u.checkNow(); !st) {
        std::string first = st.error().message();
        // Keeps the first line only: "timed out\ndetails" becomes "timed out". Without a line
        // break find gives npos and substr keeps the whole message.
        first = first.substr(0, first.find('\n'));
        return Fail(Error(Sprintf(i18n::T("检查更新失败：%s", "Could not check for updates: %s"), first)));
      }
    }
    return Ok();
  };
  // A route group's rules.
  x->reroute = [a](const std::string& movedTo, const std::vector<routes::UserRule>& rules) {
    // The predicate decides which connections are rerouted to movedTo: one matching rule is
    // enough, and an empty list matches none. It refers to rules instead of copying them, so it is
    // only valid while this call runs.
    return app::rerouteWhere(
        *a,
        [&rules](const std::string& host, const std::string& addr, const std::string& name, const std::string& path) {
          for (const auto& r : rules)
            if (r.Kind == "app" ? routes::MatchesApp(r, name, path) : routes::Matches(r, host, addr)) return true;
          return false;
        },
        movedTo);
  };
  x->checkRuleSet = [a](const Context& ctx, const std::string& source) {
    return ruleset::Fetch(ctx, *a->httpClient(), source);
  };
  x->matchRuleSet = [a](const std::string& set, const std::string& host, const std::string& addr) {
    return a->ruleSets().Match(set, host, addr);
  };
  // Works on the settings it is handed and not on the stored ones, so a caller can see the overlay
  // for settings it has not saved.
  x->devOverlay = [a](const settings::Settings& s) { return app::overlayOf(s, a->services().dev->env()); };
  x->runningApps = [a] {
    std::vector<std::string> conns;
    // Process names from the connections are offered along with the running processes, so an app
    // that shows up only in the connection list can still be chosen.
    for (const auto& c : app::connections(*a)) conns.push_back(c.c.Process);
    return app::appChoices(procinfo::running(), conns, {});
  };
  // The context is unused: cancelling it doesn't close an open dialog. The extensions are given
  // without dots.
  x->pickRuleSetFile = [a](const Context&) {
    return a->frontend().openFile(std::string(i18n::T("导入规则集", "Import rule set")),
                                  std::string(i18n::T("规则集", "Rule set")), {"yaml", "yml", "list", "txt"});
  };
  x->pickFolder = [a](const Context&) {
    return a->frontend().openFolder(std::string(i18n::T("选择应用目录", "Choose an applications folder")));
  };
  x->agentChanges = [a] { return a->agentChanges(); };
  x->agentServer = [a] { return a->agentServerState(); };
  x->agentSocket = [a] { return mcp::mcpSocketIn(a->dataDir()); };
  // show and quit came in by value and are moved into the table, so they must not be used below
  // these lines.
  x->showWindow = std::move(show);
  // A function that does nothing, and not an unset one: calling an empty std::function throws.
  x->openSettings = [] {};
  x->quit = std::move(quit);
  return x;
}

}  // namespace zorel::ui
