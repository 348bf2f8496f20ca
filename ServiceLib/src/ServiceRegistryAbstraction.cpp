/*
 * Talks to a service registry over HTTP. It registers service descriptions with PUT, removes them
 * by id with DELETE, and reads the service list with GET, each over a session with keep-alive. The
 * private helpers take an open session, so the batch calls can send several requests on one
 * connection. After a Poco exception they reset the session so that the rest of a failed answer is
 * not read as the next one, and each answer body is read out before its status is judged.
 * ServiceRegistrationHelper records what it registered, one record per name and port, and drops a
 * record only once the registry acknowledges its removal.
 */
#include "Service/ServiceRegistryAbstraction.h"

#include <sstream>

#include <Poco/JSON/Array.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/URI.h>
#include <Poco/UUID.h>

#include "Nubo/Data/XObjectBase.h"
#include "Nubo/Util/JSONTools.h"
#include "RegistrySession.h"
#include "ServiceLog.h"

namespace Nubo {

namespace {

using Service::readRegistryAnswer;

// Key of the array of service descriptions in a list answer. An answer without this array counts
// as an empty list, not as a failure.
const std::string KEY_DATA = "data";

/// Reads an answer's body whole, whatever the log level: a body left unread
/// stays in the kept connection and spoils the next answer on it. The body
/// itself is only traced.
void discardBody(std::istream& body) {
    const std::string text = readRegistryAnswer(body);
    // The body is read before SERVICE_LOG tests the level, so it is consumed even when level 8 is
    // off.
    SERVICE_LOG(8, text);
}

/// The first path segment of a "Location" value as a UUID.
bool uuidFromLocation(const std::string& location, Poco::UUID& id) {
    std::vector<std::string> segments;
    Poco::URI(location).getPathSegments(segments);
    // For a Location "/<uuid>/x" the segments are "<uuid>" and "x", and only the first is parsed.
    // For an absolute Location the host is not a segment. An empty path gives no segments and
    // returns false.
    return !segments.empty() && id.tryParse(segments.front());
}

/// The name for log lines; empty for a description without one.
std::string nameOf(const MicroServiceInfo& info) {
    // Used only where a description may lack a name: unregistering requires the id, not the name.
    return info.hasValue(Data::XObjectBase::KEY_NAME) ? info.getName() : std::string();
}

}  // namespace

void logResponse(const Poco::Net::HTTPResponse& response) {
    // Returning early skips the walk over the headers when level 8 is off. Each SERVICE_LOG would
    // test the level anyway.
    if (!Logging::Log::IsLogLevelActive(8)) return;
    SERVICE_LOG(8, std::to_string(response.getStatus()) + " " + response.getReason());
    for (const auto& header : response) SERVICE_LOG(8, header.first + ":" + header.second);
}

// Sends the description as JSON under PUT /<name>. It succeeds only on 201 Created with a Location
// whose first path segment is a UUID, which then becomes the description's service id. Any other
// status, a malformed Location or a Poco exception returns false and leaves info unchanged. An
// exception also resets the session.
bool registerServicePriv(Poco::Net::HTTPClientSession& session, MicroServiceInfo& info) {
    try {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_PUT, "/" + info.getName(),
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        // Chunked, because the length of the JSON is not known before stringify writes it to the
        // stream.
        request.setChunkedTransferEncoding(true);
        std::ostream& out = session.sendRequest(request);
        info.toJSON(0)->stringify(out);
        out << "\n";
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        logResponse(response);
        // Read out before the status is tested, so that even a failed answer leaves nothing on the
        // kept connection.
        discardBody(in);
        if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_CREATED) {
            SERVICE_LOG(3, "Registering service failed. Server responded with status " +
                               std::to_string(response.getStatus()));
            return false;
        }
        const std::string location = response.get("Location");
        Poco::UUID id;
        if (!uuidFromLocation(location, id)) {
            SERVICE_LOG(3, std::string("Registering service failed. Server responded with status HTTP_CREATED") +
                               " but did not provide UUID information in the correct format. Location info is: '" +
                               location + "'");
            return false;
        }
        // This is the only step that changes info. Callers read the id back through getIdString.
        info.updateServiceId(id);
        SERVICE_LOG(7, "Registered Service with Name: " + info.getName());
        return true;
    } catch (const Poco::Exception& e) {
        // What is left of a failed answer must not be read as the next one.
        session.reset();
        SERVICE_LOG(3, e.displayText());
        return false;
    }
}

// Sends DELETE /<id> and counts only 200 OK as success. A description without an id fails before
// any request is sent. Each failure falls through to the common failure line at the end, so an
// exception is logged twice.
bool unregisterServicePriv(Poco::Net::HTTPClientSession& session, const MicroServiceInfo& info) {
    const std::string name = nameOf(info);
    SERVICE_LOG(7, "De-register service on ServiceRegistry with name: " + name);
    if (!info.hasValue(Data::XObjectBase::KEY_ID)) {
        SERVICE_LOG(3, "Missing attribute '" + Data::XObjectBase::KEY_ID + "' in service object");
        return false;
    }
    try {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_DELETE, "/" + info.getIdString(),
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        // A content length of 0 marks the request as complete without a body.
        request.setContentLength(0);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        logResponse(response);
        discardBody(in);
        if (response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK) return true;
    } catch (const Poco::Exception& e) {
        // What is left of a failed answer must not be read as the next one.
        session.reset();
        SERVICE_LOG(3, "Exception occured while removal of service registration: " + e.displayText());
    }
    SERVICE_LOG(3, "Failed to remove service registration for service " + name);
    return false;
}

// Appends the services found in a list answer to infos, and entries already in infos stay. Returns
// false when the body is not a JSON object or an entry cannot be read as one; entries appended
// before the failing one remain. Entries for which FromJson gives null are skipped.
bool extractMicroServiceInfosFromResponse(std::vector<MicroServiceInfo>& infos, std::istream& body) {
    Poco::SharedPtr<Poco::JSON::Object> object;
    bool parsed = false;
    try {
        // A parse exception is folded into the same failure as a false result.
        parsed = Util::JSONTools::parseJSONString(readRegistryAnswer(body), object);
    } catch (const Poco::Exception&) {
        parsed = false;
    }
    if (!parsed || object.isNull()) {
        SERVICE_LOG(3, "Failed to parse response from ServiceRegistry.");
        return false;
    }
    Poco::JSON::Array::Ptr data = object->getArray(KEY_DATA);
    // An object without a "data" array is an empty list and counts as success.
    if (data.isNull()) return true;
    try {
        // Reserves room for every entry, although entries skipped below add nothing.
        infos.reserve(infos.size() + data->size());
        for (unsigned int i = 0; i < data->size(); ++i) {
            Poco::Dynamic::Var entry = data->get(i);
            // Thrown so that an empty entry, like an entry that is not an object, makes the catch
            // below reject the whole list.
            if (entry.isEmpty()) throw Poco::InvalidAccessException("Can not extract empty value.");
            std::unique_ptr<MicroServiceInfo> info = MicroServiceInfo::FromJson(entry.extract<Poco::JSON::Object::Ptr>());
            if (info) infos.push_back(*info);
        }
    } catch (const Poco::Exception& e) {
        SERVICE_LOG(3, "Invalid service list returned from ServiceRegistry: " + e.displayText());
        return false;
    }
    return true;
}

namespace Service {

namespace {

/// A connection to the registry with keep-alive for 30 s.
class KeptSession : public RegistrySession {
public:
    explicit KeptSession(const RegistryEndpoint& endpoint) : RegistrySession(endpoint) {
        // Keep-alive lets the batch calls reuse one connection; the 30 s timeout bounds how long
        // an idle connection is kept for that.
        setKeepAlive(true);
        setKeepAliveTimeout(Poco::Timespan(30, 0));
    }
};

}  // namespace

bool ServiceRegistryAbstraction::registerService(MicroServiceInfo& info, const RegistryEndpoint& endpoint) {
    // Each single call opens its own session, which closes when the call returns.
    KeptSession session(endpoint);
    return registerServicePriv(session, info);
}

bool ServiceRegistryAbstraction::registerServices(std::vector<MicroServiceInfo>& infos,
                                                  const RegistryEndpoint& endpoint) {
    KeptSession session(endpoint);
    for (MicroServiceInfo& info : infos) {
        // Stops at the first failure: later entries are not tried, and earlier ones stay
        // registered with their new ids.
        if (!registerServicePriv(session, info)) return false;
    }
    return true;
}

bool ServiceRegistryAbstraction::unregisterService(const MicroServiceInfo& info, const RegistryEndpoint& endpoint) {
    KeptSession session(endpoint);
    return unregisterServicePriv(session, info);
}

bool ServiceRegistryAbstraction::unregisterServices(const std::vector<MicroServiceInfo>& infos,
                                                    const RegistryEndpoint& endpoint) {
    KeptSession session(endpoint);
    for (const MicroServiceInfo& info : infos) {
        if (!unregisterServicePriv(session, info)) return false;
        // When either side has closed the kept connection, reset drops it so that the next request
        // opens a new one.
        if (!session.connected()) {
            SERVICE_LOG(6, "reconnect to SR");
            session.reset();
        }
    }
    return true;
}

// Shared by both lookups: GET / for all services, and GET /?<name key>=<name> for one name. Only
// 200 OK with a parsable list succeeds; for any other status the body is logged at level 7.
bool ServiceRegistryAbstraction::readServiceList(std::vector<MicroServiceInfo>& infos, const std::string& name,
                                                 const RegistryEndpoint& endpoint) {
    try {
        // Built inside the try, so a failure while setting up the session lands in the same catch
        // as the exchange.
        KeptSession session(endpoint);
        const std::string uri = name.empty() ? "/" : "/?" + Data::XObjectBase::KEY_NAME + "=" + name;
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, uri, Poco::Net::HTTPMessage::HTTP_1_1);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        logResponse(response);
        // Read here, so that an answer too long or too slow fails the
        // exchange instead of reading as an unparsable list.
        std::istringstream body(readRegistryAnswer(in));
        if (response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK) {
            return extractMicroServiceInfosFromResponse(infos, body);
        }
        SERVICE_LOG(7, body.str());
    } catch (const Poco::Exception& e) {
        SERVICE_LOG(3, "Exception occured while reading service list: " + e.displayText());
    }
    return false;
}

bool ServiceRegistryAbstraction::getServiceList(std::vector<MicroServiceInfo>& infos, const RegistryEndpoint& endpoint) {
    SERVICE_LOG(7, "Lookup full service list on ServiceRegistry");
    return readServiceList(infos, "", endpoint);
}

bool ServiceRegistryAbstraction::findRegisteredService(const std::string& name, std::vector<MicroServiceInfo>& infos,
                                                       const RegistryEndpoint& endpoint) {
    SERVICE_LOG(7, "Lookup services on ServiceRegistry with name: " + name);
    // For example, with 2 entries held before and 2 after, a 200 answer with no match still counts
    // as not found.
    const std::size_t before = infos.size();
    // Entries the caller already held are no answer of the registry.
    return readServiceList(infos, name, endpoint) && infos.size() > before;
}

ServiceRegistrationHelper::ServiceRegistrationHelper(const RegistryEndpoint& endpoint) : m_endpoint(endpoint) {}

// Builds a description from the service and registers it. On success it copies the registry's id
// back into the service and records the description for later removal. Standard exceptions,
// including Poco ones, are logged and count as a failure.
bool ServiceRegistrationHelper::registerService(Data::ServiceBase& service) {
    bool registered = false;
    try {
        MicroServiceInfo info(service);
        if (ServiceRegistryAbstraction::registerService(info, m_endpoint)) {
            // The id travels as text from the description and is parsed into a UUID again for the
            // service.
            service.updateServiceId(Poco::UUID(info.getIdString()));
            keepRegistered(info);
            registered = true;
        }
    } catch (const std::exception& e) {
        SERVICE_LOG(3, std::string("registerService: caught exception: ") + e.what() + " failed.");
    }
    if (!registered) SERVICE_LOG(3, "Registration of service " + service.getName() + " failed.");
    return registered;
}

// Keeps one record per name and port, so registering again replaces the record rather than
// duplicating it. For example, registering "a" on port 80 twice leaves one record, the newest,
// with its new id.
void ServiceRegistrationHelper::keepRegistered(const MicroServiceInfo& info) {
    for (auto it = m_registered.begin(); it != m_registered.end();) {
        const bool same = it->getName() == info.getName() && it->getPort() == info.getPort();
        // erase returns the next iterator, so the loop advances on either branch.
        it = same ? m_registered.erase(it) : std::next(it);
    }
    m_registered.push_back(info);
}

void ServiceRegistrationHelper::unregisterService(const std::string& name, Poco::UInt16 port) {
    for (auto it = m_registered.begin(); it != m_registered.end(); ++it) {
        if (it->getName() != name || it->getPort() != port) continue;
        // Only the first record that matches is tried. It stays recorded when the registry
        // refuses, so unregisterServices tries it again. The return right after erase keeps the
        // erased iterator from being advanced. No match does nothing.
        if (ServiceRegistryAbstraction::unregisterService(*it, m_endpoint)) m_registered.erase(it);
        return;
    }
}

void ServiceRegistrationHelper::unregisterServices() {
    // One connection for all of them, as for a registration: the registry
    // answers each further request on the connection it already serves
    // instead of accepting and dispatching a new one. A connection that
    // failed or that the registry closed is opened again for the next.
    KeptSession session(m_endpoint);
    for (auto it = m_registered.begin(); it != m_registered.end();) {
        // Records whose removal failed stay in the list for a later call, and the loop goes on
        // past them.
        it = unregisterServicePriv(session, *it) ? m_registered.erase(it) : std::next(it);
    }
}

}  // namespace Service
}  // namespace Nubo
