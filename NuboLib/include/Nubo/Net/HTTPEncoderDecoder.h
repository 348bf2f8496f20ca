#pragma once
// The per-request choice of gzip or deflate for request and answer bodies.

#include <istream>
#include <ostream>
#include <string>

#include <Poco/DeflatingStream.h>
#include <Poco/InflatingStream.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/SharedPtr.h>

namespace Nubo {
namespace Net {

/// Decides once, from the request headers, how the request body arrives and
/// how the answer body goes out, and owns the zlib streams that do the work.
///
/// "Content-Encoding" of the request: "gzip" (or "x-gzip"), "deflate",
/// "identity" or none are known; any other coding is unsupported and the
/// request must be refused with 415. "Accept-Encoding" is read as a list of
/// codings with optional quality values, without regard to letter case; a
/// coding with q=0 is refused. Of the accepted codings deflate wins over gzip.
///
/// Threading: one request, one thread.
class HTTPEncoderDecoder {
public:
    static const std::string HEADER_CONTENT_ENCODING;
    static const std::string HEADER_ACCEPT_ENCODING;
    static const std::string ENCODING_GZIP;
    static const std::string ENCODING_DEFLATE;

    /// Sets the response's "Content-Encoding" at once when the answer is to
    /// be compressed.
    HTTPEncoderDecoder(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response);
    virtual ~HTTPEncoderDecoder();

    HTTPEncoderDecoder(const HTTPEncoderDecoder&) = delete;
    HTTPEncoderDecoder& operator=(const HTTPEncoderDecoder&) = delete;

    /// False when the request body names a coding this class cannot decode.
    bool isRequestEncodingSupported() const { return m_requestEncodingSupported; }
    bool isRequestGzip() const { return m_requestGzip; }
    bool isRequestDeflate() const { return m_requestDeflate; }
    bool isResponseGzip() const { return m_responseGzip; }
    bool isResponseDeflate() const { return m_responseDeflate; }
    /// "gzip", "deflate" or the empty text.
    std::string getResponseEncoding() const;

    /// The stream to read the request body from: an inflating stream over
    /// `body` when the body is compressed, else `body` itself.
    std::istream& getInputStream(std::istream& body);
    /// The stream to write the answer body into: a deflating stream over
    /// `body` when the answer is compressed, else `body` itself.
    std::ostream& getOutputStream(std::ostream& body);
    /// Writes the final compressed block; does nothing without a held stream
    /// or the second time.
    void closeOutputStream();

    /// True when `header` (a coding list) accepts `coding` with a quality
    /// above 0.
    static bool acceptsCoding(const std::string& header, const std::string& coding);

private:
    bool m_requestGzip = false;
    bool m_requestDeflate = false;
    bool m_responseGzip = false;
    bool m_responseDeflate = false;
    bool m_requestEncodingSupported = true;
    Poco::SharedPtr<Poco::DeflatingOutputStream> m_outputStream;
    Poco::SharedPtr<Poco::InflatingInputStream> m_inputStream;
};

}  // namespace Net
}  // namespace Nubo
