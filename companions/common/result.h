// Outcome<T>: a value or an error text. The stand-in programs return these
// from their helpers and turn errors into HTTP answers or exit codes at the
// edge, never deep inside.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace companion {

struct Failure {
    std::string text;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <class T>
class Outcome {
public:
    Outcome(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    Outcome(Failure f) : m_v(std::in_place_index<1>, std::move(f)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_v); }
    const T& value() const { return std::get<0>(m_v); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const { return std::get<1>(m_v).text; }

private:
    std::variant<T, Failure> m_v;
};

template <>
class Outcome<void> {
public:
    Outcome() = default;
    Outcome(Failure f) : m_error(std::move(f.text)), m_failed(true) {}
    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_error; }

private:
    std::string m_error;
    bool m_failed = false;
};

}  // namespace companion
