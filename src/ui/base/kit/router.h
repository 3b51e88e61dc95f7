// A path router: a stack of routes, each a path such as "/providers/abc" with the parameters
// its pattern bound and the title its page set. The stack is reactive: views that read the
// path, the depth or the top title follow pushes and pops.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/base/kit/reactive.h"

namespace zorel::ui::kit {

// The segments of a path split at "/", empty ones dropped ("/" has none).
std::vector<std::string> PathSegments(const std::string& path);
// "/" followed by the segments joined with "/".
std::string JoinPath(const std::vector<std::string>& segments);
// Whether a path matches a pattern: the same number of segments, literal segments equal, and a
// segment in braces ("{id}") binding the path's segment under that name (into *params).
bool MatchPath(const std::string& pattern, const std::string& path, std::map<std::string, std::string>* params);

struct Route {
  std::string path;
  std::vector<std::string> segments;
  std::map<std::string, std::string> params;  // filled when the route is matched to a pattern
  // The page's title: a function when the page set one, else the text.
  Signal<std::string> title;
  std::function<std::string()> titleFn;
  std::string param(const std::string& name) const;
  // The title as it reads now (tracked).
  std::string titleNow();
};

class Router {
 public:
  Router();
  // Drops the whole stack for one route at path.
  void replace(const std::string& path);
  void push(const std::string& path);
  // Goes back one entry; false at the root.
  bool back();
  bool canBack();  // tracked
  bool canBackPeek() const { return stack_.Peek().size() > 1; }
  std::string path();  // tracked
  std::string pathPeek() const;
  size_t depth();  // tracked
  const std::vector<std::shared_ptr<Route>>& stack();  // tracked
  const std::vector<std::shared_ptr<Route>>& stackPeek() const { return stack_.Peek(); }
  std::shared_ptr<Route> top();  // tracked
  // The top route's title (tracked).
  std::string title();

 private:
  Signal<std::vector<std::shared_ptr<Route>>> stack_;
};

}  // namespace zorel::ui::kit
