#pragma once
// The single-instance guard: a lock file named after a GUID in the user's runtime folder, locked with
// flock for as long as the holder lives. The kernel drops the lock when the process ends, however it ends,
// so a crashed instance never blocks the next start.

#include <QString>

namespace qz {

class TSingleInstance {
 public:
  // Tries to take "<RuntimeDir>/<Name>.lock" without waiting. RuntimeDir defaults to the user's runtime
  // folder ($XDG_RUNTIME_DIR, else Qt's fallback). Safe before the application object exists.
  explicit TSingleInstance(const QString& Name, const QString& RuntimeDir = {});
  ~TSingleInstance();

  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // False only when another process holds the lock. A lock file that cannot be made or locked for any
  // other reason does not stop the program, as a mutex that cannot be created does not.
  bool IsFirst() const { return !m_AlreadyRunning; }

 private:
  int m_Fd = -1;
  bool m_AlreadyRunning = false;
};

}  // namespace qz
