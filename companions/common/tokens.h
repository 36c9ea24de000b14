// Secrets of the stand-in programs: tokens from the system's secure random
// source, comparison in constant time, and the digest that derives stable
// workspace ids from folder paths.
#pragma once

#include <string>

namespace companion {

// `bytes` random bytes as lower-case hexadecimal.
std::string random_hex(size_t bytes);

// A random version-4 UUID in its hyphenated lower-case form.
std::string uuid_v4();

// Equal length and content, compared without early exit.
bool secure_equal(const std::string& a, const std::string& b);

std::string sha256_hex(const std::string& data);

}  // namespace companion
