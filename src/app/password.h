#pragma once
// The administrators' password of the printer application: kept only as a
// salted hash from a standard key-derivation function (yescrypt, through the
// system's crypt library), checked in constant time, and failed attempts
// slowed down per client address. Nothing here knows the framework.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace qv {

// The hash to keep for a new password ("" when the system cannot make one).
std::string hashPassword(std::string_view password);

// Whether the password is the one the hash was made from. A hash in any
// other form matches nothing.
bool passwordMatches(std::string_view password, std::string_view hash);

// Failed logins by client address: after a few, every further attempt from
// that address waits, twice as long each time up to a bound, before it is
// answered; a success or a quiet while forgives them.
class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFreeFailures = 3;
  static constexpr std::chrono::seconds kLongestWait{30};
  static constexpr std::chrono::minutes kForgiveAfter{15};

  // How long the next attempt from the address waits.
  Clock::duration delayFor(const std::string& address, Clock::time_point now = Clock::now());
  void failed(const std::string& address, Clock::time_point now = Clock::now());
  void succeeded(const std::string& address);

 private:
  struct Record {
    int failures = 0;
    Clock::time_point last;
  };
  std::mutex mutex_;
  std::map<std::string, Record> records_;
};

// The user name and password of an HTTP Basic "Authorization" value; false
// when it is not one.
bool basicCredentials(std::string_view authorization, std::string& user, std::string& password);

}  // namespace qv
