/*
 * Builds a throwaway desktop session out of real processes: a temporary home, a dbus-daemon and,
 * when wanted, a gnome-keyring-daemon, found by later code through environment variables. The
 * parent process starts these and forks a child that runs the tests; the helpers that lock, stop
 * or restart the keyring find the daemon by asking the bus who owns its name. Order matters
 * throughout: folders and variables come before the bus, the bus address before the keyring, and
 * the parent opens no D-Bus connection of its own before it forks.
 */
#include "private_keyring.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>
#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>

namespace qv::test {

namespace fs = std::filesystem;

namespace {

std::string make_root() {
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and the same string
  // then holds the name of the created folder.
  std::string templ = (fs::temp_directory_path() / "qv-keyring-XXXXXX").string();
  if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot create a temporary folder");
  return templ;
}

void point_environment_at(const std::string& root) {
  const fs::path home = fs::path(root) / "home";
  const fs::path run = fs::path(root) / "run";
  fs::create_directories(home / ".local/share/keyrings");
  fs::create_directories(home / ".config");
  fs::create_directories(home / ".cache");
  fs::create_directories(run);
  // The XDG base directory rules want the runtime folder open to its owner alone.
  fs::permissions(run, fs::perms::owner_all);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  // No display: nothing may try to show an unlock prompt.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
}

// Children of this process, those adopted as subreaper included.
std::vector<pid_t> children() {
  // The kernel lists children per thread, so every task of the process is visited. The result is a
  // snapshot, which lets the caller kill and reap while going through it.
  std::vector<pid_t> out;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    pid_t pid;
    while (in >> pid) out.push_back(pid);
  }
  return out;
}

// Returns the exit code, 127 when the program could not be executed, or -1 when a signal ended it.
// For example, a shell told to `exit 3` gives 3.
int run_and_wait(const std::vector<std::string>& argv) {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A session bus that starts no service on demand: the system's service
// files would start a keyring daemon as soon as a client asked for one.
std::string bus_config_without_services(const std::string& root) {
  const std::string path = (fs::path(root) / "bus.conf").string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before dbus-daemon reads it.
  std::ofstream(path)
      << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)"
      << root << R"(</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  return path;
}

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// One call on the session bus; throws with the bus's message on failure.
VariantPtr call_on_bus(const char* name, const char* path, const char* interface,
                       const char* method, GVariant* args, const char* reply_type) {
  // Connecting and calling share this error, so whichever step fails supplies the message. The
  // connection is GLib's shared one; the unref below gives back only this call's reference.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GVariant* reply = nullptr;
  if (bus) {
    reply = g_dbus_connection_call_sync(bus, name, path, interface, method, args,
                                        G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, -1,
                                        nullptr, &error);
    g_object_unref(bus);
  }
  if (!reply) {
    std::string message = std::string(method) + ": " + (error ? error->message : "no bus");
    if (error) g_error_free(error);
    throw std::runtime_error(message);
  }
  return VariantPtr(reply);
}

constexpr char kSecrets[] = "org.freedesktop.secrets";
constexpr char kSecretsPath[] = "/org/freedesktop/secrets";
constexpr char kSecretService[] = "org.freedesktop.Secret.Service";
constexpr char kBus[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";

// Asks the bus itself rather than the keyring, so it gets an answer when no daemon runs and does
// not cause one to be started.
bool secrets_name_has_owner() {
  auto reply =
      call_on_bus(kBus, kBusPath, kBus, "NameHasOwner", g_variant_new("(s)", kSecrets), "(b)");
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

// Starts a keyring daemon on the session bus of the environment, unlocked
// or not (an empty password would ask for a prompt).
void start_keyring_daemon(Unlock unlock) {
  // The password must be the same at every start, since a restarted daemon has to open the keyring
  // file an earlier one created with it. The pipeline's status is that of its last command, so a
  // failing daemon is noticed below.
  const char* command =
      unlock == Unlock::kYes
          ? "printf test | gnome-keyring-daemon --unlock --components=secrets --daemonize "
            ">/dev/null"
          : "gnome-keyring-daemon --components=secrets --daemonize </dev/null >/dev/null";
  if (run_and_wait({"/bin/sh", "-c", command}) != 0) {
    throw std::runtime_error("gnome-keyring-daemon did not start");
  }
  // It may take its bus name a moment after it returns; a call in between
  // would make the bus start another daemon, with the bus's environment.
  // (Waited for by another process: this one may be about to fork the
  // tests, and a D-Bus connection does not survive a fork.)
  if (run_and_wait({"gdbus", "wait", "--session", "--timeout", "30", kSecrets}) != 0) {
    throw std::runtime_error("the keyring daemon did not take its bus name");
  }
}

}  // namespace

void lock_default_collection() {
  auto alias = call_on_bus(kSecrets, kSecretsPath, kSecretService, "ReadAlias",
                           g_variant_new("(s)", "default"), "(o)");
  const gchar* collection = nullptr;
  // "&o" borrows the path from the reply instead of copying it, so `alias` has to outlive the Lock
  // call.
  g_variant_get(alias.get(), "(&o)", &collection);
  const gchar* paths[] = {collection};
  call_on_bus(kSecrets, kSecretsPath, kSecretService, "Lock",
              g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), "(aoo)");
}

namespace {

pid_t keyring_daemon_pid() {
  auto reply = call_on_bus(kBus, kBusPath, kBus, "GetConnectionUnixProcessID",
                           g_variant_new("(s)", kSecrets), "(u)");
  guint32 pid = 0;
  g_variant_get(reply.get(), "(u)", &pid);
  // A pid of 0 must not reach kill, which would signal the whole process group, tests included.
  if (pid == 0) throw std::runtime_error("the keyring daemon has no process id");
  return static_cast<pid_t>(pid);
}

}  // namespace

StoppedKeyring::StoppedKeyring() : pid_(keyring_daemon_pid()) {
  if (::kill(pid_, SIGSTOP) != 0) throw std::runtime_error("the keyring daemon was not stopped");
}

StoppedKeyring::~StoppedKeyring() {
  ::kill(pid_, SIGCONT);
}

void restart_keyring(Unlock unlock) {
  if (::kill(keyring_daemon_pid(), SIGTERM) != 0)
    throw std::runtime_error("the keyring daemon could not be stopped");
  // Its bus name is free once it is gone; the keyring process that started
  // this one reaps it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Starting the new daemon before the name is free would let the `gdbus wait` in
  // start_keyring_daemon succeed on the old owner.
  while (secrets_name_has_owner()) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the keyring daemon did not end");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  start_keyring_daemon(unlock);
}

PrivateKeyring::PrivateKeyring(Keyring keyring) : root_(make_root()) {
  // The keyring daemonizes itself; as subreaper this process adopts it and
  // can stop it.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Set before the fork, so that the bus, and whatever it starts, inherits the private folders.
  point_environment_at(root_);

  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const std::string config = keyring == Keyring::kAbsent
                                 ? "--config-file=" + bus_config_without_services(root_)
                                 : std::string("--session");
  bus_pid_ = ::fork();
  if (bus_pid_ < 0) throw std::runtime_error("fork failed");
  if (bus_pid_ == 0) {
    ::close(fds[0]);
    // The write end stays open across exec, and the daemon is told its number: with fds[1] equal
    // to 4 the argument is "--print-address=4".
    std::string print = "--print-address=" + std::to_string(fds[1]);
    ::execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--nopidfile", print.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The address is printed once the bus listens.
  std::string address;
  // Reading stops at the newline or at end of file. As the parent has closed its own write end, a
  // dbus-daemon that could not be executed ends the loop with an empty address instead of blocking
  // it.
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') address += c;
  ::close(fds[0]);
  if (address.empty()) throw std::runtime_error("dbus-daemon did not start");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  // Comes after the address is set, because the shell and gdbus find the bus through the inherited
  // environment.
  if (keyring == Keyring::kUnlocked) start_keyring_daemon(Unlock::kYes);
}

PrivateKeyring::~PrivateKeyring() {
  if (bus_pid_ > 0) {
    ::kill(bus_pid_, SIGTERM);
    ::waitpid(bus_pid_, nullptr, 0);
  }
  // The bus is already reaped and so not listed. What remains includes daemons started by
  // restart_keyring in the test child: being a subreaper is not inherited over fork, so they are
  // adopted here. Waiting for each one means none still writes to the folder when it is removed.
  for (pid_t pid : children()) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

// The keyring daemon takes its prompter's bus name from this variable.
constexpr char kPrompterVariable[] = "GNOME_KEYRING_TEST_PROMPTER";

// A daemon gets the variable from the environment it is started with, so one already running is
// unaffected until restart_keyring replaces it.
AnsweringPrompter::AnsweringPrompter() {
  ::setenv(kPrompterVariable, gcr_mock_prompter_start(), 1);
}

AnsweringPrompter::~AnsweringPrompter() {
  gcr_mock_prompter_stop();
  ::unsetenv(kPrompterVariable);
}

void AnsweringPrompter::answer_password(const char* password) {
  // The nullptr ends a variable list of prompt properties to check; none are checked here.
  gcr_mock_prompter_expect_password_ok(password, nullptr);
}

void AnsweringPrompter::cancel_next() {
  gcr_mock_prompter_expect_password_cancel();
}

bool AnsweringPrompter::waiting() const {
  return gcr_mock_prompter_is_expecting();
}

// Leaves DBUS_SESSION_BUS_ADDRESS alone, so a bus that is already up stays reachable from the new
// home.
FreshHome::FreshHome() : root_(make_root()) {
  point_environment_at(root_);
}

FreshHome::~FreshHome() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

// The folders made by point_environment_at do not count, so an untouched home gives 0.
int FreshHome::file_count() const {
  int n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (!entry.is_directory()) ++n;
  }
  return n;
}

int run_tests_with_private_keyring(int argc, char** argv, Keyring keyring_kind) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing tests needs no bus or keyring, so it works where neither is installed.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  try {
    PrivateKeyring keyring(keyring_kind);
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    // std::exit does not unwind the stack, so the child never runs the destructor of `keyring`;
    // only the parent tears the session down, even after the tests crash.
    if (child == 0) std::exit(RUN_ALL_TESTS());
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::fprintf(stderr, "keyring tests ended by signal %d\n", WTERMSIG(status));
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "keyring tests: %s\n", e.what());
    return 1;
  }
}

}  // namespace qv::test
