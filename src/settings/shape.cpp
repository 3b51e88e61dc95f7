/*
 * Describes the nested records of settings.json as trees of shapes, put together from Obj, List,
 * Map and scalar leaves. Each tree is built on the first call, and the same object is handed out
 * by reference afterwards. The quoted keys are the names of members in the records.
 */
#include "settings/shape.h"

namespace zorel::settings::shapes {

using namespace shape;

const Shape& UserRules() {
  static const Shape s =
      List(Obj({{"kind", Str()}, {"value", Str()}, {"route", Str()}, {"service", Str()}, {"resolve", Bool()}}));
  return s;
}

const Shape& RouteTargets() {
  // Map leaves the outer keys open, where Obj names its own.
  static const Shape s = Map(List(Obj({{"name", Str()}, {"url", Str()}})));
  return s;
}

const Shape& Plan() {
  // The lambda lets the parts be named; policy is built before group, which embeds it.
  static const Shape s = [] {
    Shape policy = Obj({{"mode", Str()},
                        {"regions", List(Str())},
                        {"providers", List(Str())},
                        {"exceptProviders", Bool()},
                        {"nodes", List(Str())},
                        {"exceptNodes", Bool()},
                        {"downloadEvery", Int()},
                        {"order", List(Str())},
                        {"fixed", Str()},
                        {"direct", Bool()},
                        {"follow", Bool()}});
    Shape group = Obj({{"id", Str()}, {"name", Str()}, {"policy", policy}, {"locked", Bool()}});
    Shape service = Obj({{"id", Str()},
                         {"custom", Bool()},
                         {"name", Str()},
                         {"group", Str()},
                         {"off", Bool()},
                         {"offRules", List(Str())},
                         {"resolveRules", List(Str())},
                         {"source", Str()}});
    return Obj({{"groups", List(group)}, {"services", List(service)}, {"seen", List(Str())}});
  }();
  return s;
}

}  // namespace zorel::settings::shapes
