#include "i18n/catalog_groups.h"

#include "i18n/catalog_texts.h"

namespace zorel::i18n {

// Rows of imported configurations (catalog_imported.cpp).
std::span<const CatalogEntry> CatalogImported();
// Rows of self-update (catalog_update.cpp).
std::span<const CatalogEntry> CatalogUpdate();
// Rows of reading QR codes in the window (catalog_scan.cpp).
std::span<const CatalogEntry> CatalogScan();
// Rows of a route group's rules (catalog_rules.cpp).
std::span<const CatalogEntry> CatalogRules();
// Rows of the home page's hero block and exit map (catalog_hero.cpp).
std::span<const CatalogEntry> CatalogHero();
// Rows of the settings window (catalog_settings.cpp).
std::span<const CatalogEntry> CatalogSettings();
std::span<const CatalogEntry> CatalogTakeover();
// Rows of the settings window's device sections (catalog_devices.cpp).
std::span<const CatalogEntry> CatalogDevices();
// Rows of the narrow-window layout and the TV's phone panel (catalog_phone_*.cpp).
std::span<const CatalogEntry> CatalogPhone1();
std::span<const CatalogEntry> CatalogPhone2();
std::span<const CatalogEntry> CatalogPhone3();
std::span<const CatalogEntry> CatalogPhone4();
// Rows of the TV layout (catalog_tv.cpp).
std::span<const CatalogEntry> CatalogTv();
// Rows of the providers and activity screens (catalog_screens.cpp).
std::span<const CatalogEntry> CatalogScreens();

namespace {

// The master table: texts shared across the program.
constexpr CatalogEntry kMaster[] = {
    {"这台 Mac 没有连上局域网", "この Mac は LAN に接続されていません", "這台 Mac 沒有連上區域網路"},
};

}  // namespace

const std::vector<CatalogGroup>& CatalogGroups() {
  static const std::vector<CatalogGroup> groups = {
      {"master", kMaster},
      {"texts", CatalogTexts()},
      {"imported", CatalogImported()},
      {"update", CatalogUpdate()},
      {"scan", CatalogScan()},
      {"rules", CatalogRules()},
      {"hero", CatalogHero()},
      {"settings", CatalogSettings()},
      {"takeover", CatalogTakeover()},
      {"devices", CatalogDevices()},
      {"phone1", CatalogPhone1()},
      {"phone2", CatalogPhone2()},
      {"phone3", CatalogPhone3()},
      {"phone4", CatalogPhone4()},
      {"tv", CatalogTv()},
      {"screens", CatalogScreens()},
  };
  return groups;
}

}  // namespace zorel::i18n
