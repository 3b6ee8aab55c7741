#pragma once
// A default browser of the desktop for one test: a script on PATH registered for http and https in
// private XDG folders, which xdg-open finds as it finds a desktop's browser. It logs each page it
// is given, stays in the foreground when asked (as a browser's first window does) until the
// stand-in is destroyed or the seconds are up, and exits with the status the test sets (0 unless
// told). xdg-open may still be reading the registration after its caller gave up waiting for it:
// a test waits for opened() before the stand-in goes.
#include <QStringList>
#include <QTemporaryDir>

#include "ScopedEnv.h"

namespace welm::test {

class BrowserStandin {
 public:
  // Writes the script and its registration and points the environment at them; false on failure.
  bool install();

  void exitWith(int status);
  void stayFor(int seconds);  // at most; less once this object is gone
  // The pages given to it, oldest first.
  QStringList opened() const;

 private:
  QTemporaryDir home_;
  ScopedEnv env_;
  ScopedEnv behaviour_;
};

}  // namespace welm::test
