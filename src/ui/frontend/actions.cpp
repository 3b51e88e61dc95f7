/*
 * Connects the window to the application by filling one Actions object with lambdas, so UI code
 * calls a member and need not know which service answers. The lambdas hold the App as a raw
 * pointer, so it must outlive the last call made through the returned object. Services are looked
 * up when a lambda runs, not when the table is built. Richer results are cut down to the Status,
 * text or device the window uses, with the error passed on. Two of the lambdas bracket their work
 * with begin() and the function it returns.
 */
#include "ui/frontend/actions.h"

#include <QString>

#include <chrono>

#include "app/agent_hosts.h"
#include "app/app.h"
#include "app/backup.h"
#include "app/links.h"
#include "app/nearby.h"
#include "app/operations.h"
#include "app/qr_import.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "platform/reveal.h"

namespace zorel::ui {

std::shared_ptr<Actions> ActionsOf(app::App* a, std::function<void()> show, std::function<void()> quit) {
  auto x = std::make_shared<Actions>();
  x->updateSettings = [a](std::function<void(settings::Settings&)> fn) { return a->updateSettingsAnd(fn); };
  x->storedSettings = [a] { return a->settings().Get(); };
  x->setTakeover = [a](bool on) { return a->services().takeover->setTakeover(on); };
  x->setSystemProxy = [a](bool on) { return a->services().takeover->setSystemProxy(on); };
  x->setTun = [a](bool on) { return a->services().takeover->setTun(on); };
  x->setMode = [a](const std::string& m) { return a->services().takeover->setMode(m); };
  x->selectNode = [a](const std::string& route, const std::string& node) { return app::selectNode(*a, route, node); };
  // The busy key is held until the configuration has been applied, not just until the flag is
  // stored. Both outcomes pass through done(), so a failure releases the key too.
  x->setProviderEnabled = [a](const std::string& id, bool on) -> Status {
    auto done = a->begin("provider:" + id);
    auto r = a->providers().SetEnabled(id, on);
    // A switch that could not be stored returns its own error and leaves the running configuration
    // alone.
    Status st = r.ok() ? a->applyConfig() : r.status;
    done();
    return st;
  };
  x->addProvider = [a](const std::string& text) -> Status {
    // The 60 seconds are counted from this call and cover the whole import.
    auto r = app::providerHost(*a).addSource(Context::WithTimeout(Context::Background(), std::chrono::seconds(60)), text);
    if (!r) return Fail(r.error());
    return Ok();
  };
  x->addFile = [a](const std::string& path) -> Status {
    auto r = app::providerHost(*a).addFile(Context::WithTimeout(Context::Background(), std::chrono::seconds(60)), path);
    if (!r) return Fail(r.error());
    return Ok();
  };
  x->importConfig = [a](const std::string& path, const std::string& password) -> Status {
    return app::importConfigMode(*a, path, password, "overwrite");
  };
  // An action that matches no branch does nothing and returns Ok.
  x->issue = [a](const std::string& action) -> Status {
    app::Takeover& t = *a->services().takeover;
    if (action == "retake") return t.retake();
    if (action == "tun-update") return t.updateTun();
    if (action == "authorize-net") return t.authorizeNetsetup();
    if (action == "take-dns") {
      // Taking the system DNS over now is the takeover's DNS step for the stored settings.
      auto done = a->begin("take-dns");
      t.applySystemDNS(a->settings().Get());
      // The key is released before the refresh, so the state is read again only once this step no
      // longer counts as running.
      done();
      a->refresh();
      return Ok();
    }
    return Ok();
  };
  x->setViewing = [a](const std::string& view, std::vector<speed::Target> tests, std::vector<std::string> pings) {
    a->services().tests->setViewing(view, std::move(tests), std::move(pings));
  };
  x->openURL = [](const std::string& url) { return platform::openURL(url); };
  x->addLinked = [a](const std::string& url) { return app::addLinkedProvider(*a, url); };
  x->nearbyHello = [](const std::string& addr) -> Result<nearby::Device> {
    auto h = nearby::SayHello(Context::Background(), addr);
    if (!h) return Fail(h.error());
    return h->device;
  };
  x->nearbySend = [a](const Context& ctx, const std::string& addr, const std::string& via, const std::string& key,
                      std::function<void(const std::string&)> onCode) -> std::pair<nearby::Answer, Status> {
    auto* n = app::nearbyOf(*a);
    // With no sharing object there is nobody to ask, so the answer is empty and the status carries
    // the reason.
    if (!n) return {"", Fail(Error("nearby sharing is off"))};
    return n->send(ctx, addr, via, key, std::move(onCode));
  };
  x->qrScreen = [a](const Context& ctx, std::vector<app::QRSpots>* spots) -> Result<std::string> {
    auto r = app::qrScreen(*a, ctx, spots);
    if (!r) return Fail(r.error());
    return r->text;
  };
  x->qrImageFile = [a](const Context& ctx) { return app::qrImageFile(*a, ctx); };
  x->qrClipboard = [a](bool* picture) -> Result<std::string> {
    auto r = app::qrClipboard(*a, picture);
    if (!r) return Fail(r.error());
    return r->text;
  };
  x->openCamera = [a](const Context& ctx) { return app::openCamera(*a, ctx); };
  // Only "update-check" can return an error. The other keys return Ok as soon as their call comes
  // back, and so does an unknown key.
  x->update = [a](const std::string& key) -> Status {
    auto& u = *a->services().update;
    if (key == "update-start" || key == "update-retry") u.startDownload();
    else if (key == "update-cancel") u.cancelDownload();
    else if (key == "update-restart") u.restart();
    else if (key == "update-dismiss") u.dismiss();
    else if (key == "update-check") {
      if (Status st = u.checkNow(); !st) {
        std::string first = st.error().message();
        // Keeps the first line for the message: "timed out\ndetails" becomes "timed out". Without
        // a line break find gives npos, and substr then keeps the whole text.
        first = first.substr(0, first.find('\n'));
        return Fail(Error(Sprintf(i18n::T("检查更新失败：%s", "Could not check for updates: %s"), first)));
      }
    }
    return Ok();
  };
  x->showWindow = std::move(show);
  x->openSettings = [] {};
  x->quit = std::move(quit);
  return x;
}

}  // namespace zorel::ui
