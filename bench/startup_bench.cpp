// Start-up: exec of the program to the first map of its main window on a
// private Xvfb, against a trivial Qt Widgets window built with pkg-config
// Qt6Widgets, with a fresh database and with 20,000 messages in "Mail Queue";
// beside them the same yardstick furnished with the program's kinds and
// numbers of widgets, which shows what the widgets cost in Qt alone.
// The program directory is a full installation: both plug-ins, and Mixmaster
// in its registry key, so no box stops the start. Each round starts the four
// in turn (rotated); at the map the process is stopped, its resident memory
// and mapped shared libraries are read, and it is killed. Prints medians and
// ratios; never fails on them.
//   lw_bench_startup [rounds] [queued]
#include "core/FileMan.h"
#include "core/Version.h"
#include "platform/MessageBox.h"
#include "platform/ProgramPaths.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double ms = 0;
    double rssMb = 0;
    int libraries = 0;
    bool ok = false;
};

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A private X server; its display number comes back through a pipe.
class TXvfb {
public:
    TXvfb()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        std::string number;
        while (::poll(&p, 1, 20000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~TXvfb()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

double RssMb(pid_t pid)
{
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

std::set<std::string> Libraries(pid_t pid)
{
    std::istringstream maps(ReadFile("/proc/" + std::to_string(pid) + "/maps"));
    std::set<std::string> libs;
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        if (path.find(".so") != std::string::npos)
            libs.insert(path);
    }
    return libs;
}

// One start: exec to the first map of a top-level window on the display.
Sample Start(xcb_connection_t* x, const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env, std::set<std::string>* libs)
{
    Sample s;
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    while (xcb_generic_event_t* e = xcb_poll_for_event(x))
        std::free(e);
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    const int fd = xcb_get_file_descriptor(x);
    const auto deadline = t0 + std::chrono::seconds(30);
    bool mapped = false;
    while (!mapped && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
        while (xcb_generic_event_t* e = xcb_poll_for_event(x)) {
            if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY)
                mapped = true;
            std::free(e);
        }
        if (!mapped && ::waitpid(pid, nullptr, WNOHANG) == pid)
            return s; // ended before it showed a window
    }
    const auto t1 = Clock::now();
    ::kill(pid, SIGSTOP);
    if (mapped) {
        s.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        s.rssMb = RssMb(pid);
        const std::set<std::string> l = Libraries(pid);
        s.libraries = int(l.size());
        if (libs)
            *libs = l;
        s.ok = true;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return s;
}

void Copy(const std::string& from, const std::string& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// A queued message as the queue stores it, under a name of the queue's form.
void FillQueue(const std::string& file, int count)
{
    core::TFileManager manager(file);
    core::TFileManager::TOperation operation(manager);
    core::TFMindex root(manager, nullptr, {});
    core::TFMindex queue(manager, &root, core::kDbMailQueue);
    std::string body;
    for (int line = 0; line < 12; ++line)
        body += "A line of a queued message that waits for the next send session to leave.\r\n";
    for (int i = 0; i < count; ++i) {
        char name[160];
        std::snprintf(name, sizeof name,
                      "2026%02d%02d%02d%02d%02d ->S\xAD"
                      "friend%d@example.invalid\xAD"
                      "Notes about the remailer chain, part %d\xAD%d",
                      1 + i % 12, 1 + i % 28, i % 24, i % 60, (i / 60) % 60, i % 97, i, 900 + i % 4000);
        const std::string text = "Word-Wrap: 72\r\nTo: friend" + std::to_string(i % 97) +
            "@example.invalid\r\nSubject: Notes, part " + std::to_string(i) + "\r\n\r\n" + body;
        core::TDataBuf buffer(text.data(), int32_t(text.size()));
        queue.WriteFolderEntry(name, &buffer, false);
    }
    queue.SaveFolder();
}

struct Home {
    std::string dir, registry;
};

Home MakeHome(const std::string& base, const std::string& name)
{
    Home h{base + "/" + name + "/", base + "/" + name + ".ini"};
    const std::string mix = base + "/" + name + "-mix/";
    fs::create_directories(h.dir);
    fs::create_directories(mix);
    for (const char* f : {"LW.ini", "LWpgp.so", "LWpop3.so"})
        Copy(std::string(LW_DIST_DIR) + "/" + f, h.dir + f);
    Copy(LW_MIXLIB_SO, mix + "mixlib.so");
    std::ofstream(h.registry) << "[Software/Lanternwick]\n[Software/Mixmaster]\nMixDir=" << mix << "\n";
    return h;
}

std::vector<std::string> Environment(const std::string& display, const Home* home)
{
    std::vector<std::string> env = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "PATH=/usr/bin:/bin",
                                    "HOME=" + std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp")};
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        env.push_back(std::string("XDG_RUNTIME_DIR=") + runtime);
    if (home) {
        env.push_back("LW_HOME=" + home->dir);
        env.push_back("LW_REGISTRY=" + home->registry);
    }
    return env;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int queued = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000;
    platform::SetBoxShower([](const platform::BoxRequest& r) {
        std::fprintf(stderr, "%s: %s\n", r.caption.c_str(), r.text.c_str());
        return platform::IDOK;
    });
    std::string pattern = (fs::temp_directory_path() / "lw-bench-startup-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    const std::string base = pattern;

    TXvfb xvfb;
    if (xvfb.Display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    xcb_connection_t* x = xcb_connect(xvfb.Display().c_str(), nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "cannot connect to %s\n", xvfb.Display().c_str());
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    const Home fresh = MakeHome(base, "fresh");
    const Home queue = MakeHome(base, "queue");
    const std::string program = std::string(LW_DIST_DIR) + "/LW";
    const std::string trivial = LW_TRIVIAL_WINDOW;
    struct Side {
        const char* name = "";
        std::string program;
        std::vector<std::string> args, env;
        std::vector<double> ms, rss;
        int libraries = 0;
        std::set<std::string> libs;
        int failed = 0;
    };
    auto side = [](const char* name, std::string program, std::vector<std::string> args, std::vector<std::string> env) {
        Side s;
        s.name = name;
        s.program = std::move(program);
        s.args = std::move(args);
        s.env = std::move(env);
        return s;
    };
    std::vector<Side> sides = {
        side("trivial window", trivial, {}, Environment(xvfb.Display(), nullptr)),
        side("LW, fresh database", program, {}, Environment(xvfb.Display(), &fresh)),
        side("LW, queue", program, {}, Environment(xvfb.Display(), &queue)),
        side("furnished window", trivial, {"--furnished"}, Environment(xvfb.Display(), nullptr))};
    const int count = int(sides.size());

    // A first start of each makes its database (and warms the caches).
    for (Side& s : sides)
        Start(x, s.program, s.args, s.env, nullptr);
    platform::InitProgramPaths(queue.dir + "LW");
    core::InitVersion();
    FillQueue(core::MainDbFile(), queued);
    Start(x, sides[2].program, sides[2].args, sides[2].env, nullptr);

    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < count; ++k) {
            Side& s = sides[size_t((r + k) % count)];
            const Sample sample = Start(x, s.program, s.args, s.env, &s.libs);
            if (!sample.ok) {
                ++s.failed;
                continue;
            }
            s.ms.push_back(sample.ms);
            s.rss.push_back(sample.rssMb);
            s.libraries = sample.libraries;
        }
    }
    xcb_disconnect(x);

    std::printf("start-up: exec to the first map of the main window, medians of %d interleaved rounds\n", rounds);
    std::printf("  %-22s %9s %9s %6s\n", "", "ms", "RSS MB", "libs");
    for (const Side& s : sides) {
        std::printf("  %-22s %9.1f %9.1f %6d", s.name, Median(s.ms), Median(s.rss), s.libraries);
        if (s.failed)
            std::printf("  (%d starts showed no window)", s.failed);
        std::printf("\n");
    }
    const double t0 = Median(sides[0].ms), r0 = Median(sides[0].rss);
    const double t1 = Median(sides[1].ms), r1 = Median(sides[1].rss), t2 = Median(sides[2].ms);
    std::printf("ratio start-up time, fresh database / trivial window: %.2f (target <= 1.3)\n", t1 / t0);
    std::printf("ratio start-up RSS, fresh database / trivial window:  %.2f (target <= 1.4)\n", r1 / r0);
    std::printf("ratio start-up time, %d queued / trivial window: %.2f\n", queued, t2 / t0);
    std::printf("ratio start-up time, %d queued / fresh database: %.2f (target <= 1.1)\n", queued, t2 / t1);
    // No target: how far the program's own work is from the Qt work of the
    // same widgets (menus, tool bar, status bar, MDI area, icons).
    std::printf("ratio start-up time, fresh database / furnished window: %.2f (furnished / trivial: %.2f)\n",
                t1 / Median(sides[3].ms), Median(sides[3].ms) / t0);
    if (std::getenv("LW_BENCH_LIBS")) {
        for (const std::string& l : sides[1].libs)
            if (!sides[0].libs.count(l))
                std::printf("  LW only: %s\n", l.c_str());
    }
    fs::remove_all(base);
    return 0;
}
