#pragma once
// What an upload attempt does next for a pending recording, from the backend's view of it.
namespace kvz {

enum class ResumeAction {
  createNew,           // create the recording on the backend, upload, complete
  uploadThenComplete,  // the backend has it waiting for audio: fresh address, upload, complete
  complete,            // the audio is stored: only complete
  adopt,               // the backend already has it: accept without uploading
};

}  // namespace kvz
