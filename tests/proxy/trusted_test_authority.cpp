// The main of the tests that reach the TLS service double: before anything
// else runs, the process moves into a mount namespace of its own in which the
// system's certificate folder is the test authority alone. libcurl then
// trusts the double through its built-in defaults (its bundle and folder
// under /etc/ssl/certs), exactly as the program users run trusts the
// service: no option, setting or variable of the program is involved, and
// nothing outside this process sees the change.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

bool write_text(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A private mount namespace; without root, inside a user namespace in which
// this user is root. Must run while the process has one thread.
bool enter_mount_namespace() {
  if (::geteuid() == 0) return ::unshare(CLONE_NEWNS) == 0;
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return write_text("/proc/self/setgroups", "deny") &&
         write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace

int main(int argc, char** argv) {
  const char* trust = QV_TEST_TRUST_DIR;  // holds ca-certificates.crt: the test authority
  if (!enter_mount_namespace() ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(trust, "/etc/ssl/certs", nullptr, MS_BIND, nullptr) != 0) {
    std::fprintf(stderr, "cannot trust the test authority in a mount namespace: %s\n",
                 std::strerror(errno));
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
