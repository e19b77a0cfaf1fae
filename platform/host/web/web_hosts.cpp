// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/host.h"

namespace {
// The page runs the web host; under node the headless host runs scenarios as natively.
constexpr HostChoice hosts[] = {{"web", startWebHost}, {"headless", startHeadlessHost}};
}  // namespace

const std::span<const HostChoice> buildHosts(hosts);
