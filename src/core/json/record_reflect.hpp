// Record tables stated once: a field's key is its member's own name.
//
// A plain aggregate's table lists only what differs from the default (a
// presence rule, a default, an alias, a key other than the member's name, a
// reading or writing rule); every other member is a field keyed by its name,
// presence by its type, in declaration order:
//
//   struct CashMove {
//     std::int64_t id = 0;
//     double amount = 0;
//     std::optional<std::string> ref;
//   };
//   constexpr auto json_record(const CashMove*) {
//     return json::record_of<CashMove>("CashMove",
//         json::member<&CashMove::amount>().or_default(1.0),
//         json::member<&CashMove::ref>().keyed("ref_"));
//   }
//
// A row that is another row plus some fields derives from it, and its table
// composes the base's: the base's fields in their order, a field placed
// after one of them, a base field left out, the rest appended:
//
//   struct CashMoveDetail : CashMove {
//     std::string box;
//     std::vector<std::string> notes;
//   };
//   constexpr auto json_record(const CashMoveDetail*) {
//     using R = CashMoveDetail;
//     return json::record_extending<R, CashMove>("CashMoveDetail",
//         json::after<&R::id>(json::member<&R::box>()), json::leaving_out<&R::ref>(),
//         json::member<&R::notes>());
//   }
//
// The members are counted by brace initialisation and reached by structured
// bindings; their names come from the compiler's text for a pointer to the
// member of an object that is declared and never defined. A struct with a
// base, or more than 64 members, has no reflected table.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/json/record.hpp"

namespace mq::json {

namespace reflect {

// Converts to any member type; only ever named in unevaluated braces (its
// body is there for clang, which wants one for a type without linkage).
struct AnyMember {
  template <class T>
  operator T() const {  // NOLINT(google-explicit-constructor)
    __builtin_unreachable();
  }
};

template <class R, class... A>
constexpr std::size_t count_members() {
  if constexpr (requires { R{A{}..., AnyMember{}}; }) {
    return count_members<R, A..., AnyMember>();
  } else {
    return sizeof...(A);
  }
}

template <class R>
inline constexpr std::size_t kMemberCount = count_members<R>();

// An object whose members' addresses are taken at compile time, never read.
// g++ takes them from an object declared and never defined; clang refuses
// that for a type without linkage (a record in an unnamed namespace), so it
// takes them from a union member that is never made.
#if defined(__clang__)
template <class R>
union NamingHolder {
  char none = 0;
  R value;
  constexpr NamingHolder() {}
  constexpr ~NamingHolder() {}
};
// constinit, not constexpr: clang 14 takes a union as literal only when all
// its members are, and a record may hold a JSON value.
template <class R>
inline constinit NamingHolder<R> kNamingHolder{};
template <class R>
constexpr const R& naming_object() {
  return kNamingHolder<R>.value;
}
#else
template <class R>
extern const R kNamingObject;
template <class R>
constexpr const R& naming_object() {
  return kNamingObject<R>;
}
#endif

template <std::size_t N>
struct Binder;

#define MQ_JSON_BINDER(N, ...)                           \
  template <>                                            \
  struct Binder<N> {                                     \
    template <class R, class F>                          \
    static constexpr decltype(auto) apply(R& r, F&& f) { \
      auto& [__VA_ARGS__] = r;                           \
      return f(__VA_ARGS__);                             \
    }                                                    \
  };
MQ_JSON_BINDER(1, m0)
MQ_JSON_BINDER(2, m0, m1)
MQ_JSON_BINDER(3, m0, m1, m2)
MQ_JSON_BINDER(4, m0, m1, m2, m3)
MQ_JSON_BINDER(5, m0, m1, m2, m3, m4)
MQ_JSON_BINDER(6, m0, m1, m2, m3, m4, m5)
MQ_JSON_BINDER(7, m0, m1, m2, m3, m4, m5, m6)
MQ_JSON_BINDER(8, m0, m1, m2, m3, m4, m5, m6, m7)
MQ_JSON_BINDER(9, m0, m1, m2, m3, m4, m5, m6, m7, m8)
MQ_JSON_BINDER(10, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9)
MQ_JSON_BINDER(11, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10)
MQ_JSON_BINDER(12, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11)
MQ_JSON_BINDER(13, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12)
MQ_JSON_BINDER(14, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13)
MQ_JSON_BINDER(15, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14)
MQ_JSON_BINDER(16, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15)
MQ_JSON_BINDER(17, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16)
MQ_JSON_BINDER(18, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17)
MQ_JSON_BINDER(19, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18)
MQ_JSON_BINDER(20, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19)
MQ_JSON_BINDER(21, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20)
MQ_JSON_BINDER(22, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21)
MQ_JSON_BINDER(23, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22)
MQ_JSON_BINDER(24, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23)
MQ_JSON_BINDER(25, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24)
MQ_JSON_BINDER(26, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25)
MQ_JSON_BINDER(27, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26)
MQ_JSON_BINDER(28, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27)
MQ_JSON_BINDER(29, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28)
MQ_JSON_BINDER(30, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29)
MQ_JSON_BINDER(31, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30)
MQ_JSON_BINDER(32, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31)
MQ_JSON_BINDER(33, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32)
MQ_JSON_BINDER(34, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33)
MQ_JSON_BINDER(35, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34)
MQ_JSON_BINDER(36, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35)
MQ_JSON_BINDER(37, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36)
MQ_JSON_BINDER(38, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37)
MQ_JSON_BINDER(39, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38)
MQ_JSON_BINDER(40, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39)
MQ_JSON_BINDER(41, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40)
MQ_JSON_BINDER(42, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41)
MQ_JSON_BINDER(43, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42)
MQ_JSON_BINDER(44, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43)
MQ_JSON_BINDER(45, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44)
MQ_JSON_BINDER(46, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45)
MQ_JSON_BINDER(47, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46)
MQ_JSON_BINDER(48, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47)
MQ_JSON_BINDER(49, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48)
MQ_JSON_BINDER(50, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48, m49)
MQ_JSON_BINDER(51, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48, m49, m50)
MQ_JSON_BINDER(52, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48, m49, m50, m51)
MQ_JSON_BINDER(53, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48, m49, m50, m51, m52)
MQ_JSON_BINDER(54, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48, m49, m50, m51, m52, m53)
MQ_JSON_BINDER(55, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48, m49, m50, m51, m52, m53, m54)
MQ_JSON_BINDER(56, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48, m49, m50, m51, m52, m53, m54, m55)
MQ_JSON_BINDER(57, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48, m49, m50, m51, m52, m53, m54, m55, m56)
MQ_JSON_BINDER(58, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48, m49, m50, m51, m52, m53, m54, m55, m56, m57)
MQ_JSON_BINDER(59, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48, m49, m50, m51, m52, m53, m54, m55, m56, m57, m58)
MQ_JSON_BINDER(60, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48, m49, m50, m51, m52, m53, m54, m55, m56, m57, m58, m59)
MQ_JSON_BINDER(61, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48, m49, m50, m51, m52, m53, m54, m55, m56, m57, m58, m59, m60)
MQ_JSON_BINDER(62, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48, m49, m50, m51, m52, m53, m54, m55, m56, m57, m58, m59, m60, m61)
MQ_JSON_BINDER(63, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48, m49, m50, m51, m52, m53, m54, m55, m56, m57, m58, m59, m60, m61, m62)
MQ_JSON_BINDER(64, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
               m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41, m42,
               m43, m44, m45, m46, m47, m48, m49, m50, m51, m52, m53, m54, m55, m56, m57, m58, m59, m60, m61, m62, m63)
#undef MQ_JSON_BINDER

inline constexpr std::size_t kMaxMembers = 64;

template <class R, class F>
constexpr decltype(auto) with_members(R& r, F&& f) {
  constexpr std::size_t n = kMemberCount<std::remove_const_t<R>>;
  static_assert(n > 0 && n <= kMaxMembers, "a reflected record is an aggregate of 1 to 64 members");
  return Binder<n>::apply(r, std::forward<F>(f));
}

template <class M, class T>
constexpr M* address_if_same(T& member) {
  if constexpr (std::is_same_v<M, T>) {
    return &member;
  } else {
    return nullptr;
  }
}

// Member I of a bound pack, as M.
template <std::size_t I, class M>
struct PickMember {
  template <class... T>
  constexpr M& operator()(T&... members) const {
    M* out = nullptr;
    std::size_t k = 0;
    ((k++ == I ? void(out = address_if_same<M>(members)) : void()), ...);
    return *out;
  }
};

template <std::size_t I, class T>
struct Indexed {
  using type = T;
};
template <class Seq, class... T>
struct IndexedAll;
template <std::size_t... I, class... T>
struct IndexedAll<std::index_sequence<I...>, T...> : Indexed<I, T>... {};
template <std::size_t I, class T>
constexpr Indexed<I, T> indexed_at(const Indexed<I, T>&) {
  return {};
}

// The type of member I of a bound pack.
template <std::size_t I>
struct TypeOfMember {
  template <class... T>
  constexpr auto operator()(T&...) const {
    return std::type_identity<typename decltype(indexed_at<I>(
        IndexedAll<std::index_sequence_for<T...>, T...>{}))::type>{};
  }
};

template <class R, std::size_t I>
using MemberTypeAt = std::remove_cv_t<typename decltype(with_members(naming_object<R>(), TypeOfMember<I>{}))::type>;

// A member's address as a template argument: clang 14 takes the address of
// a subobject only inside a class-type argument.
template <class M>
struct AddressOf {
  const M* address;
};

// The compiler's text for P names the member last: "P = &ns::S::name" for a
// member pointer; "P = AddressOf<M>{(& kNamingObject<ns::S>.ns::S::name)}"
// (g++) or "P = {&kNamingHolder..value.name}" (clang) for a member's address.
template <auto P>
consteval std::string_view pretty_text_of() {
  return __PRETTY_FUNCTION__;
}

consteval std::string_view member_name_in(std::string_view text) {
  std::size_t start = text.find("P = ");
  start = start == std::string_view::npos ? 0 : start + 4;
  const std::size_t end = text.find_first_of(";]", start);
  std::string_view value = text.substr(start, end - start);
  while (!value.empty() && (value.back() == ')' || value.back() == '}' || value.back() == ' ')) value.remove_suffix(1);
  const std::size_t cut = value.find_last_of(":.");
  return cut == std::string_view::npos ? value : value.substr(cut + 1);
}

template <std::size_t L>
struct NameText {
  std::array<char, L + 1> chars{};
  constexpr explicit NameText(std::string_view name) {
    for (std::size_t i = 0; i < L; ++i) chars[i] = name[i];
  }
  constexpr std::string_view view() const { return {chars.data(), L}; }
};

// The name kept in a variable of its own, so a key outlives the compiler's text.
template <auto P>
inline constexpr NameText<member_name_in(pretty_text_of<P>()).size()> kNameTextOf{member_name_in(pretty_text_of<P>())};

template <class R, std::size_t I>
inline constexpr const MemberTypeAt<R, I>* kNamingAddress = &with_members(naming_object<R>(),
                                                                          PickMember<I, const MemberTypeAt<R, I>>{});

template <class T>
struct MemberPointerParts;
template <class R, class M>
struct MemberPointerParts<M R::*> {
  using record = R;
  using member = M;
};

}  // namespace reflect

// The key of the member P points to (&S::m), and of member I of record R.
template <auto P>
inline constexpr std::string_view kMemberName = reflect::kNameTextOf<P>.view();
template <class R, std::size_t I>
inline constexpr std::string_view kBoundMemberName =
    reflect::kNameTextOf<reflect::AddressOf<reflect::MemberTypeAt<R, I>>{reflect::kNamingAddress<R, I>}>.view();

// Member I of a reflected record, reached through its structured bindings.
template <class R, std::size_t I>
struct BoundAccess {
  using record_type = R;
  using member_type = reflect::MemberTypeAt<R, I>;
  constexpr member_type& operator()(R& record) const {
    return reflect::with_members(record, reflect::PickMember<I, member_type>{});
  }
  constexpr const member_type& operator()(const R& record) const {
    return reflect::with_members(record, reflect::PickMember<I, const member_type>{});
  }
};

// The member P points to, known by the field's type, so a table can tell
// which member a stated field replaces.
template <auto P>
struct PointedAccess {
  using record_type = typename reflect::MemberPointerParts<decltype(P)>::record;
  using member_type = typename reflect::MemberPointerParts<decltype(P)>::member;
  static constexpr auto pointer = P;
  constexpr member_type& operator()(record_type& record) const { return record.*P; }
  constexpr const member_type& operator()(const record_type& record) const { return record.*P; }
};

// A field keyed by its member's name, presence by its type or as stated.
template <auto P>
constexpr Field<PointedAccess<P>> member() {
  using M = typename PointedAccess<P>::member_type;
  return {kMemberName<P>, {}, detail::presence_of_type<M>()};
}
template <auto P>
constexpr Field<PointedAccess<P>> member(Presence presence) {
  // Only the check reads it, and a release build leaves the check out.
  using M [[maybe_unused]] = typename PointedAccess<P>::member_type;
  assert(detail::presence_fits(detail::kIsOptional<M>, presence));
  return {kMemberName<P>, {}, presence};
}

namespace reflect {

template <class F>
using AccessOf = decltype(F::access);

template <class F>
inline constexpr bool kStatesItsMember = requires {
  AccessOf<F>::pointer;
};

// Where the member a field reaches lies in the naming object of R.
template <class R, auto P>
constexpr const void* naming_address_of() {
  return static_cast<const void*>(&(naming_object<R>().*P));
}

template <class R, std::size_t I, class O>
constexpr bool states_member() {
  return naming_address_of<R, AccessOf<O>::pointer>() == static_cast<const void*>(kNamingAddress<R, I>);
}

// The index among the stated fields of the one for member I, or their count.
template <class R, std::size_t I, class... Os>
constexpr std::size_t stated_index() {
  std::size_t index = 0;
  std::size_t found = sizeof...(Os);
  ((found == sizeof...(Os) && states_member<R, I, Os>() ? void(found = index) : void(++index)), ...);
  return found;
}

template <class R, std::size_t I, class... Os>
constexpr auto field_for(const Os&... stated) {
  constexpr std::size_t j = stated_index<R, I, Os...>();
  if constexpr (j == sizeof...(Os)) {
    return Field<BoundAccess<R, I>>{kBoundMemberName<R, I>, {}, detail::presence_of_type<MemberTypeAt<R, I>>()};
  } else {
    const detail::FieldList<Os...> all{{stated}...};
    return field_at<j>(all);
  }
}

template <class R, class O, std::size_t... I>
constexpr std::size_t times_stated(std::index_sequence<I...>) {
  return (std::size_t{0} + ... + std::size_t{states_member<R, I, O>()});
}

template <class R, std::size_t... I, class... Os>
constexpr auto reflected_table(std::string_view name, [[maybe_unused]] std::index_sequence<I...> seq,
                               const Os&... stated) {
  static_assert(((times_stated<R, Os>(seq) == 1) && ...), "a member is stated once");
  using Table = RecordFields<R, decltype(field_for<R, I>(stated...))...>;
  return Table{name, {{field_for<R, I>(stated...)}...}, false, false};
}

}  // namespace reflect

// The table of a plain aggregate: every member a field keyed by its name, in
// declaration order, but those stated here (json::member<&R::m>() with what
// differs from the default) take the stated form at their member's place.
template <class R, class... Os>
constexpr auto record_of(std::string_view name, Os... stated) {
  static_assert(std::is_aggregate_v<R>, "a reflected record is an aggregate");
  static_assert((reflect::kStatesItsMember<Os> && ...), "a stated field names its member: json::member<&R::m>()");
  static_assert(((std::is_same_v<typename Os::record_type, R>)&&...), "a stated field is a member of the record");
  return reflect::reflected_table<R>(name, std::make_index_sequence<reflect::kMemberCount<R>>{}, stated...);
}

// A field of a derived row placed right after the base's field of member P.
template <auto P, class F>
struct Placed {
  static constexpr auto anchor = P;
  F field;
};
template <auto P, class F>
constexpr Placed<P, F> after(F field) {
  return {field};
}

// A base field the derived row leaves out of its forms.
template <auto P>
struct LeftOut {
  static constexpr auto left_out = P;
};
template <auto P>
constexpr LeftOut<P> leaving_out() {
  return {};
}

namespace reflect {

template <class... Fs>
struct FieldPack {
  detail::FieldList<Fs...> fields;
};

template <class... As, class... Bs, std::size_t... I, std::size_t... J>
constexpr FieldPack<As..., Bs...> join_packs(const FieldPack<As...>& a, const FieldPack<Bs...>& b,
                                             std::index_sequence<I...>, std::index_sequence<J...>) {
  return {{{field_at<I>(a.fields)}..., {field_at<J>(b.fields)}...}};
}
template <class... As, class... Bs>
constexpr FieldPack<As..., Bs...> operator+(const FieldPack<As...>& a, const FieldPack<Bs...>& b) {
  return join_packs(a, b, std::index_sequence_for<As...>{}, std::index_sequence_for<Bs...>{});
}

template <class T>
inline constexpr auto kTableOf = json_record(static_cast<const T*>(nullptr));

// Where base field I's member lies in the naming object of the derived R.
template <class R, class Base, std::size_t I>
constexpr const void* base_field_address() {
  const Base& base = naming_object<R>();
  return static_cast<const void*>(&field_at<I>(kTableOf<Base>.fields).access(base));
}

template <class Part>
inline constexpr bool kIsPlaced = requires {
  Part::anchor;
};
template <class Part>
inline constexpr bool kIsLeftOut = requires {
  Part::left_out;
};

// What a part puts right after base field I.
template <class R, class Base, std::size_t I, class Part>
constexpr auto placed_after(const Part& part) {
  if constexpr (kIsPlaced<Part>) {
    if constexpr (naming_address_of<R, Part::anchor>() == base_field_address<R, Base, I>()) {
      return FieldPack<decltype(part.field)>{{{part.field}}};
    } else {
      return FieldPack<>{};
    }
  } else {
    return FieldPack<>{};
  }
}

// What a part puts after the base's fields.
template <class Part>
constexpr auto placed_at_end(const Part& part) {
  if constexpr (kIsPlaced<Part> || kIsLeftOut<Part>) {
    return FieldPack<>{};
  } else {
    return FieldPack<Part>{{{part}}};
  }
}

template <class R, class Base, std::size_t I, class... Parts>
constexpr bool base_field_left_out() {
  return (false || ... || [] {
    if constexpr (kIsLeftOut<Parts>) {
      return naming_address_of<R, Parts::left_out>() == base_field_address<R, Base, I>();
    } else {
      return false;
    }
  }());
}

template <class R, class Base, std::size_t I, class... Parts>
constexpr auto base_slot(const Parts&... parts) {
  const auto& f = field_at<I>(kTableOf<Base>.fields);
  if constexpr (base_field_left_out<R, Base, I, Parts...>()) {
    return (FieldPack<>{} + ... + placed_after<R, Base, I>(parts));
  } else {
    return (FieldPack<std::remove_cvref_t<decltype(f)>>{{{f}}} + ... + placed_after<R, Base, I>(parts));
  }
}

template <class R, class... Fs>
constexpr RecordFields<R, Fs...> table_of_pack(std::string_view name, const FieldPack<Fs...>& pack) {
  return {name, pack.fields, false, false};
}

template <class R, class Base, std::size_t... I, class... Parts>
constexpr auto extended_table(std::string_view name, std::index_sequence<I...>, const Parts&... parts) {
  return table_of_pack<R>(
      name, (FieldPack<>{} + ... + base_slot<R, Base, I>(parts...)) + (FieldPack<>{} + ... + placed_at_end(parts)));
}

}  // namespace reflect

// The table of a row that is its base row plus some fields: the base's
// fields in the base's order, each json::after<&R::m>(field) right after the
// base's field of m, each json::leaving_out<&R::m>() dropped, and the other
// fields given here at the end.
template <class R, class Base, class... Parts>
constexpr auto record_extending(std::string_view name, Parts... parts) {
  static_assert(std::is_base_of_v<Base, R>, "a row extends one of its bases");
  using BaseTable = std::remove_cvref_t<decltype(reflect::kTableOf<Base>)>;
  return reflect::extended_table<R, Base>(name, std::make_index_sequence<BaseTable::kSize>{}, parts...);
}

}  // namespace mq::json
