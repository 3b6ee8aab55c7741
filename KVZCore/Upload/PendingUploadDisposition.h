#pragma once
// What the queue does with one pending upload for the signed-in account.
namespace kvz {

enum class PendingUploadDisposition {
  upload,  // belongs to the current account
  skip,    // someone else's (or nobody is signed in): leave it
  expire,  // someone else's and older than the maximum age: delete it
};

}  // namespace kvz
