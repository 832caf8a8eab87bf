#include "config/sqlite/PathWatch.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tevo::config {

#if defined(__linux__)

namespace {

// A descriptor, closed with its owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    void Reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// File systems whose changes inotify does not hear when another machine (or
// a FUSE server) makes them: statfs's f_type of each.
bool ReportsNothing(long type) {
    switch (static_cast<unsigned long>(type)) {
    case 0x6969UL:      // NFS
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x517BUL:      // SMB
    case 0x564CUL:      // NCP
    case 0x65735546UL:  // FUSE (sshfs, GlusterFS, ...)
    case 0x00C36400UL:  // Ceph
    case 0x73757245UL:  // Coda
    case 0x6B414653UL:  // AFS
    case 0x5346414FUL:  // OpenAFS
    case 0x01021997UL:  // 9P
    case 0x01161970UL:  // GFS2
    case 0x7461636FUL:  // OCFS2
    case 0x0BD00BD0UL:  // Lustre
        return true;
    default: return false;
    }
}

// What is watched in each folder: names made, removed or renamed there, and
// the folder itself moved or removed. IN_ONLYDIR and IN_DONT_FOLLOW: a folder
// of a resolved path that became a symbolic link since fails the watch.
constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// Events after which the watches no longer follow the path: a folder of it
// moved, removed or unmounted (the kernel then drops its watch).
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

}  // namespace

struct PathWatch::State {
    std::string path;
    Descriptor events;  // the inotify instance
    Descriptor mounts;  // /proc/self/mountinfo, which polls as changed when the mount table changes
    struct Folder {
        int wd;
        std::string child;  // the name on the path inside it
        bool last;          // the file's own folder
    };
    std::vector<Folder> folders;
    bool unsure = true;  // the next Quiet() is false

    bool Start();
    // Reads every queued event; false when one of them may have changed
    // which file is at the path. Sets `rewatch` when the watches no longer
    // follow the path.
    bool Drain(bool& rewatch);
};

bool PathWatch::State::Start() {
    events.Reset();
    mounts.Reset();
    folders.clear();
    if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct statfs system {};
    if (::statfs(folder.c_str(), &system) != 0 || ReportsNothing(static_cast<long>(system.f_type))) return false;

    events = Descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    mounts = Descriptor(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (events.Get() < 0 || mounts.Get() < 0) return false;
    // Every folder from the root down: a rename or removal of any of them, or
    // of the file, is a name event in the folder above it.
    std::size_t begin = 1;
    std::string current = "/";
    for (;;) {
        const std::size_t end = path.find('/', begin);
        const bool last = end == std::string::npos;
        const std::string child = path.substr(begin, last ? std::string::npos : end - begin);
        if (child.empty()) return false;  // "//": not a resolved path
        // ENOSPC (the user's watches are used up), EACCES (a folder that may
        // not be read), ENOENT (gone already): no watch.
        const int wd = ::inotify_add_watch(events.Get(), current.c_str(), kFolderEvents);
        if (wd < 0) return false;
        folders.push_back(Folder{wd, child, last});
        if (last) break;
        current = path.substr(0, end);
        begin = end + 1;
    }
    return true;
}

bool PathWatch::State::Drain(bool& rewatch) {
    bool quiet = true;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(events.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // EAGAIN: drained. Anything else: the queue cannot be read, so
            // nothing can be told from it.
            if (got == 0 || errno != EAGAIN) {
                quiet = false;
                rewatch = true;
            }
            return quiet;
        }
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                // Events were lost: any of them may have been the one, or
                // have put another folder on the path.
                quiet = false;
                rewatch = true;
                continue;
            }
            for (const Folder& folder : folders) {
                if (folder.wd != event.wd) continue;
                if ((event.mask & kFolderGone) != 0) {
                    quiet = false;
                    rewatch = true;
                } else if ((event.mask & kNameEvents) != 0 && event.len > 0 && folder.child == name) {
                    quiet = false;
                    // A folder of the path that another took the place of:
                    // the watch below stays on the old one.
                    if (!folder.last) rewatch = true;
                }
            }
        }
    }
}

PathWatch::PathWatch() = default;
PathWatch::~PathWatch() = default;

bool PathWatch::Watch(const std::string& path) {
    Stop();
    if (PathCheckForced()) return false;
    auto state = std::make_unique<State>();
    state->path = path;
    if (!state->Start()) return false;
    m_state = std::move(state);
    return true;
}

void PathWatch::Stop() { m_state.reset(); }

bool PathWatch::Watching() const { return m_state != nullptr; }

bool PathWatch::Quiet() {
    if (!m_state) return false;
    State& state = *m_state;
    pollfd polled[2] = {{state.events.Get(), POLLIN, 0}, {state.mounts.Get(), POLLPRI, 0}};
    const int ready = ::poll(polled, 2, 0);
    if (ready == 0 && !state.unsure) return true;
    bool quiet = !state.unsure;
    state.unsure = false;
    if (ready < 0) return false;  // EINTR, ENOMEM: look the path up this time
    // A file system mounted or unmounted anywhere: one may now hide a folder
    // of the path.
    if ((polled[1].revents & (POLLPRI | POLLERR)) != 0) quiet = false;
    bool rewatch = (polled[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    if ((polled[0].revents & POLLIN) != 0 && !state.Drain(rewatch)) quiet = false;
    if (rewatch) {
        // Watches on what is at the path now, made before the caller looks
        // the path up: whatever happens after that look is heard.
        quiet = false;
        if (!state.Start()) m_state.reset();
    }
    return quiet;
}

#else

// Other POSIX systems: no watch; the path is looked up at every operation.
struct PathWatch::State {};

PathWatch::PathWatch() = default;
PathWatch::~PathWatch() = default;
bool PathWatch::Watch(const std::string&) { return false; }
void PathWatch::Stop() { m_state.reset(); }
bool PathWatch::Watching() const { return false; }
bool PathWatch::Quiet() { return false; }

#endif

}  // namespace tevo::config
