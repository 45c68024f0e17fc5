#pragma once

#include <stdexcept>

namespace crashreport {

// what() is UTF-8; the socket's log and OnSocketError's text are code page
// 936, like the conversation they hold.
class ERavelinSocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace crashreport
