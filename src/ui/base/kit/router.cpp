/*
 * Keeps navigation as one signal holding a vector of shared routes: push and back edit a copy and
 * set it, which is what notifies the readers. Paths are split and rejoined on the way in, so a
 * stored path has a single form. The constructor puts in a root route and back() refuses to remove
 * the last one.
 */
#include "ui/base/kit/router.h"

namespace zorel::ui::kit {

std::vector<std::string> PathSegments(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    // Skips empty pieces: "/a//b/" gives "a" and "b".
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string JoinPath(const std::vector<std::string>& segments) {
  std::string out = "/";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) out += "/";
    out += segments[i];
  }
  return out;
}

bool MatchPath(const std::string& pattern, const std::string& path, std::map<std::string, std::string>* params) {
  auto pat = PathSegments(pattern);
  auto seg = PathSegments(path);
  if (pat.size() != seg.size()) return false;
  // Bindings gather here first, so a mismatch in a later segment leaves the caller's map
  // untouched. A name used twice keeps the last segment.
  std::map<std::string, std::string> got;
  for (size_t i = 0; i < pat.size(); ++i) {
    const std::string& p = pat[i];
    if (p.size() >= 2 && p.front() == '{' && p.back() == '}') {
      got[p.substr(1, p.size() - 2)] = seg[i];
    } else if (p != seg[i]) {
      return false;
    }
  }
  if (params) *params = std::move(got);
  return true;
}

std::string Route::param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

std::string Route::titleNow() {
  // Only what titleFn reads is tracked; assigning titleFn itself notifies nobody.
  if (titleFn) return titleFn();
  return title.Get();
}

namespace {
std::shared_ptr<Route> MakeRoute(const std::string& path) {
  auto r = std::make_shared<Route>();
  r->segments = PathSegments(path);
  r->path = JoinPath(r->segments);
  return r;
}
}  // namespace

Router::Router() { replace("/"); }

// The signal compares route pointers, not paths, so replacing with the same path still notifies
// and starts with an empty title.
void Router::replace(const std::string& path) { stack_.Set({MakeRoute(path)}); }

void Router::push(const std::string& path) {
  auto next = stack_.Peek();
  next.push_back(MakeRoute(path));
  stack_.Set(std::move(next));
}

bool Router::back() {
  if (stack_.Peek().size() <= 1) return false;
  auto next = stack_.Peek();
  next.pop_back();
  stack_.Set(std::move(next));
  return true;
}

bool Router::canBack() { return stack_.Get().size() > 1; }

std::string Router::path() {
  const auto& s = stack_.Get();
  return s.empty() ? std::string("/") : s.back()->path;
}

std::string Router::pathPeek() const {
  const auto& s = stack_.Peek();
  return s.empty() ? std::string("/") : s.back()->path;
}

size_t Router::depth() { return stack_.Get().size(); }

// The reference is to the signal's own vector, so copy it before a push, back or replace.
const std::vector<std::shared_ptr<Route>>& Router::stack() { return stack_.Get(); }

std::shared_ptr<Route> Router::top() {
  const auto& s = stack_.Get();
  return s.empty() ? nullptr : s.back();
}

std::string Router::title() {
  auto t = top();
  return t ? t->titleNow() : std::string();
}

}  // namespace zorel::ui::kit
