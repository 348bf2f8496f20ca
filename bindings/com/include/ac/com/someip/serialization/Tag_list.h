#pragma once
// Member lists of generated data types and the tag lists built from them.
//
// A generated type derives from Tlv_struct<Self> and describes its members
// once, in member order, with their tags:
//
//   template <class Self> static auto members(Self& s) {
//       return std::make_tuple(tlv(s.elementId, 0x2000), tlv(s.challenge, 0x7001));
//   }
//
// Size, write, read, JSON trace and equality all walk that one list.
// Threading: the tag list of a type is built once under the thread-safe
// initialisation of function-local statics and only read afterwards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ac/com/someip/serialization/Structure_tag.h"

namespace ac {
namespace com {
namespace someip {
namespace serialization {

/// [first, last) over a type's tags, two bytes per tag, high byte first.
struct Tag_list {
    const std::uint8_t* first = nullptr;
    const std::uint8_t* last = nullptr;

    bool empty() const noexcept { return first == last; }
    /// True when some tag of the list has `data_id`.
    bool contains_data_id(std::uint16_t data_id) const noexcept;
};

/// Walks a tag list: get() returns the next tag and advances.
class Tagger {
public:
    explicit Tagger(Tag_list tags) noexcept : next_(tags.first) {}
    /// Precondition: tags left. A type's member list and tag list are built
    /// from the same description, so a visit never asks for more.
    Structure_tag get() noexcept {
        const auto raw = static_cast<std::uint16_t>((next_[0] << 8) | next_[1]);
        next_ += 2;
        return Structure_tag(raw);
    }

private:
    const std::uint8_t* next_;
};

/// One entry of a member list: the member and its tag.
template <class Optional>
struct Tlv_member {
    Optional& value;
    std::uint16_t tag;
};

template <class Optional>
Tlv_member<Optional> tlv(Optional& value, std::uint16_t tag) noexcept {
    return Tlv_member<Optional>{value, tag};
}

/// Marks generated TLV structs (see is_tlv_struct).
struct Tlv_struct_marker {};

template <class T>
struct is_tlv_struct : std::is_base_of<Tlv_struct_marker, T> {};

/// Base of every generated TLV struct `Self`.
template <class Self>
class Tlv_struct : public Tlv_struct_marker {
public:
    /// The tags of Self's members in member order.
    static Tag_list get_tlv_tags() {
        static const auto tags = build_tags();
        return Tag_list{tags.data(), tags.data() + tags.size()};
    }

    /// Calls `visitor(member, tag)` for each member in member order, the
    /// tag taken from the tag list.
    template <class Visitor>
    void visit(Visitor& visitor) {
        visit_members(self(), visitor);
    }
    template <class Visitor>
    void visit(Visitor& visitor) const {
        visit_members(self(), visitor);
    }

    friend bool operator==(const Self& a, const Self& b) {
        return equal(Self::members(a), Self::members(b), std::make_index_sequence<member_count()>{});
    }
    friend bool operator!=(const Self& a, const Self& b) { return !(a == b); }

private:
    template <class S = Self>
    static constexpr std::size_t member_count() {
        return std::tuple_size<decltype(S::members(std::declval<S&>()))>::value;
    }

    Self& self() noexcept { return static_cast<Self&>(*this); }
    const Self& self() const noexcept { return static_cast<const Self&>(*this); }

    static auto build_tags() {
        std::array<std::uint8_t, 2 * member_count()> bytes{};
        Self probe{};
        std::size_t i = 0;
        std::apply(
            [&](auto&&... member) {
                ((bytes[i++] = static_cast<std::uint8_t>(member.tag >> 8),
                  bytes[i++] = static_cast<std::uint8_t>(member.tag & 0xFFu)),
                 ...);
            },
            Self::members(probe));
        return bytes;
    }

    template <class S, class Visitor>
    static void visit_members(S& s, Visitor& visitor) {
        Tagger tagger(get_tlv_tags());
        std::apply([&](auto&&... member) { (visitor(member.value, tagger.get()), ...); }, Self::members(s));
    }

    template <class A, class B, std::size_t... I>
    static bool equal(const A& a, const B& b, std::index_sequence<I...>) {
        return ((std::get<I>(a).value == std::get<I>(b).value) && ...);
    }
};

/// Marks record types read by fixed rules (see Fixed_rules_struct).
struct Fixed_rules_marker {};

/// Base of generated TLV structs `Self` whose decoders were generated for one
/// constant setting: their members are read with kDefaultProperties whatever
/// settings the caller passes, and a byte vector among them is bounded like
/// an array, by an end position checked against the payload.
template <class Self>
class Fixed_rules_struct : public Tlv_struct<Self>, public Fixed_rules_marker {};

template <class T>
struct has_fixed_rules : std::is_base_of<Fixed_rules_marker, T> {};

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
