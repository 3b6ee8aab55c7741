#pragma once
// What the Upload settings tab shows, and what its buttons run.
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace welm {

struct UploadSettingsSnapshot {
  struct Row {
    std::string fileName;
    QString title;
  };

  // The pending uploads in the queue's order; while nobody is signed in, every recording that waits
  // on this computer.
  std::vector<Row> rows;
  // Nobody is signed in: the rows wait for a sign-in, and cannot be retried before it.
  bool waitsForSignIn = false;
  // The upload's status while the menu is at the uploading stage.
  std::optional<QString> statusLine;

  std::function<void(const std::string& fileName)> onRetry;
  // Asks the user first; deletes only when confirmed.
  std::function<void(const std::string& fileName)> onDiscard;
};

}  // namespace welm
