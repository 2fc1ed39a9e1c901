// Key to pixel: the time from one key, sent to the X server as a user's key is, until the first
// pixel of what it changes reaches the screen, in the real program (the `corvello` built beside
// this benchmark) against a bare Qt window in the same run.
//
// Two virtual X servers of 1920 × 1080 (Xvfb), each managed by openbox. On one, a bare Qt window
// (this program started with --key-to-pixel-bare) whose every key repaints a 1391 × 768 widget:
// the canvas of the maximised main window. On the other, the program, maximised, started with a
// home and XDG folders of its own. The state of each case is reached as a user reaches it: the
// file given on the command line, keyboard shortcuts, clicks, and long texts put on the X
// clipboard by this program (--key-to-pixel-clipboard) and pasted with Ctrl+V.
//
// The region a key changes is found once per window: full screenshots before and after the
// case's two keys, less the pixels that change by themselves (the text field's caret). Then 21
// rounds, each one key to the bare window and the same key to the program (the case's two keys
// in turn, so the state comes back): the time from the key until a poll of the region (XShm)
// first differs from the picture taken just before it. Between keys each window is left until
// its region and its process have been quiet for a while (background stitch generation,
// autosave). With four cores or more, the poll keeps one core to itself and everything it
// times runs on the others.
//
// Cases: an arrow-key nudge of one square among 5,000; among 1,000,000 imported needle commands
// (a project of 200 outlines over 1,000,000 imported commands in 201 colour blocks, and a DST
// file of 1,000,000 commands), one selected needle command moved with Shift+arrow in point
// editing, and zoom in and out (Ctrl+= and Ctrl+-); in the DST, the same move of one needle
// command while a save is under way (below); in the project, a click in point editing
// that selects another needle command (two places of the design clicked in turn; the bare
// window repaints itself whole on a press, as on a key); the lettering sheet with 499 characters in
// its text field, one character typed or deleted: CJK in AR PL UMing HK (a passage of ordinary
// characters on one line, and the face's 499 heaviest), 50 emoji families on one line, 499 emoji
// families, and 499 Latin characters in the default face (five lines). The sheet shows the typed
// text first and its preview in the next frame: for it the time until its preview column
// changes is measured too (from the same key, in the same polls). Each figure is a median;
// the program's is the benchmark's time, the bare window's and their ratio are counters, and
// the program ends with a table of them.
//
// The move during a save: the DST, once opened, is saved with Ctrl+S onto a USB stick, as a user
// saves a design that has no project file yet (the save panel, the stick's path typed into it):
// a FAT32 stick served by fusefat, as a desktop without the kernel's driver mounts one. On the
// machine's own disk the save of 1,000,000 commands ends within about a third of a second, before
// the program's notice "Saving …" is due (after half a second of a write); on the stick it takes
// over a second. In each round Ctrl+S saves the design in place (the previous round's move left
// it with unsaved changes: the file on the stick is checked, the design encoded and streamed, its
// fingerprint taken) and the key follows 510 ms later, as the notice comes up: the moment its
// coming can hold a key back, should it make the window draw more than the notice. The bare
// window has no save: its figure is the same key's. The region the key changes is found without a
// save; its picture is taken again just before the key, after Ctrl+S, so that what the save shows
// before the key is not taken for the key's pixel. Without a usable /dev/fuse, fusefat or
// mkfs.fat the case is skipped, saying why.
//
// KEY_TO_PIXEL_LOAD=1 runs the same with one busy loop per core (of those the timed processes
// run on). KEY_TO_PIXEL_PROGRAM names another program to measure; KEY_TO_PIXEL_SHOTS names a
// folder for the screenshots taken while a case is set up. Without Xvfb or openbox every case is skipped, saying why.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KeyToPixel/KeyToPixelFixtures.h"
#include "Support/FatMount.h"

// Xlib last: its macros (None, Bool, KeyPress, …) would otherwise rename Qt's names. Its types
// (Font, Window, Display) are names the program's own headers use too: the fixtures, made with
// the program's code, are built apart.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return !std::isfinite(x); }), v.end());
    if (v.empty())
        return std::nan("");
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

constexpr int screenWidth = 1920;
constexpr int screenHeight = 1080;
constexpr int rounds = 21;
// The main window's canvas when maximised on a 1920 × 1080 screen.
constexpr int bareWidth = 1391;
constexpr int bareHeight = 768;

// ---- The two helper modes of this program -------------------------------------------------

// The bare window: a widget of the canvas's size that paints itself whole on every key.
class BareCanvas : public QWidget {
public:
    explicit BareCanvas(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(bareWidth, bareHeight);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        ++m_keys;
        update();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // The keys sent carry modifiers the program needs; the modifier keys themselves are
        // not keys the bare window answers.
        switch (event->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
            return;
        default:
            ++m_keys;
            update();
        }
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_keys % 2 ? QColor(236, 239, 244) : QColor(222, 228, 236));
        p.setPen(QColor(40, 40, 40));
        p.drawText(rect(), Qt::AlignCenter, QString::number(m_keys));
    }

private:
    int m_keys = 0;
};

int runBareWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* canvas = new BareCanvas(&window);
    layout->addWidget(canvas);
    window.show();
    canvas->setFocus();
    return QApplication::exec();
}

// Owns the X clipboard with the text of a file (UTF-8) until it is ended.
int runClipboardOwner(int argc, char** argv, const char* file)
{
    QGuiApplication app(argc, argv);
    QFile f(QString::fromLocal8Bit(file));
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    QGuiApplication::clipboard()->setText(QString::fromUtf8(f.readAll()), QClipboard::Clipboard);
    QCoreApplication::processEvents();
    std::printf("ready\n");
    std::fflush(stdout);
    return QGuiApplication::exec();
}

// ---- X ---------------------------------------------------------------------------------------

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

// A key as sent: the key symbol and the modifiers held around it; or, where `clickX` is set,
// a click of the first button at (clickX, clickY) on the screen.
struct Key {
    KeySym sym = 0;
    bool shift = false;
    bool ctrl = false;
    const char* name = "";
    int clickX = -1;
    int clickY = -1;
};

// A picture of one rectangle of the screen, 32 bits a pixel, kept in shared memory so that a
// poll costs one request.
class Grabber {
public:
    Grabber(Display* display, Rect rect)
        : m_display(display)
        , m_rect(rect)
    {
        Visual* visual = XDefaultVisual(display, XDefaultScreen(display));
        m_image = XShmCreateImage(display, visual, unsigned(XDefaultDepth(display, XDefaultScreen(display))), ZPixmap, nullptr,
                                  &m_shm, unsigned(rect.w), unsigned(rect.h));
        if (!m_image)
            return;
        m_shm.shmid = shmget(IPC_PRIVATE, size_t(m_image->bytes_per_line) * size_t(m_image->height), IPC_CREAT | 0600);
        if (m_shm.shmid < 0)
            return;
        void* memory = shmat(m_shm.shmid, nullptr, 0);
        if (memory == reinterpret_cast<void*>(-1)) {
            shmctl(m_shm.shmid, IPC_RMID, nullptr);
            return;
        }
        m_shm.shmaddr = static_cast<char*>(memory);
        m_image->data = m_shm.shmaddr;
        m_shm.readOnly = False;
        m_attached = XShmAttach(display, &m_shm) != 0;
        XSync(display, False);
        // Gone once both ends have detached.
        shmctl(m_shm.shmid, IPC_RMID, nullptr);
    }
    ~Grabber()
    {
        if (m_attached)
            XShmDetach(m_display, &m_shm);
        if (m_image) {
            XSync(m_display, False);
            m_image->data = nullptr;
            XDestroyImage(m_image);
        }
        if (m_shm.shmaddr)
            shmdt(m_shm.shmaddr);
    }
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    bool valid() const { return m_attached && m_image && m_image->bits_per_pixel == 32; }
    const Rect& rect() const { return m_rect; }
    int stride() const { return m_image->bytes_per_line / 4; }

    const std::uint32_t* grab()
    {
        XShmGetImage(m_display, XDefaultRootWindow(m_display), m_image, m_rect.x, m_rect.y, ~0UL);
        return reinterpret_cast<const std::uint32_t*>(m_image->data);
    }

    // The picture as rows of `rect().w` pixels.
    std::vector<std::uint32_t> copy()
    {
        const std::uint32_t* p = grab();
        std::vector<std::uint32_t> out(size_t(m_rect.w) * size_t(m_rect.h));
        for (int y = 0; y < m_rect.h; ++y)
            std::memcpy(out.data() + size_t(y) * size_t(m_rect.w), p + size_t(y) * size_t(stride()), size_t(m_rect.w) * 4);
        return out;
    }

private:
    Display* m_display;
    Rect m_rect;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_shm{};
    bool m_attached = false;
};

// Whether `now` (rows of `stride`) differs from `before` (rows of `rect.w`) at a pixel `noise`
// does not mark.
bool differs(const std::uint32_t* now, int stride, const std::vector<std::uint32_t>& before, const std::vector<std::uint8_t>& noise,
             const Rect& rect)
{
    for (int y = 0; y < rect.h; ++y) {
        const std::uint32_t* a = now + size_t(y) * size_t(stride);
        const std::uint32_t* b = before.data() + size_t(y) * size_t(rect.w);
        if (std::memcmp(a, b, size_t(rect.w) * 4) == 0)
            continue;
        const std::uint8_t* n = noise.data() + size_t(y) * size_t(rect.w);
        for (int x = 0; x < rect.w; ++x)
            if (a[x] != b[x] && !n[x])
                return true;
    }
    return false;
}

// The same, except that a change no wider than a text caret does not count: the caret blinks
// by itself while the program waits for keys.
bool differsBeyondCaret(const std::uint32_t* now, int stride, const std::vector<std::uint32_t>& before,
                        const std::vector<std::uint8_t>& noise, const Rect& rect)
{
    int left = rect.w, right = -1, top = rect.h, bottom = -1;
    for (int y = 0; y < rect.h; ++y) {
        const std::uint32_t* a = now + size_t(y) * size_t(stride);
        const std::uint32_t* b = before.data() + size_t(y) * size_t(rect.w);
        if (std::memcmp(a, b, size_t(rect.w) * 4) == 0)
            continue;
        const std::uint8_t* n = noise.data() + size_t(y) * size_t(rect.w);
        for (int x = 0; x < rect.w; ++x)
            if (a[x] != b[x] && !n[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return right >= 0 && (right - left >= 3 || bottom - top >= 60);
}

class XDisplay {
public:
    ~XDisplay()
    {
        m_full.reset();
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool open(const QString& name, QString* why)
    {
        // A window listed a moment ago may be gone when it is asked about (a closing dialog):
        // Xlib's default handler would end the program for that.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        m_display = XOpenDisplay(name.toLocal8Bit().constData());
        if (!m_display) {
            *why = QStringLiteral("cannot open display ") + name;
            return false;
        }
        int a = 0, b = 0, c = 0, d = 0;
        if (!XTestQueryExtension(m_display, &a, &b, &c, &d)) {
            *why = QStringLiteral("the X server has no XTEST");
            return false;
        }
        if (!XShmQueryExtension(m_display)) {
            *why = QStringLiteral("the X server has no MIT-SHM");
            return false;
        }
        m_full = std::make_unique<Grabber>(m_display, Rect{0, 0, screenWidth, screenHeight});
        if (!m_full->valid()) {
            *why = QStringLiteral("cannot read the screen through shared memory");
            return false;
        }
        return true;
    }

    Display* get() const { return m_display; }
    Grabber& full() { return *m_full; }

    KeyCode code(KeySym sym) const { return XKeysymToKeycode(m_display, sym); }

    void key(const Key& k)
    {
        if (k.clickX >= 0) {
            // The pointer's move there changes nothing on its own (no widget follows it).
            XTestFakeMotionEvent(m_display, XDefaultScreen(m_display), k.clickX, k.clickY, 0);
            XTestFakeButtonEvent(m_display, 1, True, 0);
            XTestFakeButtonEvent(m_display, 1, False, 0);
            XFlush(m_display);
            return;
        }
        const KeyCode control = code(XK_Control_L), shift = code(XK_Shift_L), c = code(k.sym);
        if (k.ctrl)
            XTestFakeKeyEvent(m_display, control, True, 0);
        if (k.shift)
            XTestFakeKeyEvent(m_display, shift, True, 0);
        XTestFakeKeyEvent(m_display, c, True, 0);
        XTestFakeKeyEvent(m_display, c, False, 0);
        if (k.shift)
            XTestFakeKeyEvent(m_display, shift, False, 0);
        if (k.ctrl)
            XTestFakeKeyEvent(m_display, control, False, 0);
        XFlush(m_display);
    }

    // Types plain ASCII letters, digits, spaces and the other characters of a path (capitals and
    // '_' with Shift).
    void type(const char* text)
    {
        for (const char* p = text; *p; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            const bool shift = (c >= 'A' && c <= 'Z') || c == '_';
            key(Key{c == ' ' ? KeySym(XK_space) : KeySym(c), shift, false, ""});
            sleepMs(15);
        }
    }

    void movePointer(int x, int y)
    {
        XTestFakeMotionEvent(m_display, XDefaultScreen(m_display), x, y, 0);
        XFlush(m_display);
    }

    void click(int x, int y)
    {
        movePointer(x, y);
        sleepMs(30);
        XTestFakeButtonEvent(m_display, 1, True, 0);
        XFlush(m_display);
        sleepMs(30);
        XTestFakeButtonEvent(m_display, 1, False, 0);
        XFlush(m_display);
    }

    // Gives a keycode no key uses the key symbol `sym` (a character no key types), so that
    // XTest can type it; done before the program starts, so its keymap has it from the start.
    bool mapSpareKey(KeySym sym)
    {
        int low = 0, high = 0;
        XDisplayKeycodes(m_display, &low, &high);
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(m_display, KeyCode(low), high - low + 1, &perCode);
        if (!map)
            return false;
        int spare = -1;
        for (int k = high; k >= low && spare < 0; --k) {
            bool unused = true;
            for (int i = 0; i < perCode; ++i)
                unused = unused && map[(k - low) * perCode + i] == NoSymbol;
            if (unused)
                spare = k;
        }
        XFree(map);
        if (spare < 0)
            return false;
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(m_display, spare, 2, both, 1);
        XSync(m_display, False);
        return code(sym) == spare;
    }

    std::vector<unsigned long> property(Window w, const char* name, Atom type) const
    {
        std::vector<unsigned long> out;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, w, XInternAtom(m_display, name, False), 0, 4096, False, type, &actual, &format, &count, &after,
                               &data)
                == Success
            && data) {
            if (format == 32) {
                const auto* values = reinterpret_cast<const unsigned long*>(data);
                out.assign(values, values + count);
            }
            XFree(data);
        }
        return out;
    }

    // The managed windows of a process, largest first, with their place on the screen.
    std::vector<std::pair<Window, Rect>> windowsOf(pid_t pid) const
    {
        std::vector<std::pair<Window, Rect>> found;
        for (const unsigned long w : property(XDefaultRootWindow(m_display), "_NET_CLIENT_LIST", XA_WINDOW)) {
            const std::vector<unsigned long> owner = property(Window(w), "_NET_WM_PID", XA_CARDINAL);
            if (owner.empty() || pid_t(owner.front()) != pid)
                continue;
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(m_display, Window(w), &attributes) || attributes.map_state != IsViewable)
                continue;
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(m_display, Window(w), XDefaultRootWindow(m_display), 0, 0, &x, &y, &child);
            found.push_back({Window(w), Rect{x, y, attributes.width, attributes.height}});
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second.w * a.second.h > b.second.w * b.second.h; });
        return found;
    }

    void message(Window w, const char* type, long a, long b, long c)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(m_display, type, False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = a;
        event.xclient.data.l[1] = b;
        event.xclient.data.l[2] = c;
        event.xclient.data.l[3] = 1;
        XSendEvent(m_display, XDefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(m_display);
    }

    void maximise(Window w)
    {
        message(w, "_NET_WM_STATE", 1, long(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                long(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)));
    }

    void activate(Window w) { message(w, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0); }

private:
    Display* m_display = nullptr;
    std::unique_ptr<Grabber> m_full;
};

void savePicture(const std::vector<std::uint32_t>& pixels, const Rect& r, const QString& path)
{
    QImage image(reinterpret_cast<const uchar*>(pixels.data()), r.w, r.h, r.w * 4, QImage::Format_RGB32);
    image.save(path);
}

// The processor time a process has used, in clock ticks.
long cpuTicks(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // After the command's name in parentheses: state, then fields 4 to 13, then utime, stime.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : 0;
}

// The share of `pid`'s threads that are running or waiting for a processor: on a loaded machine a
// program with work to do may get too little processor time to look busy by its time alone.
double runnableShare(pid_t pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    int threads = 0, runnable = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        ++threads;
        if (close >= 0 && close + 2 < line.size() && line[close + 2] == 'R')
            ++runnable;
    }
    return threads ? double(runnable) / threads : 0;
}

// Waits until `grabber`'s picture has not changed (outside `noise`) and `pid` has used less than
// an eighth of a core, and had no thread runnable in most samples, for `quietMs`; false when
// that did not happen within `timeoutMs`.
bool waitQuiet(Grabber& grabber, const std::vector<std::uint8_t>& noise, pid_t pid, int quietMs, int timeoutMs = 90000)
{
    const Clock::time_point start = Clock::now();
    std::vector<std::uint32_t> last = grabber.copy();
    Clock::time_point lastChange = Clock::now();
    long ticks = cpuTicks(pid);
    Clock::time_point ticksAt = Clock::now();
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    int samples = 0, runnable = 0;
    while (msSince(start) < timeoutMs) {
        sleepMs(20);
        ++samples;
        if (runnableShare(pid) > 0)
            ++runnable;
        if (differsBeyondCaret(grabber.grab(), grabber.stride(), last, noise, grabber.rect())) {
            last = grabber.copy();
            lastChange = Clock::now();
        }
        if (const double since = msSince(ticksAt); since >= 250) {
            const long now = cpuTicks(pid);
            if (double(now - ticks) > 0.125 * double(ticksPerSecond) * since / 1000.0 + 1 || runnable * 2 > samples)
                lastChange = Clock::now();
            ticks = now;
            ticksAt = Clock::now();
            samples = runnable = 0;
        }
        if (msSince(lastChange) >= quietMs)
            return true;
    }
    return false;
}

// The pixels of the whole screen that change by themselves within `ms` (a blinking caret),
// added to `noise`.
void collectNoise(Grabber& full, std::vector<std::uint8_t>& noise, int ms)
{
    const std::vector<std::uint32_t> first = full.copy();
    const Clock::time_point start = Clock::now();
    while (msSince(start) < ms) {
        sleepMs(40);
        const std::uint32_t* now = full.grab();
        for (int y = 0; y < full.rect().h; ++y)
            for (int x = 0; x < full.rect().w; ++x)
                if (now[size_t(y) * size_t(full.stride()) + size_t(x)] != first[size_t(y) * size_t(full.rect().w) + size_t(x)])
                    noise[size_t(y) * size_t(full.rect().w) + size_t(x)] = 1;
    }
}

// ---- Processes -------------------------------------------------------------------------------

// The cores of the measured and the core of the measurer. The poll reads the screen in a tight
// loop, and the scheduler wakes it where the X server replied: on the cores of what it times, it
// would take turns with the X server it reads and the windows it times, and the figures would
// carry the measuring. On a machine of four cores or more, the poll keeps the last core to
// itself and every process it starts (X servers, window managers, the windows, busy loops) runs
// on the others, as the scheduler places them.
class Cores {
public:
    static Cores& shared()
    {
        static Cores cores;
        return cores;
    }

    // Called first thing, before any thread starts: the threads started later keep the core.
    void keepOneForThePoll()
    {
        cpu_set_t all;
        CPU_ZERO(&all);
        if (sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 4)
            return;
        int last = -1;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all))
                last = cpu;
        cpu_set_t poll;
        CPU_ZERO(&poll);
        CPU_SET(last, &poll);
        if (sched_setaffinity(0, sizeof poll, &poll) != 0)
            return;
        m_others = all;
        CPU_CLR(last, &m_others);
        m_split = true;
    }

    // In a child, between fork and exec: the cores left for what is measured.
    void leaveThePollsCore() const
    {
        if (m_split)
            sched_setaffinity(0, sizeof m_others, &m_others);
    }

    // Moves a process started otherwise (every thread of it) off the poll's core.
    void leaveThePollsCore(pid_t pid) const
    {
        if (!m_split)
            return;
        for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            sched_setaffinity(pid_t(task.toInt()), sizeof m_others, &m_others);
    }

    // How many cores the measured processes have.
    long count() const { return m_split ? CPU_COUNT(&m_others) : sysconf(_SC_NPROCESSORS_ONLN); }
    bool split() const { return m_split; }

private:
    cpu_set_t m_others{};
    bool m_split = false;
};

// Every process this program starts ends with it, however it ends (an interrupted run leaves no
// X server, window manager or busy loop behind), and runs off the poll's core.
void endWithParent(QProcess& process)
{
    process.setChildProcessModifier([] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        Cores::shared().leaveThePollsCore();
    });
}

// An X server of its own (Xvfb on the first free display) with openbox managing its windows.
class VirtualScreen {
public:
    ~VirtualScreen()
    {
        m_display.reset();
        for (QProcess* p : {&m_manager, &m_server}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    bool start(const QString& folder, QString* why)
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString manager = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (server.isEmpty() || manager.isEmpty()) {
            *why = QStringLiteral("Xvfb or openbox is not installed (scripts/install-deps installs both)");
            return false;
        }
        QDir().mkpath(folder);
        endWithParent(m_server);
        endWithParent(m_manager);
        m_server.start(server, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("%1x%2x24").arg(screenWidth).arg(screenHeight), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
        QByteArray number;
        while (!number.endsWith('\n') && m_server.waitForReadyRead(20000))
            number += m_server.readAllStandardOutput();
        if (number.trimmed().isEmpty()) {
            *why = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
            return false;
        }
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        m_display = std::make_unique<XDisplay>();
        if (!m_display->open(m_name, why))
            return false;
        const QString ready = folder + QStringLiteral("/ready");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        env.insert(QStringLiteral("HOME"), folder);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), folder + QStringLiteral("/cache"));
        m_manager.setProcessEnvironment(env);
        m_manager.setProcessChannelMode(QProcess::MergedChannels);
        m_manager.start(manager, {QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("touch '%1'").arg(ready)});
        const Clock::time_point start = Clock::now();
        while (!QFile::exists(ready) && m_manager.state() != QProcess::NotRunning && msSince(start) < 20000)
            sleepMs(50);
        if (!QFile::exists(ready)) {
            *why = QStringLiteral("openbox did not start: ") + QString::fromLocal8Bit(m_manager.readAll());
            return false;
        }
        return true;
    }

    QString name() const { return m_name; }
    XDisplay& display() { return *m_display; }

private:
    QString m_name;
    QProcess m_server;
    QProcess m_manager;
    std::unique_ptr<XDisplay> m_display;
};

// A process started on one of the screens with a home of its own, ended (killed: nothing of it
// is kept) when it goes.
class Client {
public:
    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() { stop(); }

    bool start(VirtualScreen& screen, const QString& program, const QStringList& arguments, QString* why)
    {
        m_screen = &screen;
        const QString home = m_home.path();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), screen.name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("HOME"), home);
        for (const char* folder : {"config", "data", "cache", "state", "runtime"}) {
            QDir().mkpath(home + QLatin1Char('/') + QLatin1String(folder));
            QFile::setPermissions(home + QLatin1Char('/') + QLatin1String(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(home);
        endWithParent(m_process);
        m_process.setStandardOutputFile(home + QStringLiteral("/output.log"));
        m_process.setStandardErrorFile(home + QStringLiteral("/output.log"), QIODevice::Append);
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(20000)) {
            *why = QStringLiteral("%1 did not start: %2").arg(program, m_process.errorString());
            return false;
        }
        return true;
    }

    // Waits for the process's main window, maximises it if asked, and gives it the focus.
    bool showWindow(bool maximise, QString* why)
    {
        XDisplay& d = m_screen->display();
        const Clock::time_point start = Clock::now();
        while (msSince(start) < 90000) {
            if (m_process.state() == QProcess::NotRunning) {
                *why = QStringLiteral("the program ended: ") + output();
                return false;
            }
            const auto windows = d.windowsOf(pid());
            if (!windows.empty()) {
                m_window = windows.front().first;
                if (maximise)
                    d.maximise(m_window);
                sleepMs(200);
                d.activate(m_window);
                return true;
            }
            sleepMs(100);
        }
        *why = QStringLiteral("no window appeared: ") + output();
        return false;
    }

    pid_t pid() const { return pid_t(m_process.processId()); }
    QProcess& process() { return m_process; }
    QString output() const
    {
        QFile log(m_home.path() + QStringLiteral("/output.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(2000)) : QString();
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    VirtualScreen* m_screen = nullptr;
    QTemporaryDir m_home;
    QProcess m_process;
    Window m_window = 0;
};

// One busy loop per core of the measured, each a process of its own, while the figures are
// taken loaded.
class Load {
public:
    void start()
    {
        const long cores = Cores::shared().count();
        for (long i = 0; i < cores; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                Cores::shared().leaveThePollsCore();
                volatile std::uint64_t n = 0;
                for (;;)
                    n = n + 1;
            }
            if (child > 0)
                m_children.push_back(child);
        }
    }
    ~Load()
    {
        for (const pid_t child : m_children) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    bool running() const { return !m_children.empty(); }

private:
    std::vector<pid_t> m_children;
};

// ---- Fixtures --------------------------------------------------------------------------------

QTemporaryDir& fixtures()
{
    static QTemporaryDir folder;
    return folder;
}

QString repeatedTo(const QString& unit, qsizetype characters)
{
    QString text;
    qsizetype n = 0;
    for (qsizetype i = 0; n < characters; i = (i + 1) % unit.size()) {
        text += unit[i];
        if (!unit[i].isHighSurrogate())
            ++n;
    }
    return text;
}

// ---- Cases -----------------------------------------------------------------------------------

enum class Case { nudgeSquare, moveNeedleCommand, zoom, clickNeedleCommand, moveNeedleCommandInDST, moveNeedleCommandInDSTDuringSave, zoomInDST, cjk, heaviestCjk, emojiLine, emojiFamilies, latin };

struct CaseInfo {
    Case kind;
    const char* name;  // the benchmark's
    const char* label; // the table's
};

const std::vector<CaseInfo>& cases()
{
    static const std::vector<CaseInfo> all = {
        {Case::nudgeSquare, "nudge_1_square_of_5000", "nudge 1 square of 5,000 (arrow key)"},
        {Case::moveNeedleCommand, "move_1_needle_command_of_1M", "1,000,000 imported commands: move one selected needle command (Shift+arrow)"},
        {Case::zoom, "zoom_1M_commands", "1,000,000 imported commands: zoom in or out (Ctrl+= / Ctrl+-)"},
        {Case::clickNeedleCommand, "click_1_needle_command_of_1M", "1,000,000 imported commands: click another needle command (point editing)"},
        {Case::moveNeedleCommandInDST, "move_1_needle_command_of_1M_dst", "the same, a DST of 1,000,000 commands opened: move one"},
        {Case::moveNeedleCommandInDSTDuringSave, "move_1_needle_command_of_1M_dst_during_save",
         "the same, a DST of 1,000,000 commands: move one while Ctrl+S saves it"},
        {Case::zoomInDST, "zoom_1M_commands_dst", "the same, a DST of 1,000,000 commands opened: zoom in or out"},
        {Case::cjk, "lettering_499_cjk_uming", "lettering sheet, 499 CJK characters in AR PL UMing HK, one typed or deleted"},
        {Case::heaviestCjk, "lettering_499_heaviest_cjk_uming", "lettering sheet, the 499 heaviest CJK characters of AR PL UMing HK"},
        {Case::emojiLine, "lettering_50_emoji_families_one_line", "lettering sheet, 50 emoji family sequences on one line"},
        {Case::emojiFamilies, "lettering_499_emoji_families", "lettering sheet, 499 emoji family sequences"},
        {Case::latin, "lettering_499_latin_default_face", "lettering sheet, 499 Latin characters, default face"},
    };
    return all;
}

const QString manWomanGirlBoy = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
// The CJK character typed into CJK text.
constexpr char32_t typedCjk = 0x6C38;

QString letteringText(Case kind)
{
    switch (kind) {
    case Case::cjk:
        // An ordinary passage (the opening of the Lantingji Xu), repeated.
        return repeatedTo(QStringLiteral("永和九年歲在癸丑暮春之初會于會稽山陰之蘭亭修禊事也羣賢畢至少長咸集此地有崇山峻嶺茂林修竹又有清流激湍映帶左右"), 499);
    case Case::heaviestCjk:
        return KeyToPixelFixtures::heaviestUmingCjk(499);
    case Case::emojiLine:
        return manWomanGirlBoy.repeated(50);
    case Case::emojiFamilies:
        return manWomanGirlBoy.repeated(499);
    case Case::latin: {
        const QString line = QStringLiteral("Sphinx of black quartz, judge my vow! 0123456789 THE QUICK BROWN FOX "
                                            "JUMPS OVER THE LAZY DOG & co. ");
        QString text;
        for (int i = 0; i < 5; ++i)
            text += line.left(99) + (i < 4 ? QStringLiteral("\n") : QString());
        return text;
    }
    default:
        return QString();
    }
}

bool isLettering(Case kind) { return kind >= Case::cjk; }

// The two keys a case sends in turn.
std::pair<Key, Key> keysOf(Case kind)
{
    switch (kind) {
    case Case::nudgeSquare: return {Key{XK_Right, false, false, "Right"}, Key{XK_Left, false, false, "Left"}};
    case Case::moveNeedleCommand:
    case Case::moveNeedleCommandInDST:
    case Case::moveNeedleCommandInDSTDuringSave: return {Key{XK_Right, true, false, "Shift+Right"}, Key{XK_Left, true, false, "Shift+Left"}};
    case Case::zoom:
    case Case::zoomInDST: return {Key{XK_equal, false, true, "Ctrl+="}, Key{XK_minus, false, true, "Ctrl+-"}};
    case Case::cjk:
    case Case::heaviestCjk: return {Key{KeySym(0x1000000 + typedCjk), false, false, "a CJK character"}, Key{XK_BackSpace, false, false, "BackSpace"}};
    default: return {Key{XK_x, false, false, "x"}, Key{XK_BackSpace, false, false, "BackSpace"}};
    }
}

// ---- The run ---------------------------------------------------------------------------------

struct Figures {
    std::vector<double> bare, program;
    // The lettering sheet's: from the key until its preview column (the preview and the glyph
    // count and size under it) changes, which may come a frame after the text field's echo.
    std::vector<double> preview;
    int failures = 0;  // rounds whose key changed nothing within 20 s
    int unsettled = 0; // keys sent before their window had come to rest (after 20 s)
};

std::map<Case, Figures>& figures()
{
    static std::map<Case, Figures> all;
    return all;
}

class Bench {
public:
    static Bench& shared()
    {
        if (!instance())
            instance().reset(new Bench);
        return *instance();
    }
    // Ends the screens and windows while the application object still exists.
    static void end() { instance().reset(); }

    const QString& unavailable() const { return m_why; }

    VirtualScreen& bareScreen() { return *m_screens[0]; }
    VirtualScreen& programScreen() { return *m_screens[1]; }
    Client& bare() { return m_bare; }
    pid_t barePid() { return m_bare.pid(); }
    QString program() const { return m_program; }
    QString folder() const { return m_folder.path(); }
    bool loaded() const { return m_load.running(); }

    void shot(const char* what)
    {
        if (m_shots.isEmpty())
            return;
        Grabber& full = programScreen().display().full();
        savePicture(full.copy(), full.rect(), QStringLiteral("%1/%2-%3.png").arg(m_shots).arg(++m_shotCount, 3, 10, QLatin1Char('0')).arg(QLatin1String(what)));
    }

private:
    static std::unique_ptr<Bench>& instance()
    {
        static std::unique_ptr<Bench> bench;
        return bench;
    }

    Bench()
    {
        m_shots = qEnvironmentVariable("KEY_TO_PIXEL_SHOTS");
        if (!m_shots.isEmpty())
            QDir().mkpath(m_shots);
        m_program = qEnvironmentVariable("KEY_TO_PIXEL_PROGRAM");
#ifdef KEY_TO_PIXEL_PROGRAM
        if (m_program.isEmpty())
            m_program = QStringLiteral(KEY_TO_PIXEL_PROGRAM);
#endif
        if (m_program.isEmpty() || !QFileInfo(m_program).isExecutable()) {
            m_why = QStringLiteral("the program to measure is not built: %1").arg(m_program);
            return;
        }
        for (int i = 0; i < 2; ++i) {
            m_screens[i] = std::make_unique<VirtualScreen>();
            if (!m_screens[i]->start(m_folder.path() + QStringLiteral("/screen%1").arg(i), &m_why))
                return;
        }
        // The CJK character typed, on a key of its own.
        if (!programScreen().display().mapSpareKey(KeySym(0x1000000 + typedCjk)) || !bareScreen().display().mapSpareKey(KeySym(0x1000000 + typedCjk))) {
            m_why = QStringLiteral("no spare key to type a CJK character with");
            return;
        }
        if (!m_bare.start(bareScreen(), QCoreApplication::applicationFilePath(), {QStringLiteral("--key-to-pixel-bare")}, &m_why)
            || !m_bare.showWindow(false, &m_why))
            return;
        if (qEnvironmentVariable("KEY_TO_PIXEL_LOAD") == QLatin1String("1"))
            m_load.start();
    }

    QTemporaryDir m_folder;
    std::unique_ptr<VirtualScreen> m_screens[2];
    Client m_bare;
    QString m_program;
    QString m_why;
    QString m_shots;
    int m_shotCount = 0;
    Load m_load;
};

// A part of a target's region timed on its own (the lettering sheet's preview column): its
// place in the region and the noise inside it.
struct Part {
    Rect rect;
    std::vector<std::uint8_t> noise;
};

// One window's part of a case: the region its keys change and the noise inside it.
struct Target {
    XDisplay* display = nullptr;
    pid_t pid = 0;
    int quietMs = 0;
    Rect region;
    std::vector<std::uint8_t> noise;
    std::unique_ptr<Grabber> grabber;
    std::optional<Part> part;
};

// The part of the target's region inside `area` (screen coordinates); none when they do not meet.
std::optional<Part> partOf(const Target& t, const Rect& area)
{
    const int left = std::max(t.region.x, area.x), top = std::max(t.region.y, area.y);
    const int right = std::min(t.region.x + t.region.w, area.x + area.w), bottom = std::min(t.region.y + t.region.h, area.y + area.h);
    if (right <= left || bottom <= top)
        return std::nullopt;
    Part part{Rect{left - t.region.x, top - t.region.y, right - left, bottom - top}, {}};
    part.noise.resize(size_t(part.rect.w) * size_t(part.rect.h));
    for (int y = 0; y < part.rect.h; ++y)
        for (int x = 0; x < part.rect.w; ++x)
            part.noise[size_t(y) * size_t(part.rect.w) + size_t(x)] =
                t.noise[size_t(part.rect.y + y) * size_t(t.region.w) + size_t(part.rect.x + x)];
    return part;
}

std::vector<std::uint8_t> fullNoise() { return std::vector<std::uint8_t>(size_t(screenWidth) * size_t(screenHeight), 0); }

bool quietFull(XDisplay& d, pid_t pid, int ms = 1200)
{
    return waitQuiet(d.full(), fullNoise(), pid, ms);
}

// Finds the region the two keys change: the bounding box of the pixels that differ after each,
// less those that change by themselves.
bool discover(Target& t, const Key& a, const Key& b, QString* why)
{
    Grabber& full = t.display->full();
    std::vector<std::uint8_t> noise = fullNoise();
    if (!waitQuiet(full, noise, t.pid, t.quietMs)) {
        *why = QStringLiteral("the window did not come to rest");
        return false;
    }
    collectNoise(full, noise, 1500);
    const std::vector<std::uint32_t> before = full.copy();
    t.display->key(a);
    waitQuiet(full, noise, t.pid, t.quietMs);
    collectNoise(full, noise, 1500);
    const std::vector<std::uint32_t> middle = full.copy();
    t.display->key(b);
    waitQuiet(full, noise, t.pid, t.quietMs);
    const std::vector<std::uint32_t> after = full.copy();
    int left = screenWidth, top = screenHeight, right = -1, bottom = -1;
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x) {
            const size_t i = size_t(y) * size_t(screenWidth) + size_t(x);
            if (!noise[i] && (before[i] != middle[i] || middle[i] != after[i])) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    if (right < 0) {
        *why = QStringLiteral("the keys changed nothing on the screen");
        return false;
    }
    t.region = Rect{left, top, right - left + 1, bottom - top + 1};
    t.noise.assign(size_t(t.region.w) * size_t(t.region.h), 0);
    for (int y = 0; y < t.region.h; ++y)
        for (int x = 0; x < t.region.w; ++x)
            t.noise[size_t(y) * size_t(t.region.w) + size_t(x)] = noise[size_t(t.region.y + y) * size_t(screenWidth) + size_t(t.region.x + x)];
    t.grabber = std::make_unique<Grabber>(t.display->get(), t.region);
    return t.grabber->valid();
}

// A key sent ahead of the timed one, and how long before it.
struct Lead {
    Key key;
    int ms = 0;
};

// The time (ms) from the key to the first change of the region, and to the first change of
// the target's part when it has one (else NaN); NaN when none came. With a lead, the lead's key
// goes first, once the window is at rest, and the timed key its time later.
std::pair<double, double> keyToPixel(Target& t, const Key& key, int& unsettled, const std::optional<Lead>& lead = std::nullopt)
{
    if (!waitQuiet(*t.grabber, t.noise, t.pid, t.quietMs, 20000))
        ++unsettled;
    if (lead) {
        t.display->key(lead->key);
        sleepMs(lead->ms);
    }
    const std::vector<std::uint32_t> before = t.grabber->copy();
    std::vector<std::uint32_t> partBefore;
    if (t.part) {
        const Rect& r = t.part->rect;
        partBefore.resize(size_t(r.w) * size_t(r.h));
        for (int y = 0; y < r.h; ++y)
            std::memcpy(partBefore.data() + size_t(y) * size_t(r.w), before.data() + size_t(r.y + y) * size_t(t.region.w) + size_t(r.x),
                        size_t(r.w) * 4);
    }
    double first = std::nan(""), part = std::nan("");
    const Clock::time_point start = Clock::now();
    t.display->key(key);
    while (msSince(start) < 20000) {
        const std::uint32_t* now = t.grabber->grab();
        const int stride = t.grabber->stride();
        if (!std::isfinite(first) && differs(now, stride, before, t.noise, t.region))
            first = msSince(start);
        if (t.part && !std::isfinite(part)
            && differs(now + size_t(t.part->rect.y) * size_t(stride) + size_t(t.part->rect.x), stride, partBefore, t.part->noise, t.part->rect))
            part = msSince(start);
        if (std::isfinite(first) && (!t.part || std::isfinite(part)))
            break;
    }
    return {first, part};
}

// Where the pixels that differ between two full pictures lie: their median point.
std::optional<std::pair<int, int>> middleOfChange(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    std::vector<int> xs, ys;
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x)
            if (a[size_t(y) * size_t(screenWidth) + size_t(x)] != b[size_t(y) * size_t(screenWidth) + size_t(x)]) {
                xs.push_back(x);
                ys.push_back(y);
            }
    if (xs.size() < 100)
        return std::nullopt;
    std::nth_element(xs.begin(), xs.begin() + long(xs.size() / 2), xs.end());
    std::nth_element(ys.begin(), ys.begin() + long(ys.size() / 2), ys.end());
    return std::pair{xs[xs.size() / 2], ys[ys.size() / 2]};
}

// Clicks near (x, y) until a click changes the screen (an object or needle command selected).
bool clickSomething(XDisplay& d, pid_t pid, int x, int y)
{
    const int offsets[][2] = {{0, 0}, {3, 2}, {-4, 3}, {6, -5}, {-7, -6}, {10, 9}, {-12, 11}, {15, -14}, {20, 0}, {0, 20}};
    for (const auto& o : offsets) {
        quietFull(d, pid, 600);
        const std::vector<std::uint32_t> before = d.full().copy();
        d.click(x + o[0], y + o[1]);
        sleepMs(100);
        // The pointer leaves the canvas, so that nothing under it changes while keys are timed.
        d.movePointer(screenWidth / 2, 4);
        quietFull(d, pid, 600);
        const std::vector<std::uint32_t> after = d.full().copy();
        if (before != after)
            return true;
    }
    return false;
}

// Brings the program to the case's state; false, saying why, when it could not be reached.
// For the lettering sheet, `previewColumn` is where its preview column is on the screen.
// For a click case, `design` is where the design's middle is on the screen.
// For the case that moves during a save, `saveTo` is the project file the design is first saved as.
bool prepareProgram(Case kind, XDisplay& d, Client& program, QString* why, std::optional<Rect>* previewColumn,
                    std::optional<std::pair<int, int>>* design, const QString& saveTo = QString())
{
    Bench& bench = Bench::shared();
    const pid_t pid = program.pid();
    d.movePointer(screenWidth / 2, 4);
    if (!quietFull(d, pid)) {
        *why = QStringLiteral("the program did not come to rest after starting");
        return false;
    }
    bench.shot("started");
    const bool movesNeedleCommand = kind == Case::moveNeedleCommand || kind == Case::moveNeedleCommandInDST
                                    || kind == Case::moveNeedleCommandInDSTDuringSave || kind == Case::clickNeedleCommand;
    if (kind == Case::nudgeSquare || movesNeedleCommand) {
        // Where the design is: the middle of what a zoom changes. A large file may still be
        // opening (a loaded machine leaves the program little time): then again.
        std::optional<std::pair<int, int>> middle;
        for (int attempt = 0; attempt < 5 && !middle; ++attempt) {
            quietFull(d, pid);
            const std::vector<std::uint32_t> before = d.full().copy();
            d.key(Key{XK_equal, false, true, ""});
            quietFull(d, pid);
            middle = middleOfChange(before, d.full().copy());
            d.key(Key{XK_minus, false, true, ""});
            quietFull(d, pid);
        }
        if (!middle) {
            bench.shot("no-design");
            *why = QStringLiteral("zooming changed nothing: no design on the canvas");
            return false;
        }
        if (movesNeedleCommand) {
            d.key(Key{XK_p, false, false, ""}); // point editing
            quietFull(d, pid);
        }
        if (!clickSomething(d, pid, middle->first, middle->second)) {
            *why = QStringLiteral("no click on the design selected anything");
            return false;
        }
        bench.shot("selected");
        *design = middle;
        if (kind == Case::moveNeedleCommandInDSTDuringSave) {
            // The first save asks where: the save panel, the file's path typed over its name.
            const size_t windows = d.windowsOf(pid).size();
            d.key(Key{XK_s, false, true, ""});
            const Clock::time_point asked = Clock::now();
            while (d.windowsOf(pid).size() <= windows && msSince(asked) < 20000)
                sleepMs(50);
            if (d.windowsOf(pid).size() <= windows) {
                *why = QStringLiteral("Ctrl+S showed no save panel");
                return false;
            }
            quietFull(d, pid, 600);
            d.key(Key{XK_a, false, true, ""});
            d.type(QFile::encodeName(saveTo).constData());
            quietFull(d, pid, 600);
            bench.shot("save-panel");
            // A completion the panel offers takes the first Return.
            for (int attempt = 0; attempt < 3 && d.windowsOf(pid).size() > windows; ++attempt) {
                d.key(Key{XK_Return, false, false, ""});
                quietFull(d, pid);
            }
            if (d.windowsOf(pid).size() > windows || !QFileInfo(saveTo + QStringLiteral(".corvelloproject")).isFile()) {
                *why = QStringLiteral("the design was not saved onto the stick");
                return false;
            }
            bench.shot("saved");
        }
        return true;
    }
    if (!isLettering(kind))
        return true;

    // The lettering sheet, through the command palette.
    d.key(Key{XK_k, true, true, ""});
    quietFull(d, pid, 600);
    d.type("lettering");
    quietFull(d, pid, 600);
    bench.shot("palette");
    // The list of matching commands, then its first row.
    d.key(Key{XK_Tab, false, false, ""});
    quietFull(d, pid, 600);
    d.key(Key{XK_Return, false, false, ""});
    quietFull(d, pid);
    bench.shot("sheet");
    // The sheet (760 × 660, its text field at the top of its left column).
    std::optional<Rect> sheet;
    for (const auto& [window, rect] : d.windowsOf(pid))
        if (rect.w == 760 && rect.h == 660)
            sheet = rect;
    if (!sheet) {
        *why = QStringLiteral("the lettering sheet did not open");
        return false;
    }
    // Right of the 24-pixel margin, the 274-pixel controls column and the 24-pixel gap.
    *previewColumn = Rect{sheet->x + 24 + 274 + 12, sheet->y, sheet->w - (24 + 274 + 12), sheet->h};
    const auto clickTextField = [&] {
        d.click(sheet->x + 120, sheet->y + 180);
        d.movePointer(screenWidth / 2, 4);
        quietFull(d, pid, 600);
    };
    if (kind == Case::cjk || kind == Case::heaviestCjk) {
        // From the text field to the family search, then to the family picker.
        clickTextField();
        d.key(Key{XK_Tab, false, false, ""});
        d.type("uming hk");
        quietFull(d, pid, 600);
        d.key(Key{XK_Tab, false, false, ""});
        d.key(Key{XK_Down, false, false, ""});
        quietFull(d, pid);
        bench.shot("face");
    }
    clickTextField();
    // The text replaces the field's.
    d.key(Key{XK_a, false, true, ""});
    quietFull(d, pid, 600);
    const QString text = letteringText(kind);
    if (text.isEmpty()) {
        *why = QStringLiteral("the face of the text is not installed");
        return false;
    }
    const QString file = bench.folder() + QStringLiteral("/clipboard.txt");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0) {
        *why = QStringLiteral("cannot write the clipboard's text");
        return false;
    }
    out.close();
    Client clipboard;
    if (!clipboard.start(bench.programScreen(), QCoreApplication::applicationFilePath(), {QStringLiteral("--key-to-pixel-clipboard"), file}, why))
        return false;
    {
        const Clock::time_point start = Clock::now();
        while (!clipboard.output().contains(QLatin1String("ready")) && msSince(start) < 20000)
            sleepMs(50);
    }
    d.key(Key{XK_v, false, true, ""});
    quietFull(d, pid);
    bench.shot("pasted");
    return true;
}

void BM_KeyToPixel(benchmark::State& state, Case kind)
{
    Bench& bench = Bench::shared();
    if (!bench.unavailable().isEmpty()) {
        std::fprintf(stderr, "Key to pixel not measured: %s\n", qPrintable(bench.unavailable()));
        state.SkipWithError(bench.unavailable().toUtf8().constData());
        return;
    }
    XDisplay& d = bench.programScreen().display();
    QStringList arguments;
    if (kind == Case::nudgeSquare)
        arguments << KeyToPixelFixtures::fiveThousandSquares(fixtures().path());
    else if (kind == Case::moveNeedleCommand || kind == Case::zoom || kind == Case::clickNeedleCommand)
        arguments << KeyToPixelFixtures::millionCommandProject(fixtures().path());
    else if (kind == Case::moveNeedleCommandInDST || kind == Case::moveNeedleCommandInDSTDuringSave || kind == Case::zoomInDST)
        arguments << KeyToPixelFixtures::millionCommandDST(fixtures().path());
    if (arguments.contains(QString())) {
        state.SkipWithError("a fixture could not be written");
        return;
    }
    // The stick the case that moves during a save saves onto: 512 MiB, room for the file and the
    // copy that replaces it. Made before the program, so it is unmounted after the program ends.
    std::optional<FatMount> stick;
    QString saveTo;
    if (kind == Case::moveNeedleCommandInDSTDuringSave) {
        stick.emplace(512);
        if (!stick->whyNot().isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", cases()[size_t(kind)].name, qPrintable(stick->whyNot()));
            state.SkipWithError(stick->whyNot().toUtf8().constData());
            return;
        }
        saveTo = stick->filePath(QStringLiteral("million"));
        // The stick's process serves the program's writes: on the others' cores, as they are.
        Cores::shared().leaveThePollsCore(stick->daemon());
    }
    Client program;
    QString why;
    std::optional<Rect> previewColumn;
    std::optional<std::pair<int, int>> design;
    if (!program.start(bench.programScreen(), bench.program(), arguments, &why) || !program.showWindow(true, &why)
        || !prepareProgram(kind, d, program, &why, &previewColumn, &design, saveTo)) {
        std::fprintf(stderr, "%s: %s\n", cases()[size_t(kind)].name, qPrintable(why));
        state.SkipWithError(why.toUtf8().constData());
        return;
    }
    auto [a, b] = keysOf(kind);
    // The bare window's inputs: the program's keys, or clicks at the same offsets from its middle.
    Key bareA = a, bareB = b;
    if (kind == Case::clickNeedleCommand) {
        const auto bareWindows = bench.bareScreen().display().windowsOf(bench.barePid());
        if (!design || bareWindows.empty()) {
            std::fprintf(stderr, "%s: no place to click\n", cases()[size_t(kind)].name);
            state.SkipWithError("no place to click");
            return;
        }
        const Rect& r = bareWindows.front().second;
        const std::pair<int, int> bareMiddle{r.x + r.w / 2, r.y + r.h / 2};
        // Two places of the design 40 and 25 pixels apart: each click selects the command under it.
        a = Key{0, false, false, "click", design->first, design->second};
        b = Key{0, false, false, "click beside", design->first + 40, design->second + 25};
        bareA = Key{0, false, false, "click", bareMiddle.first, bareMiddle.second};
        bareB = Key{0, false, false, "click beside", bareMiddle.first + 40, bareMiddle.second + 25};
    }
    Target bare{&bench.bareScreen().display(), bench.barePid(), 300, {}, {}, {}, {}};
    Target shown{&d, program.pid(), 1200, {}, {}, {}, {}};
    if (!discover(bare, bareA, bareB, &why) || !discover(shown, a, b, &why)) {
        std::fprintf(stderr, "%s: %s\n", cases()[size_t(kind)].name, qPrintable(why));
        state.SkipWithError(why.toUtf8().constData());
        return;
    }
    if (previewColumn)
        shown.part = partOf(shown, *previewColumn);
    bench.shot("measuring");
    // The save started just before each key of the case that moves during a save.
    std::optional<Lead> lead;
    if (kind == Case::moveNeedleCommandInDSTDuringSave)
        lead = Lead{Key{XK_s, false, true, "Ctrl+S"}, 510};
    Figures& f = figures()[kind];
    for (auto _ : state) {
        f = Figures{};
        for (int round = 0; round < rounds; ++round) {
            const Key& key = round % 2 ? b : a;
            f.bare.push_back(keyToPixel(bare, round % 2 ? bareB : bareA, f.unsettled).first);
            const auto [first, preview] = keyToPixel(shown, key, f.unsettled, lead);
            if (lead && round == 0)
                bench.shot("key-during-save");
            f.program.push_back(first);
            if (shown.part)
                f.preview.push_back(preview);
            if (!std::isfinite(f.bare.back()) || !std::isfinite(f.program.back()))
                ++f.failures;
        }
        const double programMs = median(f.program);
        state.SetIterationTime(std::isfinite(programMs) ? programMs / 1e3 : 0);
    }
    const double bareMs = median(f.bare), programMs = median(f.program);
    state.counters["bare_ms"] = bareMs;
    state.counters["program_ms"] = programMs;
    state.counters["ratio_to_bare"] = programMs / bareMs;
    if (!f.preview.empty()) {
        state.counters["preview_ms"] = median(f.preview);
        state.counters["preview_ratio_to_bare"] = median(f.preview) / bareMs;
    }
    state.counters["missed_rounds"] = f.failures;
    state.counters["unsettled_keys"] = f.unsettled;
    state.SetLabel(QStringLiteral("region %1x%2 at %3,%4%5")
                       .arg(shown.region.w)
                       .arg(shown.region.h)
                       .arg(shown.region.x)
                       .arg(shown.region.y)
                       .arg(bench.loaded() ? QStringLiteral(", loaded") : QString())
                       .toStdString());
}

void printTable()
{
    if (figures().empty())
        return;
    std::printf("\nKey to pixel, medians of %d rounds%s%s\n", rounds, Bench::shared().loaded() ? " (one busy loop per core)" : "",
                Cores::shared().split() ? ", the poll on a core of its own" : "");
    std::printf("| case | bare ms | program ms | ratio | program, preview shown ms | ratio |\n|---|---|---|---|---|---|\n");
    for (const CaseInfo& c : cases()) {
        const auto found = figures().find(c.kind);
        if (found == figures().end())
            continue;
        const double bareMs = median(found->second.bare), programMs = median(found->second.program);
        const double previewMs = median(found->second.preview);
        const QString preview = std::isfinite(previewMs) ? QStringLiteral("%1 | %2").arg(previewMs, 0, 'f', 1).arg(previewMs / bareMs, 0, 'f', 2)
                                                         : QStringLiteral(" | ");
        std::printf("| %s | %.1f | %.1f | %.2f | %s |%s\n", c.label, bareMs, programMs, programMs / bareMs, qPrintable(preview),
                    found->second.failures ? qPrintable(QStringLiteral(" (%1 rounds missed)").arg(found->second.failures)) : "");
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--key-to-pixel-bare") == 0)
            return runBareWindow(argc, argv);
        if (std::strcmp(argv[i], "--key-to-pixel-clipboard") == 0 && i + 1 < argc)
            return runClipboardOwner(argc, argv, argv[i + 1]);
    }
    Cores::shared().keepOneForThePoll();
    QCoreApplication app(argc, argv);
    for (const CaseInfo& c : cases()) {
        benchmark::RegisterBenchmark((std::string("BM_KeyToPixel/") + c.name).c_str(), BM_KeyToPixel, c.kind)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    Bench::end();
    return 0;
}
