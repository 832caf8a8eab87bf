#include "config/sqlite/PathWatch.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>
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

// What one watch wants to hear of: the folders of its path, and whether
// anything was heard since it last asked.
struct Subscriber {
    std::string path;
    std::vector<int> wds;  // the folders watched, root first
    bool heard = true;     // the next Quiet() is false (at first: the file was opened before the watch)
    bool rewatch = false;  // the watches no longer follow the path: make them again first
};

// The process's one inotify instance, shared by every watch. Closing an
// instance that holds watches waits for the kernel's grace period (some
// milliseconds, and as much again at the process's exit when it is left to
// the exit), and a user may have few instances (128 by default); removing a
// watch from an instance that stays is cheap. Every call holds `mutex`.
class Hub {
public:
    static Hub& Get() {
        static Hub hub;
        return hub;
    }
    Hub() {
        // Nobody holds the lock across a fork, so that a child may watch.
        ::pthread_atfork([] { Get().mutex.lock(); }, [] { Get().mutex.unlock(); }, [] { Get().mutex.unlock(); });
    }

    std::mutex mutex;

    // Watches the folders of `subscriber`'s path, dropping what it watched
    // before; false (watching nothing) when they cannot be watched.
    bool Start(Subscriber& subscriber);
    // Stops watching for `subscriber`.
    void Drop(Subscriber& subscriber);
    // Reads, without waiting, what the kernel has heard since the last call,
    // and marks the subscribers it concerns.
    void Poll();

private:
    struct Subscription {
        Subscriber* owner;
        std::string child;  // the name on the owner's path inside the folder
        bool last;          // the file's own folder
    };

    bool Open();
    void Drain();
    void MarkAll(bool rewatch);

    pid_t m_owner = ::getpid();  // the process that made the descriptors
    Descriptor m_events;         // the inotify instance
    Descriptor m_mounts;         // /proc/self/mountinfo, which polls as changed when the mount table changes
    std::unordered_map<int, std::vector<Subscription>> m_byWd;
};

bool Hub::Open() {
    if (m_owner != ::getpid()) {
        // A child forked from the process that made the instance shares its
        // queue: whichever reads first takes the other's events. The child
        // lets go of it (the parent's reference keeps it, so nothing waits)
        // and of the parent's watches, and makes an instance of its own.
        m_events.Reset();
        m_mounts.Reset();
        m_byWd.clear();
        m_owner = ::getpid();
    }
    if (m_events.Get() >= 0 && m_mounts.Get() >= 0) return true;
    if (m_events.Get() < 0) m_events = Descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (m_mounts.Get() < 0) m_mounts = Descriptor(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    return m_events.Get() >= 0 && m_mounts.Get() >= 0;
}

bool Hub::Start(Subscriber& subscriber) {
    Drop(subscriber);
    const std::string& path = subscriber.path;
    if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct statfs system {};
    if (::statfs(folder.c_str(), &system) != 0 || ReportsNothing(static_cast<long>(system.f_type))) return false;
    // EMFILE, ENFILE: no instance can be made (now; the next watch tries again).
    if (!Open()) return false;
    // Every folder from the root down: a rename or removal of any of them, or
    // of the file, is a name event in the folder above it.
    std::size_t begin = 1;
    std::string current = "/";
    for (;;) {
        const std::size_t end = path.find('/', begin);
        const bool last = end == std::string::npos;
        const std::string child = path.substr(begin, last ? std::string::npos : end - begin);
        // ENOSPC (the user's watches are used up), EACCES (a folder that may
        // not be read), ENOENT (gone already), or "//" in the path: no watch.
        const int wd = child.empty() ? -1 : ::inotify_add_watch(m_events.Get(), current.c_str(), kFolderEvents);
        if (wd < 0) {
            Drop(subscriber);
            return false;
        }
        m_byWd[wd].push_back(Subscription{&subscriber, child, last});
        subscriber.wds.push_back(wd);
        if (last) return true;
        current = path.substr(0, end);
        begin = end + 1;
    }
}

void Hub::Drop(Subscriber& subscriber) {
    for (const int wd : subscriber.wds) {
        const auto found = m_byWd.find(wd);
        if (found == m_byWd.end()) continue;
        std::vector<Subscription>& subscriptions = found->second;
        for (std::size_t i = subscriptions.size(); i-- > 0;) {
            if (subscriptions[i].owner == &subscriber)
                subscriptions.erase(subscriptions.begin() + static_cast<long>(i));
        }
        if (subscriptions.empty()) {
            // The kernel queues IN_IGNORED for it, which Drain drops: the
            // number is not given to another watch soon (they are handed
            // out in turn).
            ::inotify_rm_watch(m_events.Get(), wd);
            m_byWd.erase(found);
        }
    }
    subscriber.wds.clear();
}

void Hub::MarkAll(bool rewatch) {
    for (auto& entry : m_byWd) {
        for (Subscription& subscription : entry.second) {
            subscription.owner->heard = true;
            if (rewatch) subscription.owner->rewatch = true;
        }
    }
}

void Hub::Poll() {
    pollfd polled[2] = {{m_events.Get(), POLLIN, 0}, {m_mounts.Get(), POLLPRI, 0}};
    const int ready = ::poll(polled, 2, 0);
    if (ready == 0) return;
    if (ready < 0) {
        // EINTR, ENOMEM: every path is looked up this time.
        MarkAll(false);
        return;
    }
    // A file system mounted or unmounted anywhere: one may now hide a folder
    // of a path.
    if ((polled[1].revents & (POLLPRI | POLLERR)) != 0) MarkAll(false);
    if ((polled[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) MarkAll(true);
    if ((polled[0].revents & POLLIN) != 0) Drain();
}

void Hub::Drain() {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(m_events.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // EAGAIN: drained. Anything else: the queue cannot be read, so
            // nothing can be told from it.
            if (got == 0 || errno != EAGAIN) MarkAll(true);
            return;
        }
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                // Events were lost: any of them may have been the one, or
                // have put another folder on a path.
                MarkAll(true);
                continue;
            }
            const auto found = m_byWd.find(event.wd);
            if (found == m_byWd.end()) continue;  // a watch dropped since
            for (Subscription& subscription : found->second) {
                if ((event.mask & kFolderGone) != 0) {
                    subscription.owner->heard = true;
                    subscription.owner->rewatch = true;
                } else if ((event.mask & kNameEvents) != 0 && event.len > 0 && subscription.child == name) {
                    subscription.owner->heard = true;
                    // A folder of the path that another took the place of:
                    // the watch below stays on the old one.
                    if (!subscription.last) subscription.owner->rewatch = true;
                }
                // Other names (the log, its index, anything else): dropped.
            }
        }
    }
}

}  // namespace

struct PathWatch::State : Subscriber {};

// The hub is made before the first watch's owner is complete, so that it
// outlives every watch, also those of objects with static storage.
PathWatch::PathWatch() { Hub::Get(); }
PathWatch::~PathWatch() { Stop(); }

bool PathWatch::Watch(const std::string& path) {
    Stop();
    if (PathCheckForced()) return false;
    auto state = std::make_unique<State>();
    state->path = path;
    Hub& hub = Hub::Get();
    const std::lock_guard<std::mutex> lock(hub.mutex);
    if (!hub.Start(*state)) return false;
    m_state = std::move(state);
    return true;
}

void PathWatch::Stop() {
    if (!m_state) return;
    Hub& hub = Hub::Get();
    const std::lock_guard<std::mutex> lock(hub.mutex);
    hub.Drop(*m_state);
    m_state.reset();
}

bool PathWatch::Watching() const { return m_state != nullptr; }

bool PathWatch::Quiet() {
    if (!m_state) return false;
    Hub& hub = Hub::Get();
    const std::lock_guard<std::mutex> lock(hub.mutex);
    hub.Poll();
    State& state = *m_state;
    if (!state.heard) return true;
    state.heard = false;
    if (state.rewatch) {
        // Watches on what is at the path now, made before the caller looks
        // the path up: whatever happens after that look is heard.
        state.rewatch = false;
        if (!hub.Start(state)) m_state.reset();
    }
    return false;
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
