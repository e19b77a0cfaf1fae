// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/host.h"

namespace {
// A native build without SDL2 (TONVERA_NATIVE_DEPS off) has the headless host alone.
constexpr HostChoice hosts[] = {{"headless", startHeadlessHost}};
}  // namespace

const std::span<const HostChoice> buildHosts(hosts);
