/*
 * Turns a reply's return code into the matching error class of the key-management service, per
 * method. errorFor builds the error for each of the eight codes declared in TypeIdAccess and
 * returns an empty pointer for any other code. GetCertificate, GetData and GetKey accept all eight
 * codes. GetMetaData and IsTypeIdReady accept only the codes in their allow-lists, checked by
 * lookup. An empty pointer means the code is none of that method's errors.
 */
#include "lokk/interfaces/typeidaccess/TypeIdAccess.h"

#include <initializer_list>

namespace lokk {
namespace interfaces {
namespace typeidaccess {

namespace {

using T = TypeIdAccess;

// The payload is passed on, but the error constructors ignore it. For example, code 23 yields
// LOKK_ERROR_BUSY, and code 2 falls to the default and yields an empty pointer.
std::exception_ptr errorFor(std::uint8_t code, const std::vector<std::uint8_t>& payload) {
    switch (code) {
        case T::LOKK_ERROR_GENERAL::code:
            return std::make_exception_ptr(T::LOKK_ERROR_GENERAL(payload));
        case T::LOKK_ERROR_INVALID_TYPEID::code:
            return std::make_exception_ptr(T::LOKK_ERROR_INVALID_TYPEID(payload));
        case T::LOKK_ERROR_TYPEID_NOT_SUPPORTED::code:
            return std::make_exception_ptr(T::LOKK_ERROR_TYPEID_NOT_SUPPORTED(payload));
        case T::LOKK_ERROR_CORRUPTED_KEY_DATA::code:
            return std::make_exception_ptr(T::LOKK_ERROR_CORRUPTED_KEY_DATA(payload));
        case T::LOKK_ERROR_BUSY::code:
            return std::make_exception_ptr(T::LOKK_ERROR_BUSY(payload));
        case T::LOKK_ERROR_UNEXPECTED_GENUS::code:
            return std::make_exception_ptr(T::LOKK_ERROR_UNEXPECTED_GENUS(payload));
        case T::LOKK_ERROR_CRYPTO_E_BUSY::code:
            return std::make_exception_ptr(T::LOKK_ERROR_CRYPTO_E_BUSY(payload));
        case T::LOKK_ERROR_CRYPTO_E_QUEUE_FULL::code:
            return std::make_exception_ptr(T::LOKK_ERROR_CRYPTO_E_QUEUE_FULL(payload));
        default:
            return nullptr;
    }
}

/// The error of `code` if it is one of `allowed`, else an empty pointer.
std::exception_ptr lookup(std::uint8_t code, const std::vector<std::uint8_t>& payload,
                          std::initializer_list<std::uint8_t> allowed) {
    // A linear scan of the allow-list. For example, GetMetaData with code 22 finds no match in its
    // three codes and returns empty, although errorFor knows code 22.
    for (std::uint8_t c : allowed) {
        if (c == code) {
            return errorFor(code, payload);
        }
    }
    return nullptr;
}

// Applies no filter, so every code that errorFor knows is accepted.
std::exception_ptr lookupAllErrors(std::uint8_t code, const std::vector<std::uint8_t>& payload) {
    return errorFor(code, payload);
}

}  // namespace

std::exception_ptr TypeIdAccess::GetCertificate::GetApplicationErrorExceptionPtr(
    std::uint8_t code, const std::vector<std::uint8_t>& payload) {
    return lookupAllErrors(code, payload);
}

std::exception_ptr TypeIdAccess::GetData::GetApplicationErrorExceptionPtr(std::uint8_t code,
                                                                          const std::vector<std::uint8_t>& payload) {
    return lookupAllErrors(code, payload);
}

std::exception_ptr TypeIdAccess::GetKey::GetApplicationErrorExceptionPtr(std::uint8_t code,
                                                                         const std::vector<std::uint8_t>& payload) {
    return lookupAllErrors(code, payload);
}

std::exception_ptr TypeIdAccess::GetMetaData::GetApplicationErrorExceptionPtr(
    std::uint8_t code, const std::vector<std::uint8_t>& payload) {
    // Only GENERAL, INVALID_TYPEID and BUSY are accepted; all other codes give an empty pointer.
    return lookup(code, payload,
                  {LOKK_ERROR_GENERAL::code, LOKK_ERROR_INVALID_TYPEID::code, LOKK_ERROR_BUSY::code});
}

std::exception_ptr TypeIdAccess::IsTypeIdReady::GetApplicationErrorExceptionPtr(
    std::uint8_t code, const std::vector<std::uint8_t>& payload) {
    // This is GetMetaData's list plus CORRUPTED_KEY_DATA.
    return lookup(code, payload,
                  {LOKK_ERROR_GENERAL::code, LOKK_ERROR_INVALID_TYPEID::code, LOKK_ERROR_CORRUPTED_KEY_DATA::code,
                   LOKK_ERROR_BUSY::code});
}

}  // namespace typeidaccess
}  // namespace interfaces
}  // namespace lokk
