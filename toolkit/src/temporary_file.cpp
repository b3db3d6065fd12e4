#include "temporary_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

namespace oxu::toolkit {

// One place in the list. The handler reads `path` only while `state` is
// kHolding; a writer changes `path` only after moving the state away from
// kHolding, so a handler can read a mixed name only while another thread
// retries a name that was taken (EEXIST), and all it does with it is try to
// unlink it.
struct TemporarySlot {
  std::atomic<int> state{0};
  std::array<char, 4096> path{};
};

namespace {

constexpr int kFree = 0;
constexpr int kClaimed = 1;
// The path names a file that may exist: an ending signal removes it.
constexpr int kHolding = 2;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the states");

// Writes in progress at most, across all threads.
constexpr std::size_t kSlots = 64;
constexpr std::size_t kSuffixLength = 6;
// Names tried before giving up on EEXIST.
constexpr int kAttempts = 100;
constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP};

std::array<TemporarySlot, kSlots> g_slots;

// The handlers, installed while at least one write is in progress.
std::mutex g_handling_mutex;
std::size_t g_writers = 0;
std::array<struct sigaction, kEndingSignals.size()> g_previous{};
std::array<bool, kEndingSignals.size()> g_installed{};

// Only async-signal-safe calls: atomic loads, unlink, sigaction, raise.
extern "C" void remove_temporaries_and_end(int signal_number) {
  for (TemporarySlot& slot : g_slots) {
    if (slot.state.load(std::memory_order_acquire) == kHolding) ::unlink(slot.path.data());
  }
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
  // Pending until the handler returns (the signal is blocked while it
  // runs), then it ends the process as if no handler had been there.
  ::raise(signal_number);
}

sigset_t ending_signals() {
  sigset_t set{};
  sigemptyset(&set);
  for (const int signal_number : kEndingSignals) sigaddset(&set, signal_number);
  return set;
}

void start_handling() {
  const std::lock_guard lock(g_handling_mutex);
  if (g_writers++ != 0) return;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    ::sigaction(kEndingSignals[i], nullptr, &g_previous[i]);
    g_installed[i] = g_previous[i].sa_handler != SIG_IGN;
    if (!g_installed[i]) continue;
    struct sigaction action{};
    action.sa_handler = remove_temporaries_and_end;
    action.sa_mask = ending_signals();
    ::sigaction(kEndingSignals[i], &action, nullptr);
  }
}

void stop_handling() {
  const std::lock_guard lock(g_handling_mutex);
  if (--g_writers != 0) return;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (g_installed[i]) ::sigaction(kEndingSignals[i], &g_previous[i], nullptr);
  }
}

TemporarySlot* claim_slot() {
  for (TemporarySlot& slot : g_slots) {
    int expected = kFree;
    if (slot.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) return &slot;
  }
  return nullptr;
}

std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Six letters or digits, different for every call in the process and,
// through the clock and the process id, unlikely to repeat across processes.
std::array<char, kSuffixLength> random_suffix() {
  static std::atomic<std::uint64_t> calls{0};
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t bits = mix(calls.fetch_add(1, std::memory_order_relaxed) ^
                           mix(static_cast<std::uint64_t>(now.tv_nsec) ^
                               (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                               (static_cast<std::uint64_t>(::getpid()) << 40)));
  std::array<char, kSuffixLength> suffix{};
  for (char& letter : suffix) {
    letter = kAlphabet[bits % kAlphabet.size()];
    bits /= kAlphabet.size();
  }
  return suffix;
}

}  // namespace

TemporaryFile::TemporaryFile() : slot_(claim_slot()) {
  if (slot_ != nullptr) start_handling();
}

TemporaryFile::~TemporaryFile() {
  if (slot_ == nullptr) return;
  if (slot_->state.load(std::memory_order_acquire) == kHolding) {
    ::unlink(slot_->path.data());
    slot_->state.store(kClaimed, std::memory_order_release);
  }
  stop_handling();
  slot_->state.store(kFree, std::memory_order_release);
}

int TemporaryFile::create(const std::string& prefix) {
  if (slot_ == nullptr) {
    errno = EAGAIN;
    return -1;
  }
  if (prefix.size() + kSuffixLength >= slot_->path.size()) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // The file is listed before it is made, so that a signal handled on any
  // thread finds it. The ending signals wait in this thread while a name is
  // tried, so that its handler never removes a file of that name that
  // someone else made (the name is unlisted again on EEXIST).
  const sigset_t blocked = ending_signals();
  sigset_t before{};
  ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
  int descriptor = -1;
  int error = EEXIST;
  for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
    const auto suffix = random_suffix();
    std::memcpy(slot_->path.data(), prefix.data(), prefix.size());
    std::memcpy(slot_->path.data() + prefix.size(), suffix.data(), suffix.size());
    slot_->path[prefix.size() + suffix.size()] = '\0';
    slot_->state.store(kHolding, std::memory_order_release);
    descriptor = ::open(slot_->path.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) break;
    error = errno;
    slot_->state.store(kClaimed, std::memory_order_release);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (descriptor < 0) errno = error;
  return descriptor;
}

const char* TemporaryFile::path() const { return slot_->path.data(); }

void TemporaryFile::keep() { slot_->state.store(kClaimed, std::memory_order_release); }

}  // namespace oxu::toolkit
