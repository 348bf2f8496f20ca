#include "Nubo/Command/RequestBase.h"

#include <Poco/Exception.h>
#include <Poco/NumberParser.h>

#include "LibraryLog.h"

namespace Nubo {
namespace Command {

namespace {
const char* const LOG_SOURCE = "NuboLib/src/Command/RequestBase";
}

RequestBase::RequestBase() = default;

RequestBase::RequestBase(const Poco::URI& uri) : m_urlPath(uri) { initialize(); }

RequestBase::RequestBase(const std::string& uri) : m_urlPath(Poco::URI(uri)) { initialize(); }

RequestBase::RequestBase(const UrlPath& path) : m_urlPath(path) { initialize(); }

void RequestBase::initializeFromUri(const Poco::URI& uri) {
    if (uri == m_urlPath.getUri()) return;
    m_urlPath = UrlPath(uri);
    initialize();
}

void RequestBase::initialize() {
    m_renderCriteria.clear();
    m_searchCriteria.clear();
    Poco::URI::QueryParameters parameters;
    try {
        parameters = m_urlPath.getUri().getQueryParameters();
    } catch (const Poco::Exception& e) {
        NUBOLIB_LOG(4, LOG_SOURCE, "Request initilisation failed due to: " + e.displayText());
        m_urlPath.setCharacteristicInvalid();
        return;
    }
    if (parameters.empty()) return;
    if (m_urlPath.isReservedKeyword()) {
        m_urlPath.setCharacteristicInvalid();
        return;
    }
    std::string offset;
    std::string limit;
    for (const auto& pair : parameters) parsePair(pair.first, pair.second, offset, limit);
    if (!offset.empty() || !limit.empty()) {
        Poco::SharedPtr<Paging> paging(new Paging(offset, limit));
        if (paging->isValid()) {
            append<Paging>(m_renderCriteria, paging);
        } else {
            m_urlPath.setCharacteristicInvalid();
        }
    }
}

void RequestBase::parsePair(const std::string& name, const std::string& value, std::string& offset,
                            std::string& limit) {
    auto refuse = [this]() { m_urlPath.setCharacteristicInvalid(); };
    if (name == UrlPath::QUERY_FIELDS) {
        Poco::SharedPtr<FilterParameter> fields(new FilterParameter(value));
        if (fields->isValid()) {
            append<FilterParameter>(m_renderCriteria, fields);
        } else {
            refuse();
        }
    } else if (name == UrlPath::QUERY_SORTBY) {
        if (value.empty() || hasSortbyCriteria()) return refuse();
        append<SortingParameter>(m_renderCriteria, Poco::SharedPtr<SortingParameter>(new SortingParameter(value)));
    } else if (name == UrlPath::QUERY_EXPAND) {
        if (value.empty() || hasExpandCriteria() || hasPropertyExpandCriteria()) return refuse();
        int level = 0;
        if (Poco::NumberParser::tryParse(value, level, ',')) {
            Poco::SharedPtr<LevelExpansion> expansion(new LevelExpansion(value));
            if (!expansion->isValid()) return refuse();
            append<LevelExpansion>(m_renderCriteria, expansion);
        } else {
            append<PropertyExpansion>(m_renderCriteria,
                                      Poco::SharedPtr<PropertyExpansion>(new PropertyExpansion(value)));
        }
    } else if (name == UrlPath::QUERY_PAGING_OFFSET) {
        if (value.empty() || !offset.empty()) return refuse();
        offset = value;
    } else if (name == UrlPath::QUERY_PAGING_LIMIT) {
        if (value.empty() || !limit.empty()) return refuse();
        limit = value;
    } else if (name == UrlPath::QUERY_FREETEXT_SEARCH) {
        append<AnyValueSearch>(m_searchCriteria, Poco::SharedPtr<AnyValueSearch>(new AnyValueSearch(value)));
    } else {
        append<AttributeValueSearch>(m_searchCriteria,
                                     Poco::SharedPtr<AttributeValueSearch>(new AttributeValueSearch(name, value)));
    }
}

unsigned int RequestBase::getExpansionLevel() const {
    std::vector<Poco::SharedPtr<LevelExpansion>> found;
    extractCriteria<LevelExpansion, RenderCriterion>(found, m_renderCriteria);
    if (found.empty()) return 0;
    if (found.size() > 1) NUBOLIB_LOG(4, LOG_SOURCE, "Multiple expansion levels found!");
    if (found.front().isNull()) throw Poco::NullPointerException("empty expansion criterion");
    return found.front()->getLevel();
}

bool RequestBase::getExpansionProperties(std::vector<std::string>& properties) const {
    std::vector<Poco::SharedPtr<PropertyExpansion>> found;
    extractCriteria<PropertyExpansion, RenderCriterion>(found, m_renderCriteria);
    if (found.empty()) return false;
    if (found.front().isNull()) throw Poco::NullPointerException("empty expansion criterion");
    properties = found.front()->getFieldsExpansion();
    return true;
}

}  // namespace Command
}  // namespace Nubo
