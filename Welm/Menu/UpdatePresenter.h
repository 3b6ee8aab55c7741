#pragma once
// The dialogs of a user-initiated update check. Tests record them instead.
#include <QCoroTask>
#include <QString>

namespace welm {

class UpdatePresenter {
 public:
  enum class Dialog {
    found,             // "업데이트" / "나중에"
    foundWhileRecording,
    systemManaged,
    upToDate,
    failed,
    underWay,  // an accepted update is still downloading, waiting for a recording or installing
  };

  virtual ~UpdatePresenter() = default;
  // Main thread. Shows `dialog`; true when the user chose "업데이트" on `found`, false otherwise.
  // `version` is the found display version, the version line of this build for `upToDate`, or
  // what the update is doing now for `underWay`.
  virtual QCoro::Task<bool> show(Dialog dialog, QString version) = 0;
};

}  // namespace welm
