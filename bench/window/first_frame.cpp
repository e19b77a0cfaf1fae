// SPDX-License-Identifier: GPL-2.0-or-later
// Time from exec to a program's first full frame on the X server: the program is started, and
// the screen area its window takes is read from the server (MIT-SHM) until it shows the picture
// the program shows once settled. Each program is settled once, then timed; the programs take
// turns, so a loaded moment weighs on all of them alike.
//
//   bench_first_frame RUNS X Y WIDTH HEIGHT -- PROGRAM... [-- PROGRAM...]
//
// Prints each program's median and best in milliseconds. The X pointer is kept out of the area.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Area {
    Display* display = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    int x = 0, y = 0, width = 0, height = 0;
};

bool openArea(Area& a) {
    a.display = XOpenDisplay(nullptr);
    if (!a.display || !XShmQueryExtension(a.display))
        return false;
    const int screen = DefaultScreen(a.display);
    a.image =
        XShmCreateImage(a.display, DefaultVisual(a.display, screen),
                        static_cast<unsigned>(DefaultDepth(a.display, screen)), ZPixmap, nullptr,
                        &a.shm, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height));
    if (!a.image)
        return false;
    a.shm.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(a.image->bytes_per_line) * a.image->height,
               IPC_CREAT | 0600);
    a.shm.shmaddr = a.image->data = static_cast<char*>(shmat(a.shm.shmid, nullptr, 0));
    a.shm.readOnly = False;
    XShmAttach(a.display, &a.shm);
    shmctl(a.shm.shmid, IPC_RMID, nullptr);
    XWarpPointer(a.display, None, DefaultRootWindow(a.display), 0, 0, 0, 0, 0, 0);
    XSync(a.display, False);
    return true;
}

// The area as the server holds it now.
std::string grab(Area& a) {
    XShmGetImage(a.display, DefaultRootWindow(a.display), a.image, a.x, a.y, AllPlanes);
    return std::string(a.image->data,
                       static_cast<std::size_t>(a.image->bytes_per_line) * a.image->height);
}

pid_t start(const std::vector<char*>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The server drops the window before the next start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The picture once the program has settled.
std::string settled(Area& a, const std::vector<char*>& argv) {
    const pid_t pid = start(argv);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    std::string picture = grab(a);
    stop(pid);
    return picture;
}

// Milliseconds from the exec to the first read that shows the picture; -1 after 10 s.
double timeToPicture(Area& a, const std::vector<char*>& argv, const std::string& picture) {
    const Clock::time_point begin = Clock::now();
    const pid_t pid = start(argv);
    double ms = -1;
    while (Clock::now() - begin < std::chrono::seconds(10)) {
        if (grab(a) == picture) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
            break;
        }
    }
    stop(pid);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8 || std::strcmp(argv[6], "--") != 0) {
        std::fprintf(stderr, "usage: %s RUNS X Y WIDTH HEIGHT -- PROGRAM... [-- PROGRAM...]\n",
                     argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    Area a;
    a.x = std::atoi(argv[2]);
    a.y = std::atoi(argv[3]);
    a.width = std::atoi(argv[4]);
    a.height = std::atoi(argv[5]);
    if (!openArea(a)) {
        std::fprintf(stderr, "no X display with MIT-SHM\n");
        return 1;
    }
    std::vector<std::vector<char*>> programs(1);
    for (int i = 7; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            programs.emplace_back();
            continue;
        }
        programs.back().push_back(argv[i]);
    }
    std::vector<std::string> pictures;
    for (auto& program : programs) {
        program.push_back(nullptr);
        pictures.push_back(settled(a, program));
    }
    std::vector<std::vector<double>> times(programs.size());
    for (int run = 0; run < runs; ++run)
        for (std::size_t p = 0; p < programs.size(); ++p)
            times[p].push_back(timeToPicture(a, programs[p], pictures[p]));
    for (std::size_t p = 0; p < programs.size(); ++p) {
        std::vector<double>& t = times[p];
        std::sort(t.begin(), t.end());
        const bool missed = !t.empty() && t.front() < 0;
        std::printf("%s %.1f %.1f%s\n", programs[p][0], t[t.size() / 2], t.front(),
                    missed ? " (some runs showed no settled picture)" : "");
    }
    return 0;
}
