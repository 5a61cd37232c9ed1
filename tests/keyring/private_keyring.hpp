// A private D-Bus session with an unlocked keyring on it, in a fresh home
// folder, for keyring tests. Creating one points this process's environment
// at it; destroying it stops every process it started and removes the
// folder.
#pragma once

#include <sys/types.h>

#include <string>

namespace qv::test {

enum class Keyring {
  kUnlocked,  // a keyring daemon whose default collection is unlocked
  kAbsent,    // no Secret Service: none runs, and the bus starts none on demand
};

class PrivateKeyring {
 public:
  // Throws std::runtime_error when the bus or the keyring cannot start.
  explicit PrivateKeyring(Keyring keyring = Keyring::kUnlocked);
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

 private:
  std::string root_;
  pid_t bus_pid_ = -1;
};

// Locks the keyring's default collection, as a screen lock or the user
// would; unlocking it again needs a prompt, which this setting cannot show,
// so every unlock the keyring asks for is dismissed.
void lock_default_collection();

// Ends the keyring daemon of the private session and starts a new one on
// the same folders, as after the daemon crashed and came back: what was
// stored is still there, but the bus name has a new owner. Unlocked, or
// with its default collection locked since it was loaded (no password given
// at the start), which then lists none of its items. Call it only while a
// PrivateKeyring is up in this process or its parent.
enum class Unlock { kYes, kNo };
void restart_keyring(Unlock unlock = Unlock::kYes);

// Stops the keyring daemon (SIGSTOP) for the life of the object: it keeps
// its bus name and answers nothing, as a daemon that hangs. It goes on
// (SIGCONT) when the object ends.
class StoppedKeyring {
 public:
  StoppedKeyring();
  ~StoppedKeyring();
  StoppedKeyring(const StoppedKeyring&) = delete;
  StoppedKeyring& operator=(const StoppedKeyring&) = delete;

 private:
  pid_t pid_;
};

// Answers the keyring's prompts in place of the user, for the life of the
// object: keyring daemons started meanwhile (restart_keyring) show their
// prompts here. Each prompt takes the answer set up before it.
class AnsweringPrompter {
 public:
  AnsweringPrompter();
  ~AnsweringPrompter();
  AnsweringPrompter(const AnsweringPrompter&) = delete;
  AnsweringPrompter& operator=(const AnsweringPrompter&) = delete;
  // The next prompt is answered with this password, or cancelled.
  void answer_password(const char* password);
  void cancel_next();
  // Whether a prompt set up here has not been shown yet.
  bool waiting() const;
};

// A fresh, empty home folder (with XDG folders) set in the environment, for
// the life of the object.
class FreshHome {
 public:
  FreshHome();
  ~FreshHome();
  FreshHome(const FreshHome&) = delete;
  FreshHome& operator=(const FreshHome&) = delete;
  const std::string& root() const { return root_; }
  // Number of files (not folders) anywhere under the root.
  int file_count() const;

 private:
  std::string root_;
};

// Runs the tests of this executable in a child process while a private
// keyring (or a bus without one) is up, so that it is stopped whatever the
// tests do.
int run_tests_with_private_keyring(int argc, char** argv, Keyring keyring = Keyring::kUnlocked);

}  // namespace qv::test
