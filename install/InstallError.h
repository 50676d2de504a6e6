// The one kind of failure the installation reports.
#pragma once

#include <stdexcept>

namespace quorvane {

// Every failure the user must hear about. what() is the text for the error box, in CP1251.
class InstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quorvane
