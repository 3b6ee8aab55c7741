#include "Notes/LoadFailureText.h"

#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Wire/ApiError.h"

namespace welm {

std::string loadFailureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const kvz::ApiError& apiError) {
    return apiError.description();
  } catch (...) {
    return std::string(kvz::NoteCopy::loadFailed);
  }
}

}  // namespace welm
