#pragma once
// The stand-in backend's default behaviour: one test account, pairing codes, bearer tokens,
// recordings that move from uploading through processing stages to done with a note, notes with
// transcripts, action items and speakers, and live cleanup. Thread-safe; knows nothing of HTTP
// beyond status codes.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KVZCore/Wire/JsonCodec.h"
#include "StandinRequest.h"

namespace welm::standin {

class StandinModel {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string location;  // a redirect target, when set
  };

  struct Account {
    std::string userId = "standin-user-0001";
    std::string email = "tester@welm.invalid";
    double freeMinuteQuota = 300;
    double freeMinutesUsed = 0;
  };

  struct Recording {
    std::string id;
    kvz::Json createBody;
    std::string uploadKey;
    std::string signature;
    std::string status = "uploading";
    int stage = 0;  // index into the processing stages while processing
    std::uint64_t uploadedBytes = 0;
    std::string uploadSha256;  // hex of the last upload; empty for one too large to hash
    std::optional<std::string> noteId;
    std::optional<kvz::Json> completeBody;
  };

  // The processing stages a recording passes, one per status poll after completion.
  static const std::vector<std::string>& stages();
  // Pairing codes: 8 characters of this alphabet.
  static constexpr const char* kPairingAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

  StandinModel();

  // Answers one request of a known route; `baseUrl` forms the storage and sign-in addresses.
  Answer handle(const StandinRequest& request, const std::string& baseUrl);

  // Test set-up and inspection.
  std::string issueToken();            // a valid token for the test account
  void addToken(const std::string& token);
  void revokeTokens();
  Account account() const;
  void setAccount(const Account& account);
  std::optional<Recording> recording(const std::string& id) const;
  std::vector<std::string> recordingIds() const;
  std::optional<kvz::Json> note(const std::string& id) const;
  void putNote(const kvz::Json& note, const kvz::Json& transcript);
  std::vector<kvz::Json> cleanupRequests() const;
  // Presigned storage addresses start with this base ("https://storage.welm.invalid") instead of
  // the server's own address, the way a deployed backend points at its object store; the client's
  // development storage rewrite then sends the PUT back here. Empty: the server's own address.
  void setStorageBase(const std::string& base);

 private:
  using Params = std::vector<std::string>;
  bool authorized(const StandinRequest& request) const;
  std::string newToken();
  std::string uploadUrlFor(Recording& recording, const std::string& baseUrl);
  kvz::Json meView() const;
  kvz::Json recordingStatusView(Recording& recording);
  void finishRecording(Recording& recording);

  Answer devicePair(const StandinRequest& request);
  Answer googleStart(const std::string& baseUrl);
  Answer googleAuthorize(const StandinRequest& request);
  Answer appleAuthorize(const StandinRequest& request);
  Answer createRecording(const StandinRequest& request, const std::string& baseUrl);
  Answer uploadUrl(const std::string& id, const std::string& baseUrl);
  Answer completeRecording(const std::string& id, const StandinRequest& request);
  Answer recordingStatus(const std::string& id);
  Answer listNotes(std::optional<std::string> query) const;
  Answer noteDetail(const std::string& id) const;
  Answer transcript(const std::string& id) const;
  Answer actionItem(const std::string& id, const std::string& itemId, const StandinRequest& request);
  Answer speakers(const std::string& id, const StandinRequest& request);
  Answer liveCleanup(const StandinRequest& request);
  Answer storagePut(const std::string& key, const StandinRequest& request);

  mutable std::mutex mutex_;
  Account account_;
  std::set<std::string> tokens_;
  std::map<std::string, std::string> googleStates_;  // state -> token issued on authorize
  std::map<std::string, Recording> recordings_;
  std::vector<std::string> noteOrder_;
  std::map<std::string, kvz::Json> notes_;
  std::map<std::string, kvz::Json> transcripts_;
  std::vector<kvz::Json> cleanupRequests_;
  std::string storageBase_;
  std::uint64_t counter_ = 0;
};

}  // namespace welm::standin
