#pragma once
// How the service database reads object references in any of their forms.

#include <string>

#include <Poco/Dynamic/Var.h>
#include <Poco/UUID.h>

namespace Nubo {
namespace DBData {

/// The UUID of the object a reference names. A text that is a UUID is taken
/// as the stored form of a reference; anything else goes through
/// `Attribute::convertToObjectRef` (whose exceptions pass through) and the
/// element segment of the resulting path.
Poco::UUID referencedUUID(const Poco::Dynamic::Var& reference);

/// The stored form of a reference: the canonical UUID text of the object.
std::string storedReference(const Poco::Dynamic::Var& reference);

}  // namespace DBData
}  // namespace Nubo
