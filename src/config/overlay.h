// The developer-network overlay as the configuration builder reads it: the rules, DNS, hosts,
// outbounds and networks that keep developer networks direct. It is the overlay compiler's own
// record (devnet); an empty overlay means no developer network is kept.
#pragma once

#include "devnet/overlay.h"

namespace zorel::config {

using Overlay = devnet::Overlay;
using OverlayPolicy = devnet::Policy;
using OverlayRule = devnet::Rule;
using Outbound = devnet::Outbound;
using Tsnet = devnet::Tsnet;

}  // namespace zorel::config
