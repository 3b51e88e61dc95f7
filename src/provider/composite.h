// What composite providers need besides the store's own methods: the node table of a file
// (each node's protocol and whether it carries UDP) and the protocols that carry UDP alone.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace zorel::provider {

// Whether a landing of this protocol carries nothing but UDP (hysteria, tuic, wireguard…).
bool AllUDP(std::string_view protocol);

namespace composite {

struct Node {
  std::string Type;  // the protocol, lower case
  bool UDP = false;
};

// Node name to what the file says of it: the records of a core configuration (a later record
// of a name replaces the earlier; no name is left out), else the share links of a link list.
std::map<std::string, Node> parseNodes(std::string_view content);

}  // namespace composite
}  // namespace zorel::provider
