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

  // The pending uploads in the queue's order.
  std::vector<Row> rows;
  // The upload's status while the menu is at the uploading stage.
  std::optional<QString> statusLine;

  std::function<void(const std::string& fileName)> onRetry;
  std::function<void(const std::string& fileName)> onDiscard;
};

}  // namespace welm
