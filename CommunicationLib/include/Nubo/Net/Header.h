/*
 * Gathers the names of the cross-origin header fields as shared string constants, so that every
 * place that reads or writes one of these fields spells its name the same way.
 */
#pragma once
// Names of the cross-origin header fields.

#include <string>

namespace Nubo {
namespace Net {

struct Header {
    static const std::string FIELD_REQUEST_ORIGIN;
    static const std::string FIELD_REQUEST_METHOD;
    static const std::string FIELD_REQUEST_HEADER;
    static const std::string FIELD_RESPONSE_ALLOW_ORIGIN;
    static const std::string FIELD_RESPONSE_ALLOW_METHODS;
    static const std::string FIELD_RESPONSE_ALLOW_HEADERS;
    static const std::string FIELD_RESPONSE_EXPOSE_HEADERS;
    static const std::string FIELD_RESPONSE_ALLOW_CREDETIALS;
};

}  // namespace Net
}  // namespace Nubo
