/*
 * Carries either a result or the error that replaced it, as a return value the caller may not
 * silently drop. A function returns a plain value or unexpected(error), and the wrapper type
 * selects the matching constructor. The void form keeps just an error and a flag.
 */
#pragma once

#include <utility>
#include <variant>

// A value or the error that prevented it (C++23's std::expected, reduced to
// what the project uses).
template <typename E>
struct Unexpected {
    E error;
};

// Decaying makes the wrapper own its error even when given an lvalue, where E deduces to a
// reference.
template <typename E>
Unexpected<std::decay_t<E>> unexpected(E &&error)
{
    return {std::forward<E>(error)};
}

template <typename T, typename E>
class [[nodiscard]] Expected
{
public:
    // Built by index, not by type, so T and E may be the same type.
    Expected(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {}
    Expected(Unexpected<E> failure)
        : m_state(std::in_place_index<1>, std::move(failure.error))
    {}

    bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    // Throws std::bad_variant_access when an error is held, so check hasValue() first.
    T &value() & { return std::get<0>(m_state); }
    const T &value() const & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    T valueOr(T fallback) const & { return hasValue() ? value() : std::move(fallback); }

    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    const E &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

template <typename E>
class [[nodiscard]] Expected<void, E>
{
public:
    Expected() = default;
    Expected(Unexpected<E> failure)
        : m_error(std::move(failure.error))
        , m_failed(true)
    {}

    bool hasValue() const { return !m_failed; }
    explicit operator bool() const { return hasValue(); }
    const E &error() const { return m_error; }

private:
    // E must be default-constructible; after success error() returns this default instead of
    // throwing.
    E m_error{};
    bool m_failed = false;
};
