/*
 * Gathers upload results as rows of text and converts such rows to JSON for the report. Rows are
 * only appended, never merged or removed, so a file reported as failed twice has two rows.
 */
#include "CLI/E2EAdmittedBox.h"

namespace welm {

void E2EAdmittedBox::noteAdmitted(const kvz::PendingUploadManifest& manifest, const std::string& recordingId) {
  admitted_.push_back({{"file", manifest.fileName}, {"recordingId", recordingId}});
}

void E2EAdmittedBox::noteFailure(const kvz::PendingUploadManifest& manifest, const kvz::UploadFailure& failure,
                                 const std::string& message) {
  appendFailure(manifest.fileName, std::string(failure.code()), message);
}

void E2EAdmittedBox::appendFailure(const std::string& fileName, const std::string& failure, const std::string& code) {
  failures_.push_back({{"file", fileName}, {"failure", failure}, {"code", code}});
}

kvz::Json E2EAdmittedBox::rows(const std::vector<Row>& rows) {
  // Created explicitly as an array, so no rows come out as an empty list, not null.
  kvz::Json array = kvz::Json::array();
  for (const Row& row : rows) {
    kvz::Json object = kvz::Json::object();
    for (const auto& [key, value] : row) object[key] = value;
    array.push_back(std::move(object));
  }
  return array;
}

}  // namespace welm
