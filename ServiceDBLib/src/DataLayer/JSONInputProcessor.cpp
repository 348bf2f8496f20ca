/*
 * Applies a JSON object of attribute changes to a database XObject. Members are visited in sorted
 * name order; each must name an attribute the object already has. Any refusal ends the call with
 * `ErrorOnUpdate`, and by then earlier attributes may already have been changed in place. Changed
 * values are gathered in an extraction map that, together with the context, goes to
 * `processAttributeValues`; with no change the result is `ObjectUnchanged`. Only the IPC input
 * context lets null clear a value, lets a scalar append to an array attribute, and resolves
 * integer object references through `resolveObjectReferenceByDbId`.
 */
#include "DataLayer/JSONInputProcessor.h"

#include <algorithm>

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>

#include "JSONDataCache/DBData/DBLog.h"
#include "JSONDataCache/DBData/Element.h"
#include "Nubo/Util/JSONTools.h"

namespace Nubo {
namespace DataLayer {

using DBData::AttributeValue;
using Mapping::OperationResult::Enum;
using Poco::Dynamic::Var;

namespace {

const char* const SOURCE = "processJSONValues";

// The context appears in log text as its integer value.
std::string number(JSONProcessingContext::Enum context) { return std::to_string(static_cast<int>(context)); }

/// "processJSONValues: (<context><before><name> (<element><closing>".
void refuse(JSONProcessingContext::Enum context, const std::string& before, const std::string& name,
            const std::string& element, const std::string& closing) {
    DB_LOG_ERROR(std::string(SOURCE) + ": (" + number(context) + before + name + " (" + element + closing);
}

// Only these integer types count as a database id; values of any other type pass through
// unresolved.
bool isSignedInteger(const Var& value) {
    return value.type() == typeid(Poco::Int64) || value.type() == typeid(long) || value.type() == typeid(int) ||
           value.type() == typeid(Poco::Int32);
}

}  // namespace

// For callers that hold only the JSON object: all other processing data starts out default.
Enum JSONInputProcessor::processJSONValues(JSONProcessingContext::Enum context, const std::string& service,
                                           const std::string& resource, DBData::XObject& object,
                                           const Poco::JSON::Object* json) {
    JSONProcessingData data;
    data.json = json;
    return processJSONValues(context, service, resource, object, data);
}

// Empty or non-integer values are left untouched and count as success; an id the resolver does not
// know yields false. On success the value holds the XObject itself.
bool JSONInputProcessor::resolveObjectRef(Var& value) {
    if (value.isEmpty() || !isSignedInteger(value)) return true;
    const long dbId = static_cast<long>(value.convert<Poco::Int64>());
    Poco::SharedPtr<DBData::XObject> object = resolveObjectReferenceByDbId(dbId);
    if (object.isNull()) return false;
    value = object;
    return true;
}

Enum JSONInputProcessor::processJSONValues(JSONProcessingContext::Enum context, const std::string& service,
                                           const std::string& resource, DBData::XObject& object,
                                           JSONProcessingData& data) {
    using Mapping::OperationResult::ErrorOnUpdate;
    // Without a UUID, a database id and an element type the object cannot be matched, so nothing
    // is read.
    if (object.getUUID().empty() || object.getDBID() == -1 || object.getElement().isNull()) {
        DB_LOG_ERROR("(" + number(context) + ") Incomplete xobject used for extraction");
        return ErrorOnUpdate;
    }
    if (data.json == nullptr) {
        DB_LOG_ERROR("No JSON-Object provided.");
        return ErrorOnUpdate;
    }
    const bool ipc = context == JSONProcessingContext::InputIPC;
    // Used only in log text, as "service.resource.elementname".
    const std::string element = service + "." + resource + "." + object.getElement()->getName();
    Poco::SharedPtr<JSONExtractionMap_t> changes = new JSONExtractionMap_t;
    std::vector<std::string> names = data.json->getNames();
    // Sorting makes the order of changes and of refusals independent of the order of the JSON
    // members.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        Poco::SharedPtr<AttributeValue> value;
        // Linear search by name; a null entry raises a bugcheck exception rather than being
        // skipped.
        for (const auto& candidate : object.getAttributeValues()) {
            if (candidate.isNull()) throw Poco::BugcheckException("Nullpointer in AttributeValue list");
            if (candidate->getName() == name) {
                value = candidate;
                break;
            }
        }
        if (value.isNull()) {
            DB_LOG_ERROR(std::string(SOURCE) + ": (" + number(context) + ") Could not find attribute " + name +
                         " for element type " + element);
            return ErrorOnUpdate;
        }
        Var member = data.json->get(name);
        // References are resolved only in the IPC context and only for attributes of type
        // ObjectRef.
        const bool resolve = ipc && value->getType() == DBData::ObjectRef;
        // Null refuses the update outside IPC; in IPC it clears the value, unless it is already
        // empty, in which case there is nothing to record.
        if (member.isEmpty()) {
            if (!ipc) {
                refuse(context, ") Failed to update attribute ", name, element, ") with null value");
                return ErrorOnUpdate;
            }
            if (value->getValue().isEmpty()) {
                DB_LOG_TRACE(std::string(SOURCE) + " Skip removal of attribute value " + name + " (" + element +
                             ") because it's already empty.");
                continue;
            }
            value->clear();
            (*changes)[name] = value;
            continue;
        }
        // Only the `Array::Ptr` form is accepted. Empty items are dropped, and each remaining item
        // is resolved when needed and checked before it joins the new list.
        if (Util::JSONTools::testJsonArray(member, nullptr)) {
            if (!value->isArray()) {
                refuse(context, ") Unable to update attribute ", name, element, ") with non-array value");
                return ErrorOnUpdate;
            }
            try {
                if (member.type() != typeid(Poco::JSON::Array::Ptr)) {
                    refuse(context, ") Unable to handle array-format of new value for attribute ", name, element, ")");
                    return ErrorOnUpdate;
                }
                const Poco::JSON::Array::Ptr array = member.extract<Poco::JSON::Array::Ptr>();
                DBData::ValueListPtr list = new DBData::ValueList;
                list->reserve(array->size());
                for (std::size_t i = 0; i < array->size(); ++i) {
                    Var item = array->get(static_cast<unsigned int>(i));
                    if (item.isEmpty()) {
                        DB_LOG_DEBUG(std::string(SOURCE) + ": Ignore empty array values.");
                        continue;
                    }
                    if (resolve && !resolveObjectRef(item)) {
                        refuse(context, ") Failed to update attribute ", name, element, ") unknown object reference");
                        return ErrorOnUpdate;
                    }
                    if (!value->convertAndCheckValue(item)) {
                        refuse(context, ") Failed to update array-attribute ", name, element, ") with invalid value");
                        return ErrorOnUpdate;
                    }
                    list->push_back(item);
                }
                const Var newValue(list);
                // An empty stored value counts as unchanged only against an empty list: for
                // example, a stored empty value and the input [null] give an empty list, so the
                // update is skipped.
                const bool unchanged = value->getValue().isEmpty()
                                           ? list->empty()
                                           : value->compareValue(newValue) == Util::Equal;
                if (unchanged) {
                    DB_LOG_TRACE(std::string(SOURCE) + "No value change. Skip update of attribute value " + name +
                                 " (" + element + ").");
                    continue;
                }
                value->setValue(newValue, false);
                (*changes)[name] = value;
            } catch (const Poco::Exception& e) {
                // Any Poco exception raised while the array is handled ends the whole call, and
                // the attribute's path is logged.
                DB_LOG_ERROR(service + "." + resource + "." + name + " - Caught exception: " + e.displayText());
                return ErrorOnUpdate;
            }
            continue;
        }
        if (resolve && !resolveObjectRef(member)) {
            DB_LOG_ERROR(std::string(SOURCE) + ": Failed to resolve provided object reference!");
            return ErrorOnUpdate;
        }
        // A scalar sent for an array attribute is appended in IPC and recorded without a
        // comparison; outside IPC it is refused.
        if (value->isArray()) {
            if (!ipc) {
                refuse(context, ") Failed to update attribute ", name, element, ") with non-array value");
                return ErrorOnUpdate;
            }
            if (!value->appendArrayValue(member, true)) {
                refuse(context, ") Failed to append to attribute ", name, element, ") an invalid value");
                return ErrorOnUpdate;
            }
            (*changes)[name] = value;
            continue;
        }
        if (!value->convertAndCheckValue(member)) {
            refuse(context, ") Failed to update attribute ", name, element, ") with invalid value");
            return ErrorOnUpdate;
        }
        // An empty stored value is always set; a non-empty one is skipped when it compares equal.
        if (!value->getValue().isEmpty() && value->compareValue(member) == Util::Equal) {
            DB_LOG_TRACE(std::string(SOURCE) + "No value change. Skip update of attribute value " + name + " (" +
                         element + ").");
            continue;
        }
        value->setValue(member, false);
        (*changes)[name] = value;
    }
    // With no change, `processAttributeValues` is not called at all.
    if (changes->empty()) {
        DB_LOG_TRACE("(" + number(context) + ") Update attribute values failed. No changes detected.");
        return Mapping::OperationResult::ObjectUnchanged;
    }
    // The map is stored in `data` so both `processAttributeValues` and the caller can see which
    // attributes changed.
    data.extractionMap = changes;
    const Enum result = processAttributeValues(context, service, resource, object, data);
    // Only `ErrorOnUpdate` is logged here; every result is returned unchanged.
    if (result == ErrorOnUpdate) {
        DB_LOG_ERROR("(" + number(context) + ") Update of " + std::to_string(changes->size()) +
                     " attribute values failed.");
    }
    return result;
}

}  // namespace DataLayer
}  // namespace Nubo
