/*
 * Words the message by whether a status exists: 403 gives "storage upload answered 403", none
 * gives "no answer".
 */
#include "Upload/StoragePutError.h"

#include <string>

namespace welm {

StoragePutError::StoragePutError(std::optional<int> httpStatus)
    : std::runtime_error(httpStatus ? "storage upload answered " + std::to_string(*httpStatus)
                                    : std::string("storage upload got no answer")),
      httpStatus_(httpStatus) {}

}  // namespace welm
