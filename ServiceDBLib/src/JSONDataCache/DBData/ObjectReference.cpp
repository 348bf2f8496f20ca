/*
 * Resolves an object reference of any form to the UUID of the referenced object, and renders that
 * UUID as the reference's stored text.
 */
#include "JSONDataCache/DBData/ObjectReference.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include "JSONDataCache/DBData/Attribute.h"
#include "Nubo/Command/UrlPath.h"

namespace Nubo {
namespace DBData {

Poco::UUID referencedUUID(const Poco::Dynamic::Var& reference) {
    // Only a value holding exactly std::string is tried as a bare UUID; any other type goes
    // straight to conversion.
    if (reference.type() == typeid(std::string)) {
        const std::string& text = reference.extract<std::string>();
        Poco::UUID bare;
        if (text.size() == 36 && bare.tryParse(text)) return bare;
    }
    Poco::Dynamic::Var converted = reference;
    Attribute::convertToObjectRef(converted);
    if (converted.isEmpty()) throw Poco::InvalidAccessException("Can not extract empty value.");
    // convertToObjectRef accepts only element paths, so the segment parses.
    return Poco::UUID(Nubo::Command::UrlPath(converted.extract<Poco::URI>()).getElement());
}

// A bare UUID and an element path naming the same object give the same text.
std::string storedReference(const Poco::Dynamic::Var& reference) { return referencedUUID(reference).toString(); }

}  // namespace DBData
}  // namespace Nubo
