#pragma once
// What one run of the upload queue reported to "--e2e-test": a row per admitted recording and a
// row per failure, in the order the queue's callbacks came. Shared by the two callbacks and the
// drive's loop; main thread only.
#include <map>
#include <string>
#include <vector>

#include "KVZCore/Wire/JsonCodec.h"
#include "KVZCore/Upload/PendingUploadManifest.h"
#include "KVZCore/Upload/UploadFailure.h"

namespace welm {

class E2EAdmittedBox {
 public:
  using Row = std::map<std::string, std::string>;

  // {"file": the pending upload's file name, "recordingId": the backend's id}
  void noteAdmitted(const kvz::PendingUploadManifest& manifest, const std::string& recordingId);
  // Maps the failure to its code name, then appendFailure.
  void noteFailure(const kvz::PendingUploadManifest& manifest, const kvz::UploadFailure& failure,
                   const std::string& message);
  // {"file", "failure": the code name, "code": the queue's message (backend code, "no_response",
  // "upload_http_<status>")}
  void appendFailure(const std::string& fileName, const std::string& failure, const std::string& code);

  const std::vector<Row>& admitted() const { return admitted_; }
  const std::vector<Row>& failures() const { return failures_; }
  bool isEmpty() const { return admitted_.empty() && failures_.empty(); }

  static kvz::Json rows(const std::vector<Row>& rows);

 private:
  std::vector<Row> admitted_;
  std::vector<Row> failures_;
};

}  // namespace welm
