// Start-up: the real program (the grafedit built beside this suite) started
// to its first painted frame, beside a bare Qt window of the same size and
// title (bare_window.cpp), in interleaved runs under an Xvfb of the suite's
// own, on Qt's xcb platform as a user's desktop runs it.
//
// The first painted frame is seen from outside, as the X server sees it: the
// suite watches the server's root window for new windows, puts a damage
// record (the X DAMAGE extension) on each, and the frame is there once the
// rectangles drawn into one window cover all of it. The program knows
// nothing of this: it runs unchanged, with no hook of any kind. The child is
// then killed; a run that shows no frame within kRunDeadline fails the case.
//
// A third case, startup/first_frame/bare_window_text, is the bare window
// with one line of text in the default font: the floor of any window that
// shows text, fontconfig's set-up and one font's glyphs, which the bare
// window does not pay.
//
// Each iteration starts the three programs, one after the other, the order
// rotating; the case's time is its own program's (manual time: from the
// exec to the frame). Where perf_event_open is allowed, the user-space
// instructions of the child and every thread and process it starts are
// counted (inherit) from the exec to the frame; where it is refused the
// count is left out, the label saying why. On the project's case the
// counters vs_bare_wall and vs_bare_instructions are the ratios of the
// medians of the repetition's runs, the bare window's runs beside its own
// (and vs_text_wall, vs_text_instructions those beside the window with text).
#include <benchmark/benchmark.h>

#include <QRegion>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include "bench_suite.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRunDeadline = std::chrono::seconds(30);
const char kTitle[] = "Графический редактор";

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Xvfb on a display number of its own choosing (-displayfd), ended with the
// suite. Without -noreset it would reset whenever its last client goes, and
// the next program could not connect at that moment.
class XServer {
public:
    XServer() {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) fail("pipe");
        pid_ = fork();
        if (pid_ < 0) fail("fork");
        if (pid_ == 0) {
            close(pipeFds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(pipeFds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        std::string number;
        pollfd p{pipeFds[0], POLLIN, 0};
        char c = 0;
        while (number.empty() || number.back() != '\n') {
            if (poll(&p, 1, 20000) != 1 || read(pipeFds[0], &c, 1) != 1) {
                close(pipeFds[0]);
                stop();
                fail("Xvfb did not start");
            }
            number += c;
        }
        close(pipeFds[0]);
        number.pop_back();
        display_ = ":" + number;
    }
    ~XServer() { stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }

private:
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    std::string display_;
};

// A counter of the user-space instructions of a process and all it starts,
// from its exec on.
long perfEventOpen(perf_event_attr* attr, pid_t pid) {
    return syscall(SYS_perf_event_open, attr, pid, -1, -1, PERF_FLAG_FD_CLOEXEC);
}

struct Run {
    double seconds = 0;
    std::optional<std::uint64_t> instructions;
    int width = 0, height = 0;
};

// The suite's connection to the server: sees the windows that the programs
// create and what is drawn into them.
class FrameWatcher {
public:
    explicit FrameWatcher(const XServer& server) : display_(server.display()) {
        for (auto until = Clock::now() + std::chrono::seconds(10);;) {
            connection_ = xcb_connect(display_.c_str(), nullptr);
            if (!xcb_connection_has_error(connection_)) break;
            xcb_disconnect(connection_);
            if (Clock::now() > until) fail("cannot connect to Xvfb at " + display_);
            usleep(20000);
        }
        const xcb_query_extension_reply_t* damage =
            xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!damage || !damage->present) fail("the X server has no DAMAGE extension");
        damageEvent_ = damage->first_event;
        free(xcb_damage_query_version_reply(
            connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~FrameWatcher() { xcb_disconnect(connection_); }
    FrameWatcher(const FrameWatcher&) = delete;
    FrameWatcher& operator=(const FrameWatcher&) = delete;

    // Starts `argv` and returns at its first whole frame, the child killed.
    Run run(const std::vector<std::string>& argv, std::string* countRefused) {
        int go[2];
        if (pipe(go) != 0) fail("pipe");
        const pid_t child = fork();
        if (child < 0) fail("fork");
        if (child == 0) {
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 1) _exit(126);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("DISPLAY", display_.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("XAUTHORITY");
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(go[0]);

        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.enable_on_exec = 1;
        attr.inherit = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        const int counter = static_cast<int>(perfEventOpen(&attr, child));
        if (counter < 0 && countRefused->empty())
            *countRefused = std::string("perf_event_open: ") + std::strerror(errno);

        Run result;
        const Clock::time_point start = Clock::now();
        const bool started = write(go[1], "g", 1) == 1;
        close(go[1]);
        std::optional<Clock::time_point> frame;
        if (started) frame = waitForFrame(start + kRunDeadline, &result);
        if (counter >= 0) ioctl(counter, PERF_EVENT_IOC_DISABLE, 0);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        if (counter >= 0) {
            std::uint64_t count = 0;
            if (read(counter, &count, sizeof count) == sizeof count) result.instructions = count;
            close(counter);
        }
        waitForGone();
        if (!frame) fail(argv[0] + " showed no whole frame within the deadline");
        result.seconds = std::chrono::duration<double>(*frame - start).count();
        return result;
    }

private:
    // The moment one window of those created since the start has been drawn
    // all over.
    std::optional<Clock::time_point> waitForFrame(Clock::time_point deadline, Run* result) {
        std::map<xcb_window_t, QRegion> drawn;
        while (xcb_generic_event_t* event = next(deadline)) {
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                if (created->parent == root_) {
                    live_.push_back(created->window);
                    xcb_damage_create(connection_, xcb_generate_id(connection_), created->window,
                                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                    xcb_flush(connection_);
                    drawn[created->window];
                }
            } else if (type == XCB_DESTROY_NOTIFY) {
                forget(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            } else if (type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
                const auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                const auto window = drawn.find(damage->drawable);
                if (window != drawn.end()) {
                    window->second += QRect(damage->area.x, damage->area.y, damage->area.width,
                                            damage->area.height);
                    const QRect whole(0, 0, damage->geometry.width, damage->geometry.height);
                    if ((QRegion(whole) - window->second).isEmpty()) {
                        const Clock::time_point now = Clock::now();
                        result->width = whole.width();
                        result->height = whole.height();
                        free(event);
                        return now;
                    }
                }
            }
            free(event);
        }
        return std::nullopt;
    }

    // Until every window of the killed child has gone from the server, so
    // that the next run starts on an idle server.
    void waitForGone() {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        while (!live_.empty())
            if (xcb_generic_event_t* event = next(deadline)) {
                if ((event->response_type & 0x7F) == XCB_DESTROY_NOTIFY)
                    forget(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
                free(event);
            } else {
                live_.clear();
            }
    }

    void forget(xcb_window_t window) {
        live_.erase(std::remove(live_.begin(), live_.end(), window), live_.end());
    }

    // The next event, or null at the deadline.
    xcb_generic_event_t* next(Clock::time_point deadline) {
        for (;;) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) return event;
            if (xcb_connection_has_error(connection_)) fail("lost the connection to Xvfb");
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Clock::now());
            if (left.count() <= 0) return nullptr;
            pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1000)));
        }
    }

    std::string display_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint8_t damageEvent_ = 0;
    std::vector<xcb_window_t> live_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

enum Program { kProject, kBare, kBareText, kPrograms };
const char* const kCaseNames[kPrograms] = {"startup/first_frame/project",
                                           "startup/first_frame/bare_window",
                                           "startup/first_frame/bare_window_text"};

struct Suite {
    XServer server;
    FrameWatcher watcher{server};
    std::vector<std::string> argv[kPrograms];
    std::string countRefused;
    long iteration = 0;

    Suite() {
        // One start of each, untimed: files read for the first time come
        // into the page cache, and the project's window size is learnt.
        argv[kProject] = {GRAFEDIT_PROGRAM};
        const Run first = watcher.run(argv[kProject], &countRefused);
        argv[kBare] = {BARE_WINDOW_PROGRAM, std::to_string(first.width),
                       std::to_string(first.height), kTitle};
        argv[kBareText] = argv[kBare];
        argv[kBareText].push_back("Создайте файл, перед началом работы.");
        watcher.run(argv[kBare], &countRefused);
        watcher.run(argv[kBareText], &countRefused);
    }
};

// Each iteration starts the three programs, in rotating order; the case
// keeps the times of `own` and reports them, the others' beside them.
void firstFrame(benchmark::State& st, Suite& suite, Program own) {
    std::vector<double> wall[kPrograms], count[kPrograms];
    try {
        for (auto _ : st) {
            const long first = suite.iteration++ % kPrograms;
            Run runs[kPrograms];
            for (long i = 0; i < kPrograms; ++i) {
                const long p = (first + i) % kPrograms;
                runs[p] = suite.watcher.run(suite.argv[p], &suite.countRefused);
            }
            st.SetIterationTime(runs[own].seconds);
            for (int p = 0; p < kPrograms; ++p) {
                wall[p].push_back(runs[p].seconds);
                if (runs[p].instructions)
                    count[p].push_back(static_cast<double>(*runs[p].instructions));
            }
        }
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
        return;
    }
    st.counters["wall_median_ms"] = median(wall[own]) * 1e3;
    bool counted = true;
    for (int p = 0; p < kPrograms; ++p) counted = counted && count[p].size() == wall[p].size();
    if (counted) st.counters["instructions"] = median(count[own]);
    if (own == kProject) {
        st.counters["vs_bare_wall"] = median(wall[kProject]) / median(wall[kBare]);
        st.counters["vs_text_wall"] = median(wall[kProject]) / median(wall[kBareText]);
        if (counted) {
            st.counters["vs_bare_instructions"] = median(count[kProject]) / median(count[kBare]);
            st.counters["vs_text_instructions"] =
                median(count[kProject]) / median(count[kBareText]);
        }
    }
    if (!counted) st.SetLabel("instructions not counted (" + suite.countRefused + ")");
}

// The suite, started by the first case that runs: listing the cases
// (--benchmark_list_tests) or a filter that takes none of them starts no
// Xvfb and no program. A suite that fails to start fails every case with
// the same reason, without a second try.
class LazySuite {
public:
    Suite* get(std::string& why) {
        std::call_once(once_, [this] {
            try {
                suite_ = std::make_unique<Suite>();
            } catch (const std::exception& e) {
                why_ = e.what();
            }
        });
        why = why_;
        return suite_.get();
    }

private:
    std::once_flag once_;
    std::unique_ptr<Suite> suite_;
    std::string why_;
};

}  // namespace

namespace bench {

std::shared_ptr<void> RegisterSuite(int&, char**) {
    const auto suite = std::make_shared<LazySuite>();
    for (const Program own : {kProject, kBare, kBareText})
        benchmark::RegisterBenchmark(kCaseNames[own], [suite, own](benchmark::State& st) {
            std::string why;
            Suite* const started = suite->get(why);
            if (!started) {
                st.SkipWithError(("no start-up could be measured: " + why).c_str());
                return;
            }
            firstFrame(st, *started, own);
        })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    return suite;
}

}  // namespace bench
