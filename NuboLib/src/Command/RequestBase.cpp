/*
 * Turns a request URI into shared, read-only parsed state: how the path is classified, plus render
 * criteria (fields, sort, expansion, paging) and search criteria built from the query. Every
 * constructor and initializer builds a fresh Parsed object and fills it through parseQuery, which
 * hands each query pair to parsePair. Only after that is the object stored in m_parsed, so
 * requests still holding the old pointer never see a half-built state. A malformed or conflicting
 * parameter marks the path invalid instead of throwing. The getters then read single criteria back
 * out of the parsed render list.
 */
#include "Nubo/Command/RequestBase.h"

#include <Poco/Exception.h>
#include <Poco/NumberParser.h>

#include "LibraryLog.h"

namespace Nubo {
namespace Command {

namespace {
const char* const LOG_SOURCE = "NuboLib/src/Command/RequestBase";

// True when the criteria map already holds an entry under T's key; this is what refuses a second
// sortby or expand parameter.
template <class T, class B>
bool holds(const std::map<std::string, RequestBase::CriteriaList<B>>& map) {
    return map.count(RequestBase::keyOf<T>()) != 0;
}
}  // namespace

RequestBase::RequestBase() {
    // Every request without a path holds the same empty one.
    static const std::shared_ptr<const Parsed> empty = std::make_shared<const Parsed>();
    m_parsed = empty;
}

RequestBase::RequestBase(const Poco::URI& uri) : RequestBase(UrlPath(uri)) {}

RequestBase::RequestBase(const std::string& uri) : RequestBase(UrlPath(Poco::URI(uri))) {}

RequestBase::RequestBase(const UrlPath& path) {
    std::shared_ptr<Parsed> parsed = std::make_shared<Parsed>();
    parsed->urlPath = path;
    parseQuery(*parsed);
    m_parsed = std::move(parsed);
}

void RequestBase::initializeFromUri(const Poco::URI& uri) {
    // Re-initializing with the current URI keeps the existing parsed state, so requests that share
    // it stay shared.
    if (uri == getUri()) return;
    std::shared_ptr<Parsed> parsed = std::make_shared<Parsed>();
    parsed->urlPath = UrlPath(uri);
    parseQuery(*parsed);
    m_parsed = std::move(parsed);
}

void RequestBase::initialize() {
    std::shared_ptr<Parsed> parsed = std::make_shared<Parsed>();
    // Re-parses the query of the current path into a new object, and m_parsed keeps the old one
    // until the new one is complete.
    parsed->urlPath = getUrlPath();
    parseQuery(*parsed);
    m_parsed = std::move(parsed);
}

bool RequestBase::shareParsed(const RequestBase& other) {
    // Already pointing at the same object counts as success. Otherwise state is shared only when
    // both requests carry an equal URI, so a request never takes on criteria parsed from a
    // different query.
    if (m_parsed == other.m_parsed) return true;
    if (!(getUri() == other.getUri())) return false;
    m_parsed = other.m_parsed;
    return true;
}

void RequestBase::parseQuery(Parsed& parsed) {
    Poco::URI::QueryParameters parameters;
    // Decoding the query can throw on malformed input; that marks the path invalid and leaves both
    // criteria lists empty.
    try {
        parameters = parsed.urlPath.getUri().getQueryParameters();
    } catch (const Poco::Exception& e) {
        NUBOLIB_LOG(4, LOG_SOURCE, "Request initilisation failed due to: " + e.displayText());
        parsed.urlPath.setCharacteristicInvalid();
        return;
    }
    if (parameters.empty()) return;
    // A query on a reserved-keyword path is refused as a whole, while a reserved path with no
    // query stays as it was.
    if (parsed.urlPath.isReservedKeyword()) {
        parsed.urlPath.setCharacteristicInvalid();
        return;
    }
    // Offset and limit are collected across all pairs and turned into one Paging at the end, so
    // their order does not matter; for example "$limit=10&$offset=20" yields one Paging built from
    // "20" and "10".
    std::string offset;
    std::string limit;
    for (const auto& pair : parameters) parsePair(parsed, pair.first, pair.second, offset, limit);
    if (!offset.empty() || !limit.empty()) {
        Poco::SharedPtr<Paging> paging(new Paging(offset, limit));
        if (paging->isValid()) {
            append<Paging>(parsed.renderCriteria, paging);
        } else {
            parsed.urlPath.setCharacteristicInvalid();
        }
    }
}

void RequestBase::parsePair(Parsed& parsed, const std::string& name, const std::string& value, std::string& offset,
                            std::string& limit) {
    RenderCriteria& render = parsed.renderCriteria;
    SearchCriteria& search = parsed.searchCriteria;
    // A refusal only marks the path invalid and returns from this pair; the remaining pairs are
    // still parsed and may still add criteria.
    auto refuse = [&parsed]() { parsed.urlPath.setCharacteristicInvalid(); };
    // Fields may repeat, and each valid occurrence adds its own filter.
    if (name == UrlPath::QUERY_FIELDS) {
        Poco::SharedPtr<FilterParameter> fields(new FilterParameter(value));
        if (fields->isValid()) {
            append<FilterParameter>(render, fields);
        } else {
            refuse();
        }
    } else if (name == UrlPath::QUERY_SORTBY) {
        // Only one sort order is accepted, so an empty or a second $sortby invalidates the
        // request.
        if (value.empty() || holds<SortingParameter>(render)) return refuse();
        append<SortingParameter>(render, Poco::SharedPtr<SortingParameter>(new SortingParameter(value)));
    } else if (name == UrlPath::QUERY_EXPAND) {
        // Level and property expansion exclude each other, and either may appear only once.
        if (value.empty() || holds<LevelExpansion>(render) || holds<PropertyExpansion>(render)) return refuse();
        int level = 0;
        // A value that parses as an integer, with ',' accepted as thousands separator, is a level,
        // such as "2"; anything else, such as "owner,items", is taken as property names.
        if (Poco::NumberParser::tryParse(value, level, ',')) {
            Poco::SharedPtr<LevelExpansion> expansion(new LevelExpansion(value));
            if (!expansion->isValid()) return refuse();
            append<LevelExpansion>(render, expansion);
        } else {
            append<PropertyExpansion>(render, Poco::SharedPtr<PropertyExpansion>(new PropertyExpansion(value)));
        }
    } else if (name == UrlPath::QUERY_PAGING_OFFSET) {
        // An empty or repeated offset or limit is refused, and the first value is kept.
        if (value.empty() || !offset.empty()) return refuse();
        offset = value;
    } else if (name == UrlPath::QUERY_PAGING_LIMIT) {
        if (value.empty() || !limit.empty()) return refuse();
        limit = value;
    } else if (name == UrlPath::QUERY_FREETEXT_SEARCH) {
        append<AnyValueSearch>(search, Poco::SharedPtr<AnyValueSearch>(new AnyValueSearch(value)));
    } else {
        // Any name that matches none of the known keywords becomes an attribute search on that
        // name, including unknown names that start with '$'.
        append<AttributeValueSearch>(search,
                                     Poco::SharedPtr<AttributeValueSearch>(new AttributeValueSearch(name, value)));
    }
}

unsigned int RequestBase::getExpansionLevel() const {
    std::vector<Poco::SharedPtr<LevelExpansion>> found;
    extractCriteria<LevelExpansion, RenderCriterion>(found, getRenderCriteria());
    if (found.empty()) return 0;
    // When there are several levels, only the first is used and the conflict is logged.
    if (found.size() > 1) NUBOLIB_LOG(4, LOG_SOURCE, "Multiple expansion levels found!");
    if (found.front().isNull()) throw Poco::NullPointerException("empty expansion criterion");
    return found.front()->getLevel();
}

// Returns false and leaves properties untouched when no property expansion exists.
bool RequestBase::getExpansionProperties(std::vector<std::string>& properties) const {
    std::vector<Poco::SharedPtr<PropertyExpansion>> found;
    extractCriteria<PropertyExpansion, RenderCriterion>(found, getRenderCriteria());
    if (found.empty()) return false;
    if (found.front().isNull()) throw Poco::NullPointerException("empty expansion criterion");
    properties = found.front()->getFieldsExpansion();
    return true;
}

}  // namespace Command
}  // namespace Nubo
