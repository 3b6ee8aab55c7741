#include "Notes/LoadFailureText.h"

#include <QLoggingCategory>

#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Wire/ApiError.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcLoadFailure, "co.quorvanelab.kvz.Notes")

// The client names an answer that held no error object (a proxy's HTML page, an empty body)
// "http_<status>": a code for the log, not a text for the user.
bool isStatusOnly(const kvz::ApiError& error) {
  return !error.message && error.httpStatus && error.error == "http_" + std::to_string(*error.httpStatus);
}

}  // namespace

std::string loadFailureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const kvz::ApiError& apiError) {
    if (!isStatusOnly(apiError)) return apiError.description();
    qCWarning(lcLoadFailure, "loading failed: %s", apiError.error.c_str());
    return std::string(kvz::NoteCopy::loadFailed);
  } catch (...) {
    return std::string(kvz::NoteCopy::loadFailed);
  }
}

}  // namespace welm
