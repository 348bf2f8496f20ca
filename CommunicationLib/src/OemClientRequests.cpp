// The client connection manager's requests to the OEM host.

#include <algorithm>
#include <vector>

#include <Poco/Exception.h>

#include "ApplicationServices.h"
#include "OEMInterface/OEMDispatcher.h"

#include "Nubo/Net/ClientConnectionManager.h"
#include "NetLog.h"

namespace Nubo {
namespace Net {
namespace {

const char* const KIND_TEXTS[] = {
    "ClientConnectionManager.requestClientData: Client is unknown",
    "ClientConnectionManager.requestClientData: Client is internal",
    "ClientConnectionManager.requestClientData: Client is an internal superuser",
    "ClientConnectionManager.requestClientData: Client is a ProxyApp",
    "ClientConnectionManager.requestClientData: Client is a ContainerApp",
    "ClientConnectionManager.requestClientData: Client is SystemExternal",
};

// The host's answer, logged by kind; a kind the library does not know is
// refused.
NuBo_Ifc_ClientData_t checkedClientData(const NuBo_Ifc_ClientData_t& data) {
    if (data.clientKind > 5) {
        NET_LOG(7, "ClientConnectionManager.requestClientData: unhandled client type");
        throw Poco::InvalidArgumentException("unhandled client type");
    }
    NET_LOG(8, KIND_TEXTS[data.clientKind]);
    return data;
}

Poco::SharedPtr<OEMInterface::OEMDispatcher> dispatcher() {
    auto found = ApplicationServices::getService<OEMInterface::OEMDispatcher>();
    if (found.isNull()) throw Poco::NotFoundException("No Access to OEM Dispatcher");
    return found;
}

}  // namespace

NuBo_Ifc_ClientData_t ClientConnectionManager::requestClientData(unsigned short clientPort,
                                                                 const std::string& clientHost,
                                                                 unsigned short serverPort) {
    auto host = dispatcher();
    // Without an answer from the host the client counts as SystemExternal.
    NuBo_Ifc_ClientData_t data{5, 0};
    const NuBo_Ifc_PortTuple_t tuple{serverPort, clientPort, clientHost.c_str()};
    host->callSyncRequestGetClientType(&tuple, &data);
    return checkedClientData(data);
}

std::string ClientConnectionManager::requestClientDeviceIdentification(unsigned short clientPort,
                                                                       const std::string& clientHost,
                                                                       unsigned short serverPort) {
    auto host = dispatcher();
    std::vector<char> buffer(1024, '\0');
    NuBo_Ifc_ClientDeviceIdent_t ident{static_cast<std::uint32_t>(buffer.size()), buffer.data()};
    const NuBo_Ifc_PortTuple_t tuple{serverPort, clientPort, clientHost.c_str()};
    host->callSyncRequestGetClientDeviceIdentification(&tuple, &ident);
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    return std::string(buffer.begin(), end);
}

}  // namespace Net
}  // namespace Nubo
