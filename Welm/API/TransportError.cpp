/*
 * Maps the kind of a failed call to a fixed English text, which the constructor hands to
 * std::runtime_error so that what() returns it.
 */
#include "API/TransportError.h"

namespace welm {

TransportError::TransportError(Kind kind, QNetworkReply::NetworkError code)
    : std::runtime_error(describe(kind)), kind_(kind), code_(code) {}

const char* TransportError::describe(Kind kind) {
  switch (kind) {
    case Kind::cancelled: return "the request was cancelled";
    case Kind::timedOut: return "the request timed out";
    case Kind::connectionRefused: return "the connection was refused";
    case Kind::hostNotFound: return "the host was not found";
    case Kind::connectionClosed: return "the connection closed before the answer was complete";
    case Kind::secureChannel: return "the secure connection failed";
    case Kind::invalidURL: return "the request URL is not an http or https URL";
    case Kind::responseTooLarge: return "the answer was too large";
    // Listing this case instead of a default lets compilers that check enum switches point out a
    // newly added kind without a text.
    case Kind::other: break;
  }
  return "the request failed";
}

}  // namespace welm
