#pragma once
// Turns database values and objects into the typed data objects of the NuBo
// data model.

#include <memory>

#include <Poco/Dynamic/Var.h>

#include "JSONDataCache/DBData/AttributeValue.h"
#include "JSONDataCache/DBData/XObject.h"
#include "Nubo/Data/AttributeValueObject.h"

namespace Nubo {
namespace DBData {

/// Stateless. Object references are read in every form the database holds
/// them: element paths, URIs, JSON objects with "uri", database objects and
/// the bare UUID text the store keeps (which gives a reference carrying only
/// the UUID, id -1 and no name or URI).
class NuboDataConverter {
public:
    /// A typed attribute for `value` owned by `ownerId`: "id" and "uri"
    /// strings become UUID and URI values. Null for a value without
    /// attribute, an empty value, an unknown type or a single value that
    /// does not convert; a failing array element throws.
    static std::unique_ptr<Nubo::Data::AttributeBase> createAttribute(long ownerId, const AttributeValue& value);
    template <class V>
    static std::unique_ptr<Nubo::Data::AttributeBase> createAttribute(long ownerId, const AttributeValue& value);

    /// The object with all its non-empty values. `Poco::DataException` for a
    /// value that does not convert ("Failed to convert XObject attribute
    /// <name>") and when the "uri" path does not hold the UUID.
    static Nubo::Data::GenericXObject createXObjectGeneric(const XObject& object);

    /// The object a stored reference names. `Poco::InvalidArgumentException`
    /// for an empty reference; conversion errors pass through.
    template <class O>
    static O extractValue(const Poco::Dynamic::Var& reference);
};

template <>
Nubo::Data::GenericXObject NuboDataConverter::extractValue<Nubo::Data::GenericXObject>(
    const Poco::Dynamic::Var& reference);

}  // namespace DBData
}  // namespace Nubo
