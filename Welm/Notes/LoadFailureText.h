#pragma once
// What a note or the notes list shows when loading failed: the server's text for an ApiError (its
// message, else its code); the generic load-failure text for everything without one (transport,
// an unreadable answer, an error answer that was no error object, such as a proxy's page), whose
// English descriptions and status codes are meant for logs.
#include <exception>
#include <string>

namespace welm {

std::string loadFailureText(const std::exception_ptr& error);

}  // namespace welm
