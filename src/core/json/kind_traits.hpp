// Which value kind a C++ member type is. The kind of every record field comes
// from its member type, so these traits are the one place that maps them.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/money/money.hpp"

namespace mq::json::detail {

// The money kind: a member of type money::Money.
template <class T>
inline constexpr bool kIsMoney = std::is_same_v<T, money::Money>;

// A member whose values are amounts of money: Money, or an optional or list
// of them.
template <class T>
inline constexpr bool kHoldsMoney = kIsMoney<T>;
template <class T>
inline constexpr bool kHoldsMoney<std::optional<T>> = kHoldsMoney<T>;
template <class T>
inline constexpr bool kHoldsMoney<std::vector<T>> = kHoldsMoney<T>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool kIsOptional = IsOptional<T>::value;

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
inline constexpr bool kIsVector = IsVector<T>::value;

template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <class T>
inline constexpr bool kIsPair = IsPair<T>::value;

template <class T>
inline constexpr bool kAlwaysFalse = false;

}  // namespace mq::json::detail
