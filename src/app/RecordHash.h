#pragma once

// qHash of a record by its field list (app/Json.h), matching its field-wise
// equality: the fields in declaration order, enumerations by their case, an
// optional by whether it holds a value and then the value, a list by its
// count and then its elements, a nested record by its own fields.
//
//     size_t qHash(const ChapterCommitRecord &commit, size_t seed)
//     {
//         return json::recordHash(commit, seed);
//     }
//
// Include it only where such a qHash is defined (a record's .cpp).

#include <optional>
#include <tuple>

#include <QHashFunctions>
#include <QList>
#include <QtGlobal>

#include "app/Json.h"

namespace json {

template <typename T>
size_t fieldHash(const T &value, size_t seed);

template <Record T>
size_t recordHash(const T &record, size_t seed)
{
    std::apply([&](const auto &...fields) { ((seed = fieldHash(record.*(fields.member), seed)), ...); },
               T::jsonFields());
    return seed;
}

template <typename T>
struct IsHashedList : std::false_type {};
template <typename T>
struct IsHashedList<QList<T>> : std::true_type {};

template <typename T>
size_t fieldHash(const T &value, size_t seed)
{
    if constexpr (Enumeration<T>) {
        return qHashMulti(seed, qToUnderlying(value));
    } else if constexpr (IsOptional<T>::value) {
        return value ? fieldHash(*value, qHashMulti(seed, true)) : qHashMulti(seed, false);
    } else if constexpr (IsHashedList<T>::value) {
        seed = qHashMulti(seed, value.size());
        for (const auto &item : value)
            seed = fieldHash(item, seed);
        return seed;
    } else if constexpr (Record<T>) {
        return recordHash(value, seed);
    } else if constexpr (std::is_floating_point_v<T>) {
        return qHashMulti(seed, value == 0 ? T(0) : value); // 0.0 and -0.0 are equal
    } else {
        return qHashMulti(seed, value);
    }
}

} // namespace json
