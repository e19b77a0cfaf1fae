// Tonvera: picks the machine and the host from the environment, then runs the editor.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "editor/editor.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"

namespace {

// The names TONVERA_MACHINE takes, in the order of the models.
std::string machineNames() {
    std::string names;
    for (const MachineFacts& m : machineModels()) {
        if (m.name.empty())
            continue;
        if (!names.empty())
            names += ", ";
        names += m.name;
    }
    return names;
}

}  // namespace

int main() {
    // Beyond the file-size limit a write fails and the save reports it, keeping the buffer; the
    // signal would end the program with the notes unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    const char* machineName = std::getenv("TONVERA_MACHINE");
    const std::string_view machine =
        machineName && *machineName ? std::string_view(machineName) : machineModels().front().name;
    const std::optional<MachineModel> model = machineModelNamed(machine);
    if (!model) {
        std::fprintf(stderr, "tonvera: unknown TONVERA_MACHINE \"%.*s\" (%s)\n",
                     static_cast<int>(machine.size()), machine.data(), machineNames().c_str());
        return 2;
    }
    const char* hostName = std::getenv("TONVERA_HOST");
    const std::string_view host = hostName && *hostName ? hostName : "sdl";
    if (host != "sdl" && host != "headless") {
        std::fprintf(stderr, "tonvera: unknown TONVERA_HOST \"%.*s\" (sdl, headless)\n",
                     static_cast<int>(host.size()), host.data());
        return 2;
    }
    configureMachine(*model);
    const int status = host == "sdl" ? startSdlHost() : startHeadlessHost();
    if (status != 0)
        return status;
    startEditor();
}
