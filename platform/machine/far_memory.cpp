// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/machine/far_memory.h"

#include <vector>

namespace {

// Turns buffers into 32-bit segment:offset values and back through one shared table. Regions are
// only added, never removed, so a segment number keeps its meaning; the table does not own the
// buffers.
struct Region {
    uint8_t* base;
    std::size_t size;
};

// Segment n + 1 is region n; segment 0 addresses nothing.
std::vector<Region>& regions() {
    static std::vector<Region> all;
    return all;
}

}  // namespace

FarPointer farPointerTo(std::span<uint8_t> buffer) {
    auto& all = regions();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].base == buffer.data()) {
            // A buffer is known by its start address alone, so passing it again with another
            // length updates the limit.
            all[i].size = buffer.size();
            return static_cast<FarPointer>(i + 1) << 16;
        }
    }
    all.push_back({buffer.data(), buffer.size()});
    return static_cast<FarPointer>(all.size()) << 16;
}

std::span<uint8_t> resolveFarPointer(FarPointer p) {
    const std::size_t segment = p >> 16;
    const std::size_t offset = p & 0xFFFF;
    auto& all = regions();
    if (segment == 0 || segment > all.size())
        return {};
    const Region& r = all[segment - 1];
    if (offset >= r.size)
        return {};
    return {r.base + offset, r.size - offset};
}
