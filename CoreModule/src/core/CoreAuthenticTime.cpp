// Authentic time: forwarding the time master's requests and checking the verifier's answers.

#include <exception>
#include <string>

#include <botan/data_src.h>
#include <botan/x509cert.h>

#include "hora/CoreModuleImpl.h"
#include "hora/SyncMapper.h"
#include "hora/TimeMapper.h"
#include "hora/ValidationException.h"
#include "hora/Validator.h"
#include "hora/VerifyAuthenticTimeMapper.h"

namespace hora {

namespace {
// Marker written into an answer whose package failed validation; the timestamp also gets a running
// count appended.
const std::string INVALID_KAPS_PACKAGE = "INVALID_KAPSPACKAGE";
}

// Installs a received certificate as the package validator's root, then switches services. The
// certificate client is stopped and the verification client started, in that order, after the root
// is set. A null or empty certificate, or one Botan cannot parse, changes nothing; parse errors
// are only logged.
void CoreModuleImpl::processCertificateMessage(const CertificateBytes& certificate, zd::TransactionId /*id*/) {
    if (!certificate || certificate->empty()) return;
    LogInfo() << "Certificate received with length: " << certificate->size();
    try {
        Botan::DataSource_Memory source(certificate->data(), certificate->size());
        Botan::X509_Certificate parsed(source);
        kapsValidator->setRootCertificate(parsed);
        typeIdAccessClient->stop();
        verifyAuthenticTimeClient->start();
    } catch (const std::exception& e) {
        LogError() << "Error while processing certificate message: " << e.what();
    }
}

void CoreModuleImpl::processAtRequestMessage(const AtRequestList& requests, zd::TransactionId id) {
    // Each request is handled on its own: an exception ends only that entry, and the loop goes on
    // to the next.
    for (const TimemasterSynch_AtRequest& request : *requests) {
        try {
            HORA_DT_atRequest_struct atRequest = SyncMapper::mapAtRequest(request);
            LogInfo() << "Processing atRequest...";
            LogDebug() << "[chl: " << atRequest.challenge << ", mt: " << atRequest.minimumTime
                       << ", rtc: " << atRequest.rtcTime << "]";
            Validator::validate(atRequest);
            // Reported plausible only after validation passes; a ValidationException skips this
            // and is reported as implausible in the catch below.
            timemasterSynchClient->updateImplausibleStatus(id, zd::ServiceImplausibleStatus::NOT_IMPLAUSIBLE,
                                                           ServiceClientTimemasterSynch::METHOD_ID__ATREQUEST, false);
            const VerifyAuthenticTime_AtRequest forward = VerifyAuthenticTimeMapper::mapAtRequest(atRequest);
            HORA_DT_time_struct rtc = TimeMapper::mapFromZuluTimeString(atRequest.rtcTime);
            // The RTC time becomes the current authentic time unless it is the init time. The
            // request is forwarded either way, with a 5000 ms timeout and no completion handler.
            if (!Validator::isAtRequstInitTime(rtc)) stateManager->setCurrentAuthenticTime(rtc);
            verifyAuthenticTimeClient->requestSetAtRequest(
                std::make_shared<std::vector<VerifyAuthenticTime_AtRequest>>(1, forward), std::chrono::milliseconds(5000),
                id, nullptr);
        } catch (const ValidationException& e) {
            timemasterSynchClient->updateImplausibleStatus(id, zd::ServiceImplausibleStatus::IMPLAUSIBLE,
                                                           ServiceClientTimemasterSynch::METHOD_ID__ATREQUEST, false);
            LogError() << "Received invalid AtRequest: " << e.what();
        } catch (const std::exception& e) {
            LogError() << "Error while processing AtRequest: " << e.what();
        }
    }
}

void CoreModuleImpl::processAtResponseMessage(const AtResponseList& answers, zd::TransactionId id) {
    for (const VerifyAuthenticTime_AtResponse& received : *answers) {
        // A missing package ends the whole call with return, so later answers in the same list are
        // not processed.
        if (!received.kapsPackage) {
            LogInfo() << "Ignoring empty atResponse, initial data received.";
            return;
        }
        HORA_DT_atResponse_struct answer;
        try {
            LogInfo() << "Mapping and validating received atResponse";
            const HORA_DT_kapsPackage_struct package = VerifyAuthenticTimeMapper::mapAtResponse(received);
            // The package is checked first for structure by the mapper, then by the validator
            // against the state manager's time base; a ValidationException from either leads to
            // the implausible branch.
            kapsValidator->validateKapsPackage(package, stateManager->getAtTimeBase());
            verifyAuthenticTimeClient->updateImplausibleStatus(
                id, zd::ServiceImplausibleStatus::NOT_IMPLAUSIBLE, ServiceClientVerifyAuthenticTime::METHOD_ID__ATRESPONSE,
                false);
            answer.challenge = package.chl;
            answer.timestamp = package.ts;
        } catch (const ValidationException& e) {
            verifyAuthenticTimeClient->updateImplausibleStatus(
                id, zd::ServiceImplausibleStatus::IMPLAUSIBLE, ServiceClientVerifyAuthenticTime::METHOD_ID__ATRESPONSE,
                false);
            ++invalidAtResponseCount;
            // The count gives each rejected answer a distinct timestamp: the third rejection sends
            // "INVALID_KAPSPACKAGE3".
            answer.timestamp = INVALID_KAPS_PACKAGE + std::to_string(invalidAtResponseCount);
            answer.challenge = INVALID_KAPS_PACKAGE;
            LogError() << "Received invalid atResponse: " << e.what();
        } catch (const std::exception& e) {
            LogError() << "Error while processing atResponse: " << e.what();
            // Any other failure sends a default-constructed answer.
            answer = HORA_DT_atResponse_struct();
        }
        // An answer goes back to the time master for every processed entry, whether it was valid,
        // rejected or failed.
        enqueue(std::make_unique<TimemasterSynchOutputMessage>(SyncMapper::mapAtReponse(answer)));
    }
}

}  // namespace hora
