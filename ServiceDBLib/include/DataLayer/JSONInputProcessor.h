#pragma once
// Checks a JSON object against an object's attributes, converts its values,
// skips those that change nothing and hands the changed ones on.

#include <map>
#include <string>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include "JSONDataCache/DBData/AttributeValue.h"
#include "JSONDataCache/DBData/XObject.h"
#include "Mapping/OperationResult.h"

namespace Nubo {
namespace DataLayer {

/// Changed values by attribute name: the object's own attribute value
/// objects, already holding their new values.
using JSONExtractionMap_t = std::map<std::string, Poco::SharedPtr<DBData::AttributeValue>>;

namespace JSONProcessingContext {
enum Enum {
    InputUserToMapper = 0,  ///< a client's update of an existing object
    InputUserToDB = 1,      ///< a client's creation
    InputIPC = 2,           ///< the application's own data
    InputMapperCache = 3,   ///< the check phase of a POST
};
}  // namespace JSONProcessingContext

struct JSONProcessingData {
    Poco::SharedPtr<JSONExtractionMap_t> extractionMap;
    const Poco::JSON::Object* json = nullptr;
};

/// Runs on the worker thread. Only the application's data (`InputIPC`) may
/// empty a value with null, append single values to arrays and name other
/// objects by their database id.
class JSONInputProcessor {
public:
    virtual Mapping::OperationResult::Enum processAttributeValues(JSONProcessingContext::Enum context,
                                                                  const std::string& service,
                                                                  const std::string& resource,
                                                                  DBData::XObject& object,
                                                                  Poco::SharedPtr<JSONExtractionMap_t> values) = 0;
    virtual Mapping::OperationResult::Enum processAttributeValues(JSONProcessingContext::Enum context,
                                                                  const std::string& service,
                                                                  const std::string& resource,
                                                                  DBData::XObject& object,
                                                                  JSONProcessingData& data) = 0;
    virtual ~JSONInputProcessor() = default;
    virtual Poco::SharedPtr<DBData::XObject> resolveObjectReferenceByDbId(const long& dbId) = 0;

    /// 0 when the input is refused (the first refusal ends the walk; values
    /// changed before it keep their new values), 4 when nothing would change,
    /// else what `processAttributeValues` returned.
    Mapping::OperationResult::Enum processJSONValues(JSONProcessingContext::Enum context, const std::string& service,
                                                     const std::string& resource, DBData::XObject& object,
                                                     JSONProcessingData& data);
    Mapping::OperationResult::Enum processJSONValues(JSONProcessingContext::Enum context, const std::string& service,
                                                     const std::string& resource, DBData::XObject& object,
                                                     const Poco::JSON::Object* json);
    /// A 64-bit signed integer becomes the object of that database id (false
    /// when there is none); any other value stays and gives true.
    bool resolveObjectRef(Poco::Dynamic::Var& value);
};

}  // namespace DataLayer
}  // namespace Nubo
