// Routing by an imported configuration whose select group has thousands of members: the
// processor time of one view of the configuration (what every snapshot builds for the window),
// in this process with the controller's own code and no core. While the core restarts the
// window gets a snapshot about once a second, so a view that costs a good part of a second
// keeps a core busy.
//
//   zorel_bench_imported [--members N] [--runs N]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/imported_routing.h"
#include "i18n/i18n.h"
#include "support/measure.h"

namespace {

std::string wholeFile(int members) {
  std::string y = "proxies:\n";
  for (int i = 0; i < members; i++)
    y += "  - {name: \"Member " + std::to_string(i) + "\", type: socks5, server: 127.0.0.1, port: 1}\n";
  y += "proxy-groups:\n  - {name: Many, type: select, proxies: [";
  for (int i = 0; i < members; i++) y += (i ? ", \"Member " : "\"Member ") + std::to_string(i) + "\"";
  y += "]}\nrules:\n  - MATCH,Many\n";
  return y;
}

}  // namespace

int main(int argc, char** argv) {
  int members = 5000, runs = 7;
  for (int i = 1; i + 1 < argc; i++) {
    if (!std::strcmp(argv[i], "--members")) members = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[++i]);
  }
  using namespace zorel;
  char dirTemplate[] = "/tmp/zorel-bench-imported-XXXXXX";
  if (!mkdtemp(dirTemplate)) return 1;
  std::filesystem::path dir = dirTemplate;
  std::filesystem::create_directories(dir / "data");
  std::ofstream(dir / "data/settings.json") << R"({"language":"en"})";
  std::ofstream(dir / "whole.yaml") << wholeFile(members);
  setenv("KAVO_CORE", (dir / "no-core").c_str(), 1);
  i18n::Set("en");

  int rc = 0;
  {
    auto a = app::App::newApp(app::AppDeps{.dataDir = dir / "data", .resourcesDir = dir / "res"});
    if (!a) {
      std::fprintf(stderr, "app: %s\n", a.error().message().c_str());
      return 1;
    }
    std::unique_ptr<app::App> app = std::move(*a);
    auto p = app->providers().AddFile(Context::Background(), dir / "whole.yaml");
    Status st = p ? Ok() : Fail(p.error());
    if (p)
      if (auto u = app->settings().Update([&](settings::Settings& s) { s.ImportedRouting = p->ID; }); !u)
        st = Fail(u.error());
    if (!st) {
      std::fprintf(stderr, "routing: %s\n", st.error().message().c_str());
      rc = 1;
    } else {
      std::vector<std::string> names;
      for (int i = 0; i < members; i++) names.push_back("Member " + std::to_string(i));
      mihomo::ProxyMap proxies;
      proxies["Many"].name = "Many";
      proxies["Many"].all = mihomo::NameList(names);
      std::vector<double> views;
      for (int r = 0; r < runs; r++) {
        double t0 = bench::ProcessCpuMs();
        auto v = app::importedView(*app, proxies, app->settings().Get());
        views.push_back(bench::ProcessCpuMs() - t0);
        if (!v) rc = 1;
      }
      double view = bench::Median(views);
      std::printf("members: %d\n", members);
      std::printf("imported view, processor time: %.1f ms (target <= 50 ms: %s)\n", view, bench::Met(view <= 50).c_str());
      std::printf("one view a second, share of a core: %.2f %%\n", view / 10.0);
    }
    app->shutdown();
  }
  std::filesystem::remove_all(dir);
  return rc;
}
