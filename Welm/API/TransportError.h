#pragma once
// A backend call that got no complete HTTP answer: the request never reached the server, the
// connection broke, it timed out or was cancelled. Distinct from ApiError (the server answered)
// and from a decoding error (the answer was unreadable). Carries no URL, so it is safe to log.
#include <stdexcept>

#include <QNetworkReply>

namespace welm {

class TransportError : public std::runtime_error {
 public:
  enum class Kind {
    cancelled,           // the caller cancelled
    timedOut,            // nothing moved for the idle timeout
    connectionRefused,   // nobody listens at the address
    hostNotFound,        // the name does not resolve
    connectionClosed,    // the server closed the connection before the answer was complete
    secureChannel,       // TLS handshake or certificate failure
    invalidURL,          // not an http or https URL
    responseTooLarge,    // the answer exceeded the client's limit
    other,
  };

  TransportError(Kind kind, QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError);

  Kind kind() const { return kind_; }
  QNetworkReply::NetworkError networkError() const { return code_; }

  static const char* describe(Kind kind);

 private:
  Kind kind_;
  QNetworkReply::NetworkError code_;
};

}  // namespace welm
