// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/host.h"

namespace {
// Offers the SDL host first, as the default, then the headless one.
constexpr HostChoice hosts[] = {{"sdl", startSdlHost}, {"headless", startHeadlessHost}};
}  // namespace

const std::span<const HostChoice> buildHosts(hosts);
