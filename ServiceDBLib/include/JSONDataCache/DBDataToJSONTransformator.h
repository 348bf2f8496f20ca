#pragma once
// The JSON bodies of the service database: the service list of the root,
// the description or resource list of one service, and objects with their
// attribute values.

#include <string>
#include <vector>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include "JSONDataCache/DBData/Service.h"
#include "JSONDataCache/DBData/XObject.h"

namespace Nubo {

/// True for "id", "uri" and "name", the attributes every object carries.
bool isXObjAttribute(const std::string& name);

namespace JSONDataCache {

/// Stateless. Objects are read as the query selection hands them out: object
/// references already expanded to `Poco::SharedPtr<DBData::XObject>`. The
/// expansion depth given with an object: at 0 or more every attribute is
/// written, below 0 only "id", "name" and "uri"; a referenced object is
/// written one level down.
class DBDataToJSONTransformator {
public:
    DBDataToJSONTransformator() = delete;

    /// {"status":"ok","data":[...]} with one object per service.
    /// `Poco::NullPointerException` for an empty answer object.
    static bool transformServicesToJSONObject(const std::vector<Poco::SharedPtr<DBData::Service>>& services,
                                              const Poco::SharedPtr<Poco::JSON::Object>& answer,
                                              const std::string& base);
    /// The description form ("service" and an empty "data") or the resource
    /// list ("data") of one service, with "status" and "timestamp".
    static bool transformToServiceQueryAnswer(const DBData::Service& service,
                                              const Poco::SharedPtr<Poco::JSON::Object>& answer, bool description,
                                              const std::string& base);
    /// False (and an empty array) when one object cannot be written.
    static bool transformXObjectsToJSONArray(const std::vector<Poco::SharedPtr<DBData::XObject>>& objects,
                                             Poco::JSON::Array& array, int depth);
    /// False for an object without values. `Poco::BugcheckException` when
    /// its "id" value differs from its UUID.
    static bool transformXObjectToJSONObject(const DBData::XObject& object, Poco::JSON::Object& target, int depth);
    /// Whether the attribute is written, and its JSON value in `output`.
    static bool handleAttributeValue(DBData::AttributeType type, const std::string& name, bool isArray,
                                     const Poco::Dynamic::Var& stored, int depth, Poco::Dynamic::Var& output);
};

}  // namespace JSONDataCache
}  // namespace Nubo
