// Outcome<T>: a value or an error text. The stand-in programs return these
// from their helpers and turn errors into HTTP answers or exit codes at the
// edge, never deep inside. The same type the core uses, under the stand-ins'
// names.
#pragma once

#include "util/result.h"

#include <string>
#include <utility>

namespace companion {

using Failure = corvina::Error;

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <class T>
using Outcome = corvina::Result<T>;

}  // namespace companion
