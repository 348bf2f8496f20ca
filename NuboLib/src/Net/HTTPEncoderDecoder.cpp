/*
 * Negotiates HTTP body compression for one request and its response. The constructor reads the
 * request's Content-Encoding to pick an inflater for the incoming body. It reads the
 * Accept-Encoding list to pick deflate or gzip for the outgoing body and writes that choice into
 * the response's Content-Encoding at once. getInputStream and getOutputStream then wrap the
 * caller's body streams in the chosen codec, or return them unchanged. The object owns the
 * wrappers, and the output wrapper must be closed, by closeOutputStream or by the destructor,
 * before its compressed data is complete.
 */
#include "Nubo/Net/HTTPEncoderDecoder.h"

#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>

namespace Nubo {
namespace Net {

namespace {
const std::string ENCODING_X_GZIP = "x-gzip";
const std::string ENCODING_IDENTITY = "identity";

/// The quality of `coding` in an Accept-Encoding list; -1 when absent.
double qualityOf(const std::string& header, const std::string& coding) {
    double quality = -1.0;
    Poco::StringTokenizer entries(header, ",", Poco::StringTokenizer::TOK_TRIM | Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    for (const std::string& entry : entries) {
        Poco::StringTokenizer parts(entry, ";", Poco::StringTokenizer::TOK_TRIM);
        const std::string name = Poco::toLower(parts[0]);
        const bool named = name == coding || (coding == HTTPEncoderDecoder::ENCODING_GZIP && name == ENCODING_X_GZIP);
        if (!named) continue;
        // An entry without q counts as 1, and an unparsable q counts as 0, which refuses the
        // coding. The highest quality among matching entries wins: for gzip, "gzip;q=0.5,
        // x-gzip;q=0.8" gives 0.8.
        double q = 1.0;
        for (std::size_t i = 1; i < parts.count(); ++i) {
            const std::string parameter = Poco::toLower(Poco::trim(parts[i]));
            if (parameter.compare(0, 2, "q=") == 0) {
                double parsed = 0.0;
                q = Poco::NumberParser::tryParseFloat(Poco::trim(parameter.substr(2)), parsed) ? parsed : 0.0;
            }
        }
        quality = std::max(quality, q);
    }
    return quality;
}
}  // namespace

const std::string HTTPEncoderDecoder::HEADER_CONTENT_ENCODING = "Content-Encoding";
const std::string HTTPEncoderDecoder::HEADER_ACCEPT_ENCODING = "Accept-Encoding";
const std::string HTTPEncoderDecoder::ENCODING_GZIP = "gzip";
const std::string HTTPEncoderDecoder::ENCODING_DEFLATE = "deflate";

HTTPEncoderDecoder::HTTPEncoderDecoder(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response) {
    if (request.has(HEADER_CONTENT_ENCODING)) {
        const std::string coding = Poco::toLower(Poco::trim(request.get(HEADER_CONTENT_ENCODING)));
        if (coding == ENCODING_DEFLATE) {
            m_requestDeflate = true;
        } else if (coding == ENCODING_GZIP || coding == ENCODING_X_GZIP) {
            m_requestGzip = true;
        } else if (!coding.empty() && coding != ENCODING_IDENTITY) {
            m_requestEncodingSupported = false;
        }
    }
    if (request.has(HEADER_ACCEPT_ENCODING)) {
        const std::string& accepted = request.get(HEADER_ACCEPT_ENCODING);
        // Deflate is preferred whenever its quality is above 0, whatever the q values: "gzip;q=1,
        // deflate;q=0.1" picks deflate.
        if (acceptsCoding(accepted, ENCODING_DEFLATE)) {
            m_responseDeflate = true;
            response.set(HEADER_CONTENT_ENCODING, ENCODING_DEFLATE);
        } else if (acceptsCoding(accepted, ENCODING_GZIP)) {
            m_responseGzip = true;
            response.set(HEADER_CONTENT_ENCODING, ENCODING_GZIP);
        }
    }
}

HTTPEncoderDecoder::~HTTPEncoderDecoder() {
    try {
        closeOutputStream();
    } catch (...) {
        // A failing final write has nowhere to go while the request ends.
    }
    m_inputStream = nullptr;
    m_outputStream = nullptr;
}

bool HTTPEncoderDecoder::acceptsCoding(const std::string& header, const std::string& coding) {
    return qualityOf(header, coding) > 0.0;
}

std::string HTTPEncoderDecoder::getResponseEncoding() const {
    if (m_responseDeflate) return ENCODING_DEFLATE;
    if (m_responseGzip) return ENCODING_GZIP;
    return std::string();
}

std::istream& HTTPEncoderDecoder::getInputStream(std::istream& body) {
    if (m_requestDeflate) {
        // STREAM_ZLIB reads the zlib-wrapped form that HTTP calls deflate.
        m_inputStream = new Poco::InflatingInputStream(body, Poco::InflatingStreamBuf::STREAM_ZLIB);
    } else if (m_requestGzip) {
        m_inputStream = new Poco::InflatingInputStream(body, Poco::InflatingStreamBuf::STREAM_GZIP);
    } else {
        return body;
    }
    return *m_inputStream;
}

std::ostream& HTTPEncoderDecoder::getOutputStream(std::ostream& body) {
    if (m_responseDeflate) {
        // Level -1 selects zlib's default compression.
        m_outputStream = new Poco::DeflatingOutputStream(body, Poco::DeflatingStreamBuf::STREAM_ZLIB, -1);
    } else if (m_responseGzip) {
        m_outputStream = new Poco::DeflatingOutputStream(body, Poco::DeflatingStreamBuf::STREAM_GZIP, -1);
    } else {
        return body;
    }
    return *m_outputStream;
}

void HTTPEncoderDecoder::closeOutputStream() {
    // Closing writes the final compressed block; without a compressing stream this does nothing.
    if (!m_outputStream.isNull()) m_outputStream->close();
}

}  // namespace Net
}  // namespace Nubo
