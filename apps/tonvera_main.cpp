// Tonvera: picks the machine and the host from the environment, then runs the editor.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "editor/editor.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"

int main() {
    const char* machineName = std::getenv("TONVERA_MACHINE");
    const std::string_view machine = machineName && *machineName ? machineName : "fmr";
    const std::optional<MachineModel> model = machineModelNamed(machine);
    if (!model) {
        std::fprintf(
            stderr,
            "tonvera: unknown TONVERA_MACHINE \"%.*s\" (fmr, fmr-hires, type16, type16-hires, "
            "unsupported, nodriver)\n",
            static_cast<int>(machine.size()), machine.data());
        return 2;
    }
    const char* hostName = std::getenv("TONVERA_HOST");
    const std::string_view host = hostName && *hostName ? hostName : buildHosts.front().name;
    const auto chosen = std::find_if(buildHosts.begin(), buildHosts.end(),
                                     [host](const HostChoice& h) { return h.name == host; });
    if (chosen == buildHosts.end()) {
        std::string names;
        for (const HostChoice& h : buildHosts)
            names += (names.empty() ? "" : ", ") + std::string(h.name);
        std::fprintf(stderr, "tonvera: unknown TONVERA_HOST \"%.*s\" (%s)\n",
                     static_cast<int>(host.size()), host.data(), names.c_str());
        return 2;
    }
    configureMachine(*model);
    const int status = chosen->start();
    if (status != 0)
        return status;
    startEditor();
}
