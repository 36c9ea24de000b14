// Times what the screen shows, for the start-up benchmarks. Grabs the top
// left of the X screen ($DISPLAY) over and over through shared memory, each
// grab reduced to the mean brightness of 8 × 8 pixel cells. Prints "ready"
// once it holds the first grab; after a line on standard input (the caller
// saw the page's own stamp) it goes on until the screen has been still for
// the settle time since that line, then prints one line of JSON with CLOCK_MONOTONIC
// microseconds, the clock of the application's stamps:
//   {"appeared": first grab unlike the first one (the window mapped),
//    "drawn": first grab of the final picture (every later grab is like the last),
//    "settled": the screen was still for the settle time before the limit,
//    "grabs": how many, "gapUs": the median time between grabs}
// Two grabs are alike when under 0.1 % of their cells differ by more than 8
// of 255: a blinking caret or a small spinner does not count as a change.
// Given a path prefix, it also writes the pictures behind those figures as
// binary PPM files: <prefix>-appeared.ppm, <prefix>-before-drawn.ppm (the
// last picture unlike the final one, when still held) and
// <prefix>-drawn.ppm, so a run can be checked by eye.
//
//   corvina_bench_screen_watch [width height [settle-ms [limit-ms [picture-prefix]]]]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kCell = 8;
constexpr int kCellTolerance = 8;
constexpr double kChangedShare = 0.001;

int64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct Grab {
    int64_t at = 0;
    std::vector<uint8_t> cells;
    std::vector<uint8_t> rgb;  // the whole picture, only while pictures are kept
};

// How many of the latest changed pictures are held for writing out: enough
// for the few changes (a caret, a spinner) the settle time lets through.
constexpr size_t kHeldPictures = 16;

class Grabber {
public:
    Grabber(Display* display, int width, int height) : m_display(display), m_width(width), m_height(height) {
        int screen = DefaultScreen(display);
        m_image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                  nullptr, &m_shm, width, height);
        m_shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(m_image->bytes_per_line) * height, IPC_CREAT | 0600);
        m_shm.shmaddr = m_image->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
        m_shm.readOnly = False;
        XShmAttach(display, &m_shm);
        XSync(display, False);
        shmctl(m_shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
    }
    ~Grabber() {
        XShmDetach(m_display, &m_shm);
        XDestroyImage(m_image);
        shmdt(m_shm.shmaddr);
    }

    Grab grab(bool keep_picture) {
        XShmGetImage(m_display, DefaultRootWindow(m_display), m_image, 0, 0, AllPlanes);
        Grab g;
        g.at = now_us();
        if (keep_picture) {
            g.rgb.resize(static_cast<size_t>(m_width) * m_height * 3);
            for (int y = 0; y < m_height; ++y) {
                auto* row = reinterpret_cast<const uint32_t*>(m_image->data + static_cast<size_t>(y) * m_image->bytes_per_line);
                uint8_t* out = g.rgb.data() + static_cast<size_t>(y) * m_width * 3;
                for (int x = 0; x < m_width; ++x) {
                    out[x * 3] = (row[x] >> 16) & 0xff;
                    out[x * 3 + 1] = (row[x] >> 8) & 0xff;
                    out[x * 3 + 2] = row[x] & 0xff;
                }
            }
        }
        int cols = m_width / kCell, rows = m_height / kCell;
        g.cells.resize(static_cast<size_t>(cols) * rows);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                unsigned sum = 0;
                for (int y = 0; y < kCell; ++y) {
                    auto* row = reinterpret_cast<const uint32_t*>(m_image->data +
                                                                  static_cast<size_t>(r * kCell + y) * m_image->bytes_per_line);
                    for (int x = 0; x < kCell; ++x) {
                        uint32_t p = row[c * kCell + x];
                        sum += ((p >> 16) & 0xff) * 3 + ((p >> 8) & 0xff) * 6 + (p & 0xff);
                    }
                }
                g.cells[static_cast<size_t>(r) * cols + c] = static_cast<uint8_t>(sum / (10 * kCell * kCell));
            }
        }
        return g;
    }

private:
    Display* m_display;
    int m_width, m_height;
    XShmSegmentInfo m_shm{};
    XImage* m_image = nullptr;
};

bool alike(const Grab& a, const Grab& b) {
    size_t changed = 0;
    for (size_t i = 0; i < a.cells.size(); ++i) changed += std::abs(a.cells[i] - b.cells[i]) > kCellTolerance ? 1 : 0;
    return static_cast<double>(changed) <= kChangedShare * static_cast<double>(a.cells.size());
}

void write_picture(const std::string& path, const Grab& g, int width, int height) {
    if (g.rgb.empty()) return;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        std::fwrite(g.rgb.data(), 1, g.rgb.size(), f);
        std::fclose(f);
    }
}

bool line_waiting() {
    pollfd p{0, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display)) {
        std::fprintf(stderr, "screen watch: no display with shared memory grabs\n");
        return 1;
    }
    int width = std::min(argc > 2 ? std::atoi(argv[1]) : 1180, DisplayWidth(display, DefaultScreen(display)));
    int height = std::min(argc > 2 ? std::atoi(argv[2]) : 820, DisplayHeight(display, DefaultScreen(display)));
    int64_t settle_us = (argc > 3 ? std::atoll(argv[3]) : 1500) * 1000;
    int64_t limit_us = (argc > 4 ? std::atoll(argv[4]) : 90000) * 1000;
    std::string pictures = argc > 5 ? argv[5] : "";
    bool keep = !pictures.empty();
    Grabber grabber(display, width, height);

    std::vector<Grab> grabs{grabber.grab(keep)};
    std::printf("ready\n");
    std::fflush(stdout);
    int64_t start = grabs.front().at, armed_at = 0, still_since = start, previous = start;
    std::vector<int64_t> gaps;
    for (;;) {
        // A few grabs per frame of a 60 Hz screen, and the rest of the time to the window.
        ::usleep(4000);
        Grab g = grabber.grab(keep);
        int64_t at = g.at;
        gaps.push_back(at - previous);
        previous = at;
        if (!alike(g, grabs.back())) still_since = at;
        // A grab the same as the one before adds nothing but its time: memory
        // stays bounded however long the screen stays still.
        if (g.cells != grabs.back().cells) {
            grabs.push_back(std::move(g));
            // The first picture stays (it is what "appeared" is measured from); older ones go.
            if (keep && grabs.size() > kHeldPictures + 1) std::vector<uint8_t>().swap(grabs[grabs.size() - kHeldPictures - 1].rgb);
        }
        if (!armed_at && line_waiting()) armed_at = at;
        // Still for the settle time after the stamp: a picture that stood
        // before it may yet give way to the one the stamp announced.
        if (armed_at && at - std::max(still_since, armed_at) >= settle_us) break;
        if (at - start > limit_us) break;
    }
    const Grab& last = grabs.back();
    int64_t appeared = 0, drawn = last.at;
    const Grab* appeared_grab = nullptr;
    const Grab* drawn_grab = &last;
    const Grab* before_drawn = nullptr;
    for (const Grab& g : grabs) {
        if (!alike(g, grabs.front())) {
            appeared = g.at;
            appeared_grab = &g;
            break;
        }
    }
    for (size_t i = grabs.size(); i-- > 0;) {
        if (!alike(grabs[i], last)) {
            before_drawn = &grabs[i];
            break;
        }
        drawn = grabs[i].at;
        drawn_grab = &grabs[i];
    }
    if (keep) {
        if (appeared_grab) write_picture(pictures + "-appeared.ppm", *appeared_grab, width, height);
        if (before_drawn) write_picture(pictures + "-before-drawn.ppm", *before_drawn, width, height);
        write_picture(pictures + "-drawn.ppm", drawn_grab->rgb.empty() ? last : *drawn_grab, width, height);
    }
    std::sort(gaps.begin(), gaps.end());
    std::printf("{\"appeared\":%lld,\"drawn\":%lld,\"settled\":%s,\"grabs\":%zu,\"gapUs\":%lld}\n",
                static_cast<long long>(appeared), static_cast<long long>(drawn),
                armed_at && previous - std::max(still_since, armed_at) >= settle_us ? "true" : "false", gaps.size() + 1,
                static_cast<long long>(gaps.empty() ? 0 : gaps[gaps.size() / 2]));
    std::fflush(stdout);
    XCloseDisplay(display);
    return 0;
}
