// Record tables stated once: a field's key is its member's own name.
//
// A plain aggregate's table lists only what differs from the default (a
// presence rule, a default, an alias, a key other than the member's name, a
// reading or writing rule, a member left out); every other member is a field
// keyed by its name, presence by its type, in declaration order:
//
//   struct CashMove {
//     std::int64_t id = 0;
//     double amount = 0;
//     std::optional<std::string> ref;
//     std::string scratch;
//   };
//   constexpr auto json_record(const CashMove*) {
//     return json::record_of<CashMove>("CashMove",
//         json::member<&CashMove::amount>().or_default(1.0),
//         json::member<&CashMove::ref>().keyed("ref_"), json::leaving_out<&CashMove::scratch>());
//   }
//
// A row that is another row plus some fields derives from it, and its table
// composes the base's: the base's fields in their order, a field placed
// after or before one of them (a base field placed so moves there), a base
// field restated at its place or left out, the rest appended:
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
// json::record_extending_members<R, Base> composes the same way over the
// base's members keyed by their names (not over the base's table): a row
// read from SQL whose base is a JSON record with rules of its own, or no
// table at all.
//
// The members are counted by brace initialisation and reached by structured
// bindings; their names come from the compiler's text for the list of the
// members' addresses in an object that is never made, one text per record.
// A struct with a base, or more than 64 members, has no reflected table of
// its own.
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

template <std::size_t>
using AnyMemberAt = AnyMember;

// Whether R takes sizeof...(I) members in braces.
template <class R, std::size_t... I>
constexpr bool takes_members(std::index_sequence<I...>) {
  return requires { R{AnyMemberAt<I>{}...}; };
}

// The count found by halving [Lo, Hi), where R takes Lo members and refuses
// Hi: a few probes per record, where one per member made as many templates.
template <class R, std::size_t Lo, std::size_t Hi>
constexpr std::size_t count_members() {
  if constexpr (Hi - Lo <= 1) {
    return Lo;
  } else if constexpr (takes_members<R>(std::make_index_sequence<(Lo + Hi) / 2>{})) {
    return count_members<R, (Lo + Hi) / 2, Hi>();
  } else {
    return count_members<R, Lo, (Lo + Hi) / 2>();
  }
}

// Up to 127, so that a record beyond the bound of 64 is told so.
template <class R>
inline constexpr std::size_t kMemberCount = count_members<R, 0, 128>();

// An object whose members' addresses are taken at compile time and whose
// members' offsets are read at run time; it is never made (a union member
// never active), so every aggregate has one, with or without linkage.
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

// The addresses of a naming object's members, listed once per record: every
// field of its table takes its member's type and place from the one list.
template <std::size_t I, class T>
struct AddressSlot {
  const T* address;
};
template <class Seq, class... T>
struct AddressListOf;
template <std::size_t... I, class... T>
struct AddressListOf<std::index_sequence<I...>, T...> : AddressSlot<I, T>... {};
template <class... T>
using AddressList = AddressListOf<std::index_sequence_for<T...>, T...>;

template <std::size_t I, class T>
constexpr const T* address_at(const AddressSlot<I, T>& slot) {
  return slot.address;
}
template <std::size_t I, class T>
std::type_identity<T> type_at(const AddressSlot<I, T>&);

struct ListAddresses {
  // The list's type is named in the body: g++ 12 cannot mangle it as a
  // return type.
  template <class... T>
  constexpr auto operator()(T&... members) const {
    return AddressList<std::remove_cv_t<T>...>{{&members}...};
  }
};

template <class R>
inline constexpr auto kNamingAddresses = with_members(naming_object<R>(), ListAddresses{});

template <class R, std::size_t I>
using MemberTypeAt = typename decltype(type_at<I>(kNamingAddresses<R>))::type;

// The members of base B within R's naming object, for the rows derived from B.
template <class R, class B>
inline constexpr auto kBaseAddresses = with_members(static_cast<const B&>(naming_object<R>()), ListAddresses{});

template <class T>
struct MemberPointerParts;
template <class R, class M>
struct MemberPointerParts<M R::*> {
  using record = R;
  using member = M;
};

template <auto P>
consteval std::string_view pretty_text_of() {
  return __PRETTY_FUNCTION__;
}

template <std::size_t L>
struct NameText {
  std::array<char, L + 1> chars{};
  constexpr std::string_view view() const { return {chars.data(), L}; }
};

// Where a name lies in the compiler's text, and where it is kept.
struct NameSpan {
  std::size_t in_text = 0;
  std::size_t kept_at = 0;
  std::size_t size = 0;
};

// A member pointer's text ends "P = &ns::S::name]" (clang) or
// "P = &ns::S::name; ...]" (g++): the name follows the last ':'.
consteval NameSpan pointed_name_span(std::string_view text) {
  std::size_t end = text.find("P = ");
  while (text[end] != ';' && text[end] != ']') ++end;
  std::size_t start = end;
  while (text[start - 1] != ':') --start;
  return {start, 0, end - start};
}

// The compiler's text is made once per argument, in a variable: a call per
// character read would make it again each time.
template <auto P>
inline constexpr std::string_view kPointedText = pretty_text_of<P>();
template <auto P>
inline constexpr NameSpan kPointedSpan = pointed_name_span(kPointedText<P>);

template <auto P>
consteval NameText<kPointedSpan<P>.size> pointed_name() {
  NameText<kPointedSpan<P>.size> out{};
  for (std::size_t i = 0; i < kPointedSpan<P>.size; ++i) out.chars[i] = kPointedText<P>[kPointedSpan<P>.in_text + i];
  return out;
}
template <auto P>
inline constexpr auto kPointedName = pointed_name<P>();

// The text of a record's address list names each member after the naming
// object's "value.": ".value.name}" under clang, "::value.ns::S::name))"
// under g++ (the name after the last ':').
template <std::size_t N>
struct NameSpans {
  std::array<NameSpan, N> at{};
  std::size_t total = 0;
};
template <std::size_t N>
consteval NameSpans<N> member_name_spans(std::string_view text) {
#if defined(__clang__)
  constexpr std::string_view marker = ".value.";
  constexpr char close = '}';
#else
  constexpr std::string_view marker = "::value.";
  constexpr char close = ')';
#endif
  NameSpans<N> out;
  std::size_t pos = text.find("P = ");
  for (std::size_t k = 0; k < N; ++k) {
    pos = text.find(marker, pos) + marker.size();
    std::size_t end = pos;
    while (text[end] != close) ++end;
    std::size_t start = end;
    while (start > pos && text[start - 1] != ':') --start;
    out.at[k] = {start, out.total, end - start};
    out.total += end - start;
    pos = end;
  }
  return out;
}

template <class R>
inline constexpr std::string_view kAddressListText = pretty_text_of<kNamingAddresses<R>>();
template <class R>
inline constexpr auto kNameSpans = member_name_spans<kMemberCount<R>>(kAddressListText<R>);

// A record's member names back to back, in a variable of their own, so the
// keys outlive the compiler's text.
template <class R>
consteval NameText<kNameSpans<R>.total> member_names() {
  NameText<kNameSpans<R>.total> out{};
  for (const NameSpan& span : kNameSpans<R>.at) {
    for (std::size_t i = 0; i < span.size; ++i) out.chars[span.kept_at + i] = kAddressListText<R>[span.in_text + i];
  }
  return out;
}
template <class R>
inline constexpr auto kMemberNames = member_names<R>();

}  // namespace reflect

// The key of the member P points to (&S::m), and of member I of record R.
template <auto P>
inline constexpr std::string_view kMemberName = reflect::kPointedName<P>.view();
template <class R, std::size_t I>
inline constexpr std::string_view kBoundMemberName =
    reflect::kMemberNames<R>.view().substr(reflect::kNameSpans<R>.at[I].kept_at, reflect::kNameSpans<R>.at[I].size);

// Member I of a reflected record, at its member's offset in the naming
// object: one subtraction, where picking it from all the bound members made
// a function of their size for every field.
template <class R, std::size_t I>
struct BoundAccess {
  using record_type = R;
  using member_type = reflect::MemberTypeAt<R, I>;
  static std::ptrdiff_t offset() {
    return reinterpret_cast<const char*>(reflect::address_at<I>(reflect::kNamingAddresses<R>)) -
           reinterpret_cast<const char*>(&reflect::naming_object<R>());
  }
  member_type& operator()(R& record) const {
    return *reinterpret_cast<member_type*>(reinterpret_cast<char*>(&record) + offset());
  }
  const member_type& operator()(const R& record) const {
    return *reinterpret_cast<const member_type*>(reinterpret_cast<const char*>(&record) + offset());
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

// A field of a derived row placed right after (or before) the base's field
// of member P; a base member's field placed so moves there.
template <auto P, class F>
struct Placed {
  static constexpr auto anchor = P;
  static constexpr bool kBefore = false;
  F field;
};
template <auto P, class F>
struct PlacedBefore {
  static constexpr auto anchor = P;
  static constexpr bool kBefore = true;
  F field;
};
template <auto P, class F>
constexpr Placed<P, F> after(F field) {
  return {field};
}
template <auto P, class F>
constexpr PlacedBefore<P, F> before(F field) {
  return {field};
}

// A member, or a base's field, left out of the record's forms.
template <auto P>
struct LeftOut {
  static constexpr auto left_out = P;
};
template <auto P>
constexpr LeftOut<P> leaving_out() {
  return {};
}

namespace reflect {

template <class R, auto P>
constexpr const void* naming_address_of() {
  return static_cast<const void*>(&(naming_object<R>().*P));
}

// Where the member a field reaches lies in R's naming object (R, or a row
// derived from the field's record).
template <class R, class A>
struct AccessAddress;
template <class R, auto P>
struct AccessAddress<R, PointedAccess<P>> {
  static constexpr const void* of(const PointedAccess<P>&) { return naming_address_of<R, P>(); }
};
template <class R, class B, std::size_t I>
struct AccessAddress<R, BoundAccess<B, I>> {
  static constexpr const void* of(const BoundAccess<B, I>&) {
    if constexpr (std::is_same_v<R, B>) {
      return address_at<I>(kNamingAddresses<R>);
    } else {
      return address_at<I>(kBaseAddresses<R, B>);
    }
  }
};
template <class R, class B, class M>
struct AccessAddress<R, MemberAccess<B, M>> {
  static constexpr const void* of(const MemberAccess<B, M>& access) {
    return static_cast<const void*>(&(naming_object<R>().*access.member));
  }
};
template <class R, class F>
constexpr const void* field_address(const F& f) {
  return AccessAddress<R, decltype(f.access)>::of(f.access);
}

enum class PartKind { Stated, After, Before, LeftOut };

template <class Part>
constexpr PartKind part_kind() {
  if constexpr (requires { Part::left_out; }) {
    return PartKind::LeftOut;
  } else if constexpr (requires { Part::anchor; }) {
    return Part::kBefore ? PartKind::Before : PartKind::After;
  } else {
    return PartKind::Stated;
  }
}

struct PartPlace {
  PartKind kind = PartKind::Stated;
  const void* anchor = nullptr;  // the base member it stands by or leaves out
  const void* member = nullptr;  // the member its field reaches
};

template <class R, class Part>
constexpr PartPlace part_place() {
  constexpr PartKind kind = part_kind<Part>();
  if constexpr (kind == PartKind::LeftOut) {
    return {kind, naming_address_of<R, Part::left_out>(), naming_address_of<R, Part::left_out>()};
  } else if constexpr (kind == PartKind::Stated) {
    static_assert(requires { decltype(std::declval<Part>().access)::pointer; },
                  "a stated field names its member: json::member<&R::m>()");
    return {kind, nullptr, naming_address_of<R, decltype(std::declval<Part>().access)::pointer>()};
  } else {
    using F = decltype(std::declval<Part>().field);
    static_assert(requires { decltype(std::declval<F>().access)::pointer; },
                  "a placed field names its member: json::member<&R::m>()");
    return {kind, naming_address_of<R, Part::anchor>(), naming_address_of<R, decltype(std::declval<F>().access)::pointer>()};
  }
}

// One field of the composed table: base field `index`, or part `index`.
struct PlanEntry {
  bool from_part = false;
  std::size_t index = 0;
};

// What is wrong with a composition, if anything.
enum class PlanFault { None, UnknownAnchor, StatedTwice, MemberOutsideRecord };

template <std::size_t N, std::size_t P>
struct Plan {
  std::array<PlanEntry, N + P> at{};
  std::size_t size = 0;
  PlanFault fault = PlanFault::None;
};

// The composed order: for each base field, the parts placed before it, the
// field (or the part restating it) unless left out or moved, the parts
// placed after it; then the stated parts that are no base member.
template <std::size_t N, std::size_t P>
constexpr Plan<N, P> plan_of(const std::array<const void*, N>& base, const std::array<PartPlace, P>& parts,
                             bool appends) {
  Plan<N, P> plan;
  const auto push = [&](bool from_part, std::size_t index) { plan.at[plan.size++] = {from_part, index}; };
  const auto in_base = [&](const void* address) {
    for (const void* b : base) {
      if (b == address) return true;
    }
    return false;
  };
  for (std::size_t k = 0; k < P; ++k) {
    if (parts[k].kind != PartKind::Stated && !in_base(parts[k].anchor)) plan.fault = PlanFault::UnknownAnchor;
    if (parts[k].kind == PartKind::Stated && !appends && !in_base(parts[k].member)) {
      plan.fault = PlanFault::MemberOutsideRecord;
    }
    for (std::size_t j = 0; j < k; ++j) {
      if (parts[j].member == parts[k].member) plan.fault = PlanFault::StatedTwice;
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t k = 0; k < P; ++k) {
      if (parts[k].kind == PartKind::Before && parts[k].anchor == base[i]) push(true, k);
    }
    bool kept = true;
    std::size_t restated = P;
    for (std::size_t k = 0; k < P; ++k) {
      if (parts[k].member != base[i]) continue;
      if (parts[k].kind == PartKind::Stated) {
        restated = k;
      } else {
        kept = false;
      }
    }
    if (kept) push(restated != P, restated != P ? restated : i);
    for (std::size_t k = 0; k < P; ++k) {
      if (parts[k].kind == PartKind::After && parts[k].anchor == base[i]) push(true, k);
    }
  }
  for (std::size_t k = 0; k < P; ++k) {
    if (parts[k].kind == PartKind::Stated && !in_base(parts[k].member)) push(true, k);
  }
  return plan;
}

// The base a table composes over: the members of the record itself (B = R)
// or of a base row, each keyed by its name; or a base row's table.
template <class R, class B>
struct MembersOf {
  static constexpr std::size_t kSize = kMemberCount<B>;
  static constexpr bool kAppends = !std::is_same_v<R, B>;
  template <std::size_t I>
  static constexpr auto field() {
    return Field<BoundAccess<B, I>>{kBoundMemberName<B, I>, {}, detail::presence_of_type<MemberTypeAt<B, I>>()};
  }
  template <std::size_t... I>
  static constexpr std::array<const void*, kSize> addresses(std::index_sequence<I...>) {
    return {AccessAddress<R, BoundAccess<B, I>>::of({})...};
  }
};

template <class T>
inline constexpr auto kTableOf = json_record(static_cast<const T*>(nullptr));

template <class R, class B>
struct BaseTable {
  using Table = std::remove_cvref_t<decltype(kTableOf<B>)>;
  static constexpr std::size_t kSize = Table::kSize;
  static constexpr bool kAppends = true;
  template <std::size_t I>
  static constexpr auto field() {
    return field_at<I>(kTableOf<B>.fields);
  }
  template <std::size_t... I>
  static constexpr std::array<const void*, kSize> addresses(std::index_sequence<I...>) {
    return {field_address<R>(field_at<I>(kTableOf<B>.fields))...};
  }
};

template <class R, class Base, class... Parts>
constexpr Plan<Base::kSize, sizeof...(Parts)> composed_plan() {
  return plan_of<Base::kSize, sizeof...(Parts)>(Base::addresses(std::make_index_sequence<Base::kSize>{}),
                                                {part_place<R, Parts>()...}, Base::kAppends);
}
template <class R, class Base, class... Parts>
inline constexpr auto kPlan = composed_plan<R, Base, Parts...>();

template <class R, class Base, class... Parts>
struct Composer {
  using List = detail::FieldList<Parts...>;
  static constexpr auto kThePlan = kPlan<R, Base, Parts...>;

  template <std::size_t J>
  static constexpr auto planned_field(const List& parts) {
    constexpr PlanEntry e = kThePlan.at[J];
    if constexpr (!e.from_part) {
      return Base::template field<e.index>();
    } else if constexpr (part_kind<std::remove_cvref_t<decltype(field_at<e.index>(parts))>>() == PartKind::Stated) {
      return field_at<e.index>(parts);
    } else {
      return field_at<e.index>(parts).field;
    }
  }

  template <std::size_t... J>
  static constexpr auto table(std::string_view name, const List& parts, std::index_sequence<J...>) {
    using Table = RecordFields<R, decltype(planned_field<J>(parts))...>;
    return Table{name, {{planned_field<J>(parts)}...}, false, false};
  }
};

template <class R, class Base, class... Parts>
constexpr auto composed_table(std::string_view name, const Parts&... parts) {
  constexpr auto plan = kPlan<R, Base, Parts...>;
  static_assert(plan.fault != PlanFault::UnknownAnchor, "a field is placed by, or leaves out, a member of the base");
  static_assert(plan.fault != PlanFault::StatedTwice, "a member is stated once");
  static_assert(plan.fault != PlanFault::MemberOutsideRecord, "a stated field is a member of the record");
  const detail::FieldList<Parts...> list{{parts}...};
  return Composer<R, Base, Parts...>::table(name, list, std::make_index_sequence<plan.size>{});
}

}  // namespace reflect

// The table of a plain aggregate: every member a field keyed by its name, in
// declaration order, but those stated here (json::member<&R::m>() with what
// differs from the default) take the stated form at their member's place,
// and those named by json::leaving_out<&R::m>() are left out.
template <class R, class... Parts>
constexpr auto record_of(std::string_view name, Parts... parts) {
  static_assert(std::is_aggregate_v<R>, "a reflected record is an aggregate");
  return reflect::composed_table<R, reflect::MembersOf<R, R>>(name, parts...);
}

// The table of a row that is its base row plus some fields: the base's
// fields in the base's order, each json::after<&R::m>(field) right after
// the base's field of m (json::before<&R::m>(field) right before it), a
// base member's field stated plainly in its place, each
// json::leaving_out<&R::m>() dropped, and the other fields given here at the end.
template <class R, class Base, class... Parts>
constexpr auto record_extending(std::string_view name, Parts... parts) {
  static_assert(std::is_base_of_v<Base, R>, "a row extends one of its bases");
  return reflect::composed_table<R, reflect::BaseTable<R, Base>>(name, parts...);
}

// The same composition over the base's members, each keyed by its name with
// presence by its type, as record_of would list them: a row read from SQL
// whose base is a JSON record with rules of its own, or no record at all.
template <class R, class Base, class... Parts>
constexpr auto record_extending_members(std::string_view name, Parts... parts) {
  static_assert(std::is_base_of_v<Base, R>, "a row extends one of its bases");
  static_assert(std::is_aggregate_v<Base>, "a reflected record is an aggregate");
  return reflect::composed_table<R, reflect::MembersOf<R, Base>>(name, parts...);
}

}  // namespace mq::json
