/*
 * Hashes and checks passwords through the system's crypt library, works out delays for repeated
 * failed logins, and splits an HTTP Basic value into user name and password. The hashing and
 * parsing functions keep no state; the throttle's methods share one table under a mutex. A caller
 * asks delayFor before answering an attempt, then reports the outcome through failed or succeeded;
 * delayFor neither sleeps nor counts.
 */
#include "app/password.h"

#include <crypt.h>
#include <cups/cups.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qv {

std::string hashPassword(std::string_view password) {
  // yescrypt at the library's default cost, with a salt from the system's
  // random source.
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) return "";
  crypt_data data{};
  const std::string phrase(password);
  const char* hash = crypt_rn(phrase.c_str(), setting, &data, sizeof data);
  // crypt can report failure with a string starting with '*' instead of null, so only a result
  // starting with '$' is kept.
  std::string result = hash && hash[0] == '$' ? hash : "";
  explicit_bzero(&data, sizeof data);
  return result;
}

bool passwordMatches(std::string_view password, std::string_view hash) {
  if (!hash.starts_with("$y$")) return false;
  crypt_data data{};
  const std::string phrase(password), stored(hash);
  // The stored hash carries its salt and cost, so using it as the setting repeats the original
  // computation.
  const char* computed = crypt_rn(phrase.c_str(), stored.c_str(), &data, sizeof data);
  bool same = computed && std::strlen(computed) == stored.size();
  // Every byte compared, whatever the first difference.
  unsigned char difference = same ? 0 : 1;
  for (std::size_t i = 0; same && i < stored.size(); ++i) {
    difference |= static_cast<unsigned char>(computed[i] ^ stored[i]);
  }
  explicit_bzero(&data, sizeof data);
  return same && difference == 0;
}

LoginThrottle::Clock::duration LoginThrottle::delayFor(const std::string& address,
                                                       Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto at = records_.find(address);
  if (at == records_.end()) return Clock::duration::zero();
  if (now - at->second.last > kForgiveAfter) {
    records_.erase(at);
    return Clock::duration::zero();
  }
  const int over = at->second.failures - kFreeFailures;
  if (over < 0) return Clock::duration::zero();
  // The third failure brings 1 s, the fourth 2 s, the fifth 4 s; from the eighth on, 32 s is cut
  // to 30 s. Capping the exponent keeps the shift from overflowing.
  const auto wait = std::chrono::seconds(1) * (1LL << std::min(over, 5));
  return std::min<Clock::duration>(wait, kLongestWait);
}

void LoginThrottle::failed(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Record& r = records_[address];
  // After a quiet spell the count restarts, so this failure becomes the first.
  if (r.failures > 0 && now - r.last > kForgiveAfter) r.failures = 0;
  ++r.failures;
  r.last = now;
  // A flood of addresses cannot grow the table without bound.
  if (records_.size() > 4096) {
    std::erase_if(records_, [&](const auto& e) { return now - e.second.last > kForgiveAfter; });
  }
}

void LoginThrottle::succeeded(const std::string& address) {
  std::lock_guard lock(mutex_);
  records_.erase(address);
}

bool basicCredentials(std::string_view authorization, std::string& user, std::string& password) {
  if (!authorization.starts_with("Basic ")) return false;
  std::string_view encoded = authorization.substr(6);
  while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
  std::vector<char> decoded(encoded.size() + 4);
  int length = static_cast<int>(decoded.size() - 1);
  const std::string text(encoded);
  if (!httpDecode64_2(decoded.data(), &length, text.c_str())) return false;
  const std::string_view pair(decoded.data(), static_cast<std::size_t>(length));
  const std::size_t colon = pair.find(':');
  if (colon == std::string_view::npos) return false;
  user = pair.substr(0, colon);
  // Only the first colon separates: "ann:a:b" gives user "ann" and password "a:b".
  password = pair.substr(colon + 1);
  explicit_bzero(decoded.data(), decoded.size());
  return true;
}

}  // namespace qv
