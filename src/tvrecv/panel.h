// The phone settings panel: what a settings-mode receiver serves. Its page is made afresh on
// every request from the device's settings, snapshot and route groups; each posted form is
// applied through the controller's own operations, one at a time, and answered with a short
// message for the next page.
//
// What a phone can make the device do is kept inside what the device's user could type: only
// links of providers and nodes, never addresses of the device itself or of the services only
// it can reach (loopback, link-local), never a file on the device.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/snapshot.h"
#include "base/error.h"
#include "routes/route.h"
#include "routes/user_rule.h"
#include "ruleset/parse.h"
#include "ruleset/store.h"
#include "settings/settings.h"
#include "tvrecv/receiver.h"

namespace zorel::app {
class App;
}

namespace zorel::tvrecv {

// What the panel reads and does on the device (the controller's operations; tests give fakes).
struct PanelHost {
  std::function<settings::Settings()> settings;
  std::function<app::Snapshot()> snapshot;
  std::function<std::vector<routes::Route>()> routes;
  // One settings change (validated, saved and applied).
  std::function<Status(const std::function<void(settings::Settings&)>&)> updateSettings;
  // Adds a provider from a clean link text.
  std::function<Status(const std::string& link)> addLink;
  std::function<Status(const std::string& id, const std::string& name)> renameProvider;
  // Adds rules of the user's in one settings change.
  std::function<Status(const std::vector<routes::UserRule>&)> addRules;
  // Reads and recognises a rule-set source (a whole configuration fills *cfg).
  std::function<Result<ruleset::Checked>(const std::string& source, ruleset::ConfigError* cfg)> fetchRuleSet;
  std::function<Result<std::string>(const ruleset::Checked&, const std::string& group)> importRuleSet;
};
// The host of a running controller.
PanelHost panelHostOf(app::App& a);

struct phoneField {
  std::string key, title, kind, unit, sub;
  std::vector<std::pair<std::string, std::string>> choices;
  // The value as the page shows it, from the settings map's entry (null: none).
  std::string shown(const Json* value) const;
};
struct phoneFieldSection {
  std::string title;
  std::vector<phoneField> fields;
};
std::vector<phoneFieldSection> phoneFieldSections();
// The settings in their JSON form as a map of key to value ("ipv6" off as "off").
std::map<std::string, Json> phoneSettingsMap(const settings::Settings& s);
std::string packagesText(std::vector<std::string> names);

// HTML pieces (texts escaped, content inserted as it is).
std::string phSection(const std::string& id, const std::string& title, const std::string& content,
                      const std::string& sub, bool open);
std::string phField(const std::string& key, const std::string& label, const std::string& value,
                    const std::string& placeholder, const std::string& type, const std::string& small);
std::string phArea(const std::string& key, const std::string& label, const std::string& value,
                   const std::string& placeholder, int rows, const std::string& small);
std::string phSelect(const std::string& key, const std::string& label,
                     const std::vector<std::pair<std::string, std::string>>& choices, const std::string& current,
                     const std::string& extra);

class phonePanel : public recvPanel {
 public:
  explicit phonePanel(PanelHost host) : host_(std::move(host)) {}
  std::string title() override;
  std::string body(const std::string& at) override;
  std::pair<std::string, bool> submit(const FormValues& form) override;

  // Sections (HTML) and form handlers.
  std::string providers(const std::string& at);
  std::string rules(const std::string& at);
  std::string ruleSets(const std::string& at);
  std::string accent(const std::string& at, const settings::Settings& s);
  std::string core(const std::string& at, const settings::Settings& s);
  std::string serviceOptions();
  std::vector<std::pair<std::string, std::string>> groups();
  std::pair<std::string, bool> addRules(const FormValues& form);
  std::pair<std::string, bool> importSet(const FormValues& form);
  std::pair<std::string, bool> saveCore(const FormValues& form);

  // The editions that carry a whole device's traffic as a VPN have an apps section (and,
  // with the tailnet build, a tailnet one); this desktop program has neither.
  bool vpn = false;

 private:
  struct phoneConfig {
    std::string link, route;
    std::vector<std::string> targets;
  };
  PanelHost host_;
  std::mutex mu_;
  std::shared_ptr<const phoneConfig> config_;
};

}  // namespace zorel::tvrecv
